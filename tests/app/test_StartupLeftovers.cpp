// What killed work left behind, removed at the next start: only the noted work files, never a
// file of a fixed name beside the data file.

#include "StartupFixture.h"

#include "common/Globals.h"
#include "common/WholeFile.h"
#include "data/Connections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace
{

// A restore, a compaction or any write killed on its way leaves copies behind (of the data file
// 59 MB each in the field), in the program folder and in folders the operator chose: the next
// start removes them, and only them. Files of fixed names that another program may keep beside
// the data file ("temp.db", "bak") are never the program's.
TEST_F(StartupTest, TheStartRemovesWhatAKilledRestoreCompactionOrWriteLeft)
{
    const QString data = folder.dataFile();
    QTemporaryDir chosen;
    // Temporary and work files as a killed process leaves them: noted, never named nor removed.
    const QString stagedData = NewPartFile(data);
    const QString stagedStyle = NewPartFile(folder.file("Print/ss_expense.fr3"));
    const QString exported = NewPartFile(chosen.filePath("单据.pdf"));
    const QString compacted = NewWorkFileBeside(data, WorkFileKind::CompactedCopy);
    const QString oldName = NewWorkFileBeside(data, WorkFileKind::OldName);
    // A SQLite work copy goes with every companion SQLite makes beside it.
    const QStringList left = {stagedData,          stagedData + "-journal",
                              stagedData + "-wal", stagedData + "-shm",
                              stagedStyle,         exported,
                              compacted,           compacted + "-journal",
                              compacted + "-wal"};
    const QStringList kept = {folder.file("Print/ss_expense.fr3"),
                              folder.file("notes.part-draft.txt"),
                              folder.file("TP_datacfg16.1.db.part-0123456789ab"),
                              folder.file("TP_datacfg16.1.db.compact-0123456789ab"),
                              chosen.filePath("单据.pdf.part-0123456789ab"),
                              folder.file("temp.db"),
                              folder.file("temp.db-journal"),
                              folder.file("temp.db-wal"),
                              folder.file("bak")};
    QDir().mkpath(folder.file("Print"));
    for (const QString &path : left + kept) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write("copy");
    }
    // The compaction's second name of the old data file.
    ASSERT_EQ(::link(QFile::encodeName(data).constData(), QFile::encodeName(oldName).constData()),
              0);

    ASSERT_TRUE(start());
    for (const QString &path : left + QStringList{oldName})
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalar("pragma integrity_check")->toString(), "ok");
}

// The second name of an old data file is all that is left of the data when the data file is
// gone: the start keeps it, and reports the data file missing.
TEST_F(StartupTest, TheOldDataFilesSecondNameStaysWithoutTheDataFile)
{
    CloseThreadConnections();
    const QString oldName = NewWorkFileBeside(folder.dataFile(), WorkFileKind::OldName);
    ASSERT_TRUE(QFile::rename(folder.dataFile(), oldName));
    EXPECT_FALSE(start());
    EXPECT_EQ(boxes.texts, QStringList({"数据文件丢失！"}));
    EXPECT_TRUE(QFileInfo(oldName).isFile());
}

} // namespace
