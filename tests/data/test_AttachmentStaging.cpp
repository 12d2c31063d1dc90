// What a save that stopped half-way leaves in the attachment folder, and the start that follows.

#include "ChildProcess.h"
#include "FileContents.h"
#include "ProgramFolder.h"

#include "common/AppException.h"
#include "common/Globals.h"
#include "data/AttachmentStaging.h"
#include "data/Connections.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace
{

class AttachmentStagingTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(myFile())); }

    QString myFile() const { return folder.file("MyFile"); }
    QStringList everything() const
    {
        return QDir(myFile()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot);
    }
    // A file the operator chose, holding the content.
    QString source(const QByteArray &content)
    {
        const QString path = folder.file("sources/" + QString::number(++sources_));
        QDir().mkpath(folder.file("sources"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        return path;
    }
    QByteArray read(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Where a save was killed: while it staged its file, or once its file took its name (its
    // commit may or may not have followed: the test's rows tell).
    enum class KilledAt { Staging, Placed };
    // A process that is killed runs no destructor: what it staged and placed stays where it is.
    // The staging is never destroyed, and kept where the leak checks see it held.
    AttachmentStaging *leftBehind(const QString &name, const QByteArray &content, qint64 rowKey,
                                  KilledAt killed = KilledAt::Placed)
    {
        static auto *const killedSaves = new std::vector<AttachmentStaging *>;
        auto *staging = killedSaves->emplace_back(new AttachmentStaging);
        staging->stage(myFile() + "/", name, source(content), false);
        staging->addRow(rowKey, name);
        if (killed == KilledAt::Placed)
            staging->place();
        return staging;
    }

    ProgramFolder folder;
    int sources_ = 0;
};

// The start after killed saves: a save whose rows are in the data file keeps its files, one whose
// rows are not (its key taken since by another save, for another file) has its files taken back,
// unless its name holds another file by now; a staging folder an earlier version left after its
// commit, its files still staged, has them placed.
TEST_F(AttachmentStagingTest, NextStartKeepsTheFilesOfCommittedSavesAndTakesBackTheOthers)
{
    folder.execData("insert into aa_picfile(picfileid,filename) values(7,'done.pdf')");
    leftBehind("done.pdf", "committed", 7);                      // killed after the commit
    leftBehind("undone.pdf", "rolled back", 8);                  // killed before the commit
    leftBehind("reused.pdf", "rolled back, key taken again", 9); // another save took its key
    folder.execData("insert into aa_picfile(picfileid,filename) values(9,'other.pdf')");
    leftBehind("replaced.pdf", "rolled back", 10);
    ASSERT_TRUE(QFile::remove(myFile() + "/replaced.pdf"));
    WriteFile(myFile() + "/replaced.pdf", "another file under the name since");
    leftBehind("early.pdf", "not yet listed", 7, KilledAt::Staging);
    // An earlier version listed its files by their names and placed them after the commit.
    leftBehind("earlier.pdf", "committed, still staged", 11, KilledAt::Staging);
    folder.execData("insert into aa_picfile(picfileid,filename) values(11,'earlier.pdf')");
    for (const QString &staging : everything().filter(".staging-")) {
        if (QFileInfo::exists(myFile() + "/" + staging + "/files/earlier.pdf"))
            WriteFile(myFile() + "/" + staging + "/list.json",
                      R"({"rows":[11],"files":["earlier.pdf"],"remove":[]})");
    }

    // What the program did not make stays, whatever its name.
    QTemporaryDir outside;
    QFile(outside.filePath("keep.txt")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.path(), myFile() + "/.staging-link"));
    ASSERT_TRUE(QDir().mkpath(myFile() + "/.staging-0123456789abcdef0123456789abcdef/files"));
    ASSERT_EQ(everything().size(), 12);

    DbConnection conn(DataConnectionDefName);
    CompleteStagedAttachments(conn);

    EXPECT_EQ(everything(),
              (QStringList{".staging-0123456789abcdef0123456789abcdef", ".staging-link", "done.pdf",
                           "earlier.pdf", "replaced.pdf"}));
    EXPECT_EQ(read(myFile() + "/done.pdf"), "committed");
    EXPECT_EQ(read(myFile() + "/earlier.pdf"), "committed, still staged");
    EXPECT_EQ(read(myFile() + "/replaced.pdf"), "another file under the name since");
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("keep.txt")));
}

// A staging folder whose list is a pipe (its open would wait for a writer for ever) has no list
// to carry out: the start drops the folder at once and goes on.
TEST_F(AttachmentStagingTest, AListThatIsAPipeIsDroppedWithoutHoldingTheStart)
{
    leftBehind("a.pdf", "killed while staging", 7, KilledAt::Staging);
    const QStringList staged = everything();
    ASSERT_EQ(staged.size(), 1);
    const QString staging = myFile() + "/" + staged[0];
    ASSERT_EQ(::mkfifo(QFile::encodeName(staging + "/list.json").constData(), 0600), 0);
    const ChildOutcome outcome = RunInChild(
        [] {
            DbConnection conn(DataConnectionDefName);
            CompleteStagedAttachments(conn);
            return 0;
        },
        {.wallSeconds = 20});
    EXPECT_TRUE(outcome.exited) << outcome.describe().toStdString();
    EXPECT_EQ(everything(), QStringList());
}

// The files take their names before the commit; a save that does not commit takes them back.
TEST_F(AttachmentStagingTest, FilesTakeTheirNamesBeforeTheCommitAndGoWithASaveThatFails)
{
    {
        AttachmentStaging staging;
        staging.stage(myFile() + "/", "a.pdf", source("content"), false);
        staging.addRow(1, "a.pdf");
        staging.place();
        EXPECT_EQ(read(myFile() + "/a.pdf"), "content");
        staging.committed();
    }
    {
        AttachmentStaging failed;
        failed.stage(myFile() + "/", "b.pdf", source("other"), false);
        failed.addRow(2, "b.pdf");
        failed.place();
        EXPECT_EQ(read(myFile() + "/b.pdf"), "other");
    } // the transaction rolled back
    EXPECT_EQ(everything(), QStringList{"a.pdf"});
    EXPECT_EQ(read(myFile() + "/a.pdf"), "content");
}

// Every entry below a folder, links not followed.
QStringList TreeOf(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// MyFile made a link to a folder other users share, holding their ".staging-*" entries: a save
// stages there and places its file, and the start after a killed save completes or removes only
// the staging folders this program made; theirs stay, and the link stays a link.
class OwnWorkFoldersAttachments : public AttachmentStagingTest
{
};

TEST_F(OwnWorkFoldersAttachments,
       OnlyTheProgramsOwnStagingIsRemovedWhereALinkedAttachmentFolderLeads)
{
    QTemporaryDir shared;
    const auto write = [&](const QString &name) {
        QDir().mkpath(QFileInfo(shared.filePath(name)).path());
        QFile f(shared.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("theirs");
    };
    write(".staging-0123456789ab/files/their.pdf");
    write(".staging-0123456789ab/list.json");
    write(".staging-file");
    ASSERT_TRUE(QDir(myFile()).removeRecursively());
    ASSERT_TRUE(QFile::link(shared.path(), myFile()));
    const QStringList theirs = TreeOf(shared.path());

    {
        AttachmentStaging staging;
        staging.stage(myFile() + "/", "a.pdf", source("ours"), false);
        staging.addRow(1, "a.pdf");
        staging.place();
        staging.committed();
    }
    EXPECT_EQ(read(shared.filePath("a.pdf")), "ours");
    folder.execData("insert into aa_picfile(picfileid,filename) values(7,'b.pdf')");
    leftBehind("b.pdf", "committed", 7);
    leftBehind("c.pdf", "rolled back", 8);

    DbConnection conn(DataConnectionDefName);
    CompleteStagedAttachments(conn);
    EXPECT_EQ(read(shared.filePath("b.pdf")), "committed");
    EXPECT_EQ(TreeOf(shared.path()), (theirs + QStringList{"a.pdf", "b.pdf"}));
    EXPECT_TRUE(QFileInfo(myFile()).isSymLink());
    EXPECT_FALSE(folder.errorLogText().contains("B_10013")) << folder.errorLogText().toStdString();
}

} // namespace
