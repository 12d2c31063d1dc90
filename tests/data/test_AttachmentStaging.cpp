// What a save that stopped half-way leaves in the attachment folder, and the start that follows.

#include "ChildProcess.h"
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
    // A process that is killed runs no destructor: the staged files stay where they are. The
    // staging is never destroyed, and kept where the leak checks see it held.
    AttachmentStaging *leftBehind(const QString &name, const QByteArray &content, qint64 rowKey,
                                  bool listed = true)
    {
        static auto *const killed = new std::vector<AttachmentStaging *>;
        auto *staging = killed->emplace_back(new AttachmentStaging);
        staging->stage(myFile() + "/", name, source(content), false);
        staging->addRowKey(rowKey);
        if (listed)
            staging->prepare();
        return staging;
    }

    ProgramFolder folder;
    int sources_ = 0;
};

TEST_F(AttachmentStagingTest, NextStartCompletesCommittedSavesAndDropsTheOthers)
{
    QFile old(myFile() + "/done.pdf");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    folder.execData("insert into aa_picfile(picfileid,filename) values(7,'done.pdf')");
    leftBehind("done.pdf", "committed", 7);              // killed after the commit
    leftBehind("undone.pdf", "rolled back", 8);          // killed before the commit
    leftBehind("early.pdf", "not yet listed", 7, false); // killed while staging

    // What the program did not make stays, whatever its name.
    QTemporaryDir outside;
    QFile(outside.filePath("keep.txt")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.path(), myFile() + "/.staging-link"));
    ASSERT_TRUE(QDir().mkpath(myFile() + "/.staging-0123456789abcdef0123456789abcdef/files"));
    ASSERT_EQ(everything().size(), 6);

    DbConnection conn(DataConnectionDefName);
    CompleteStagedAttachments(conn);

    EXPECT_EQ(everything(), (QStringList{".staging-0123456789abcdef0123456789abcdef",
                                         ".staging-link", "done.pdf"}));
    EXPECT_EQ(read(myFile() + "/done.pdf"), "committed");
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("keep.txt")));
}

// A staging folder whose list is a pipe (its open would wait for a writer for ever) has no list
// to carry out: the start drops the folder at once and goes on.
TEST_F(AttachmentStagingTest, AListThatIsAPipeIsDroppedWithoutHoldingTheStart)
{
    leftBehind("a.pdf", "killed while staging", 7, false);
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
        {.timeoutSeconds = 20});
    EXPECT_TRUE(outcome.exited) << outcome.describe().toStdString();
    EXPECT_EQ(everything(), QStringList());
}

TEST_F(AttachmentStagingTest, StagedFilesAppearOnlyWhenPlaced)
{
    {
        AttachmentStaging staging;
        staging.stage(myFile() + "/", "a.pdf", source("content"), false);
        staging.addRowKey(1);
        staging.prepare();
        EXPECT_FALSE(QFileInfo::exists(myFile() + "/a.pdf"));
        staging.place();
        EXPECT_EQ(read(myFile() + "/a.pdf"), "content");
    }
    {
        AttachmentStaging failed;
        failed.stage(myFile() + "/", "a.pdf", source("other"), false);
        failed.addRowKey(2);
        failed.prepare();
    } // a save that fails never places its files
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
        staging.addRowKey(1);
        staging.prepare();
        staging.place();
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
