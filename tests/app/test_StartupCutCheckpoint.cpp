// A data file whose checkpoint was cut off (the program killed, or the power cut, while SQLite
// wrote its log back into the file): the committed pages are whole in the -wal, while the file
// is shorter than its header says. SQLite reads such a file whole, and so does the next start:
// it goes on to the main window with every committed row, and a checkpoint makes the file whole.

#include "ChildProcess.h"
#include "SmallDisk.h"
#include "StartupFixture.h"

#include "backup/RestoreEngine.h"
#include "common/FailureReasons.h"
#include "common/Globals.h"
#include "data/Connections.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace
{

constexpr int FillerRows = 2000;

// The size the header of the SQLite file gives it: its page size times its page count. Read
// while no connection of this process has the file open.
qint64 HeaderSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = file.read(100);
    if (header.size() < 100)
        return -1;
    const auto number = [&](int at, int size) {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | quint8(header.at(at + i));
        return value;
    };
    const quint64 pageSize = number(16, 2) == 1 ? 65536 : number(16, 2);
    return qint64(pageSize * number(28, 4));
}

// A copy of the data file with the rows of a table "filler" of its own, as a backup to restore.
QString LargerCopyOf(const QString &dataFile, const QString &copy)
{
    if (!QFile::copy(dataFile, copy))
        return {};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "larger-copy");
        db.setDatabaseName(copy);
        if (!db.open())
            return {};
        QSqlQuery q(db);
        q.exec("create table filler(id integer primary key, data blob)");
        q.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n where "
                              "i<%1) insert into filler(data) select randomblob(2000) from n")
                   .arg(FillerRows));
        q.exec("pragma journal_mode=delete");
        db.close();
    }
    QSqlDatabase::removeDatabase("larger-copy");
    return copy;
}

class CutCheckpointStartup : public StartupTest
{
  protected:
    // The real start in the program folder: true when it went on to the main window without a
    // box.
    bool startsToTheMainWindow(const ProgramFolder &own)
    {
        boxes.texts.clear();
        ProgramSession s;
        const bool started = StartProgram({"quorvane", "--app-folder", own.path()}, s);
        return started && s.mainWindow && s.mainWindow->isVisible() && boxes.texts.isEmpty();
    }
};

// The checkpoint of a write (2000 rows of 2000 bytes), and that of a restore of a backup larger
// than the data, each killed just before it wrote the first page past half of the file's growth.
TEST_F(CutCheckpointStartup, TheNextStartOpensEveryCommittedRow)
{
    struct Case {
        const char *name;
        bool restore;
    };
    const Case cases[] = {{"a write's checkpoint", false}, {"a restore's checkpoint", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder own;
        QTemporaryDir backups;
        const QString data = own.dataFile();
        const QString copy =
            c.restore ? LargerCopyOf(data, backups.filePath("backup.bak")) : QString();
        ASSERT_TRUE(!c.restore || !copy.isEmpty());
        CloseThreadConnections();
        const qint64 before = QFileInfo(data).size();
        const QStringList arguments = c.restore
                                          ? QStringList{data, "restore", copy}
                                          : QStringList{data, "write", QString::number(FillerRows)};
        const ChildOutcome cut = RunInChild([&] {
            std::vector<QByteArray> raw{QByteArray(QV_CHECKPOINT_CUT)};
            for (const QString &argument : arguments)
                raw.push_back(QFile::encodeName(argument));
            std::vector<char *> argv;
            for (QByteArray &word : raw)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(QV_CHECKPOINT_CUT, argv.data());
            return ChildStepFailed("exec " QV_CHECKPOINT_CUT);
        });
        ASSERT_EQ(cut.signal, SIGKILL) << cut.describe().toStdString();
        // Cut off: the header names the new size, the file has not got there, the -wal holds it.
        ASSERT_LT(QFileInfo(data).size(), HeaderSize(data));
        ASSERT_GT(QFileInfo(data).size(), before);
        ASSERT_GT(QFileInfo(data + "-wal").size(), FillerRows * 2000);

        ASSERT_TRUE(startsToTheMainWindow(own)) << boxes.texts.join('|').toStdString() << "\n"
                                                << own.errorLogText().toStdString();
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalarInt("select count(*) from filler where length(data)=2000"),
                  FillerRows);
        EXPECT_EQ(conn.scalar("pragma integrity_check")->toString(), "ok");
        EXPECT_EQ(conn.scalarInt("pragma wal_checkpoint(truncate)"), 0); // not busy
        EXPECT_EQ(QFileInfo(data).size(),
                  conn.scalarInt("pragma page_count") * conn.scalarInt("pragma page_size"));
    }
}

// The data file on a disk with room for the -wal of a restore of a larger backup, but not for the
// file to grow: the restore's checkpoint fails, and the log says so, while the backup's content
// is whole in the -wal. The next start opens it, disk still full, with every row of the backup;
// once there is room, a checkpoint makes the file whole.
TEST_F(CutCheckpointStartup, ARestoreWhoseFileCouldNotGrowIsOpenedWithTheBackupsRows)
{
    SmallDisk disk{16 * 1024 * 1024};
    if (!disk.mounted())
        GTEST_SKIP() << "a disk of its own can be mounted by root only";
    ProgramFolder own;
    QTemporaryDir backups;
    CloseThreadConnections();
    const QString data = own.dataFile();
    const QString kept = disk.file("kept.db");
    ASSERT_TRUE(QFile::copy(data, kept));
    ASSERT_TRUE(QFile::remove(data));
    ASSERT_TRUE(QFile::link(kept, data));
    const QString copy = LargerCopyOf(kept, backups.filePath("backup.bak"));
    ASSERT_FALSE(copy.isEmpty());
    const BackupVerification backup = VerifyBackupFile(copy);
    ASSERT_EQ(backup.failure, "");
    ASSERT_EQ(backup.entries.size(), 1);
    // Room for every page of the copy in the -wal (a frame header each), and for half of the
    // file's growth.
    const qint64 pageSize = 4096;
    const qint64 wal = QFileInfo(copy).size() / pageSize * (pageSize + 24) + 32;
    const qint64 growth = QFileInfo(copy).size() - QFileInfo(kept).size();
    ASSERT_TRUE(disk.leaveRoom(wal + 64 * 1024 + growth / 2));

    EXPECT_EQ(RestoreCheckedFiles(backup.entries), "");
    EXPECT_TRUE(own.errorLogText().contains("数据已保存在日志文件中，尚未写回数据文件：" + data +
                                            "（" + FileErrorText(ENOSPC) + "）"))
        << own.errorLogText().toStdString();
    CloseThreadConnections();
    ASSERT_LT(QFileInfo(kept).size(), HeaderSize(kept));

    ASSERT_TRUE(startsToTheMainWindow(own)) << boxes.texts.join('|').toStdString() << "\n"
                                            << own.errorLogText().toStdString();
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from filler where length(data)=2000"), FillerRows);
    disk.lift();
    EXPECT_EQ(conn.scalarInt("pragma wal_checkpoint(truncate)"), 0);
    EXPECT_EQ(QFileInfo(kept).size(),
              conn.scalarInt("pragma page_count") * conn.scalarInt("pragma page_size"));
    EXPECT_EQ(conn.scalar("pragma integrity_check")->toString(), "ok");
}

} // namespace
