// A program folder a group shares, as its installer leaves it (the program files only, all his,
// folders 2770, files 0660), worked in by two members who are not its owner: each backs up,
// checks a backup for a restore and saves claims with attachments whoever ran first, whatever
// the other left in the share, and at the same time; and the program folder reached through a
// link with "..".
#include "AttachmentClaims.h"
#include "BackupFixtures.h"
#include "SharedInstallation.h"

#include "attachments/AttachmentNames.h"
#include "backup/RestoreEngine.h"
#include "backup/WrittenBackups.h"
#include "common/Clock.h"
#include "data/DatabaseGate.h"
#include "data/SaveEngine.h"

#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A picture any member may read, outside the share, to attach.
class PictureSource
{
  public:
    PictureSource()
    {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(path(), "PNG");
        ::chmod(QFile::encodeName(path()).constData(), 0644);
    }
    QString path() const { return dir_.filePath("p.png"); }
    // A claim with the picture under a stored name of its own, as the program names one.
    QJsonObject claim() const
    {
        return ClaimWithAttachments({{NewAttachmentFileName() + ".png", "png", true, path()}});
    }

  private:
    QTemporaryDir dir_;
};

// What a member does in the share, at his own second: a manual backup (and its record), a backup
// on exit, the check of that backup a restore starts with, and a claim saved with a picture. A
// bit per step that failed.
int WorkInTheShare(const QString &archive, const QJsonObject &claim, int second)
{
    const QDateTime now = ShareWorkTime.addSecs(second);
    SetFixedNow(now);
    int failed = 0;
    const QString manual = RunManualBackup(archive, now, OperatorName);
    if (manual != BackupSucceededText)
        failed |= ChildStepFailed("手动备份：" + manual, 1);
    if (!FindWrittenBackup(archive))
        failed |= ChildStepFailed("the backup was not recorded", 2);
    const QString onExit = RunExitBackup(now, OperatorName);
    if (!onExit.isEmpty())
        failed |= ChildStepFailed("退出备份：" + onExit, 4);
    const BackupVerification verified = VerifyBackupFile(archive);
    if (!verified.failure.isEmpty())
        failed |= ChildStepFailed("数据恢复：" + verified.failure, 8);
    const QString saved = SaveEngine(claim)["msg"].toString();
    if (!saved.isEmpty())
        failed |= ChildStepFailed("保存：" + saved, 16);
    return failed;
}

// Runs the body in a child process as this user, every connection of this process closed first
// (as RunAsGroupMember does).
ChildOutcome RunAlone(const std::function<int()> &body)
{
    {
        ExclusiveDatabaseAccess closeAll;
        if (!closeAll.acquire(30000))
            return {};
    }
    return RunInChild(body);
}

// The names in the folder that a member's work folders and lock once had there.
QStringList WorkNamesIn(const QString &folder)
{
    return QDir(folder).entryList({"T_*", "Tmp*", "*.lock"},
                                  QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

class SharedInstallationWorkFolders : public GroupShareTest
{
  protected:
    void setUpShare() override { OperatorName = QStringLiteral("管理员"); }

    // A fresh program folder, shared as its installer leaves it.
    std::unique_ptr<ProgramFolder> installed()
    {
        auto folder = std::make_unique<ProgramFolder>();
        EXPECT_TRUE(ShareAsInstalled(folder->path()));
        return folder;
    }
    static int pictureRows()
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from aa_picfile");
    }

    PictureSource source;
};

// Member by member, in both orders: the one who runs second backs up, has his backup recorded,
// checks it for a restore and saves a claim with a picture as the first did; and each opens what
// the other saved. Neither member's work folders lie in the share.
TEST_F(SharedInstallationWorkFolders, EachMemberWorksWhoeverRanFirst)
{
    for (const MemberOrder &order : MemberOrders) {
        SCOPED_TRACE(order.name);
        const auto folder = installed();
        const QString firstArchive = folder->file("first.zip");
        const QString secondArchive = folder->file("second.zip");
        const ChildOutcome first = RunAsGroupMember(
            order.first, [&] { return WorkInTheShare(firstArchive, source.claim(), 0); });
        EXPECT_TRUE(first.exited && first.exitCode == 0) << first.describe().toStdString();
        const ChildOutcome second = RunAsGroupMember(
            order.second, [&] { return WorkInTheShare(secondArchive, source.claim(), 1); });
        EXPECT_TRUE(second.exited && second.exitCode == 0)
            << "1 manual, 2 record, 4 exit, 8 restore check, 16 save: "
            << second.describe().toStdString();

        EXPECT_EQ(pictureRows(), 2);
        EXPECT_EQ(WorkNamesIn(folder->path()), QStringList());
        const QStringList saved = QDir(folder->file("MyFile")).entryList({"*.png"}, QDir::Files);
        for (const auto &[member, other] :
             {std::pair{order.first, secondArchive}, std::pair{order.second, firstArchive}}) {
            const ChildOutcome opens = RunAsGroupMember(member, [&, other = other] {
                int failed = QFile(other).open(QIODevice::ReadOnly) ? 0 : 1;
                for (const QString &name : saved)
                    if (!QFile(folder->file("MyFile/" + name)).open(QIODevice::ReadWrite))
                        failed |= ChildStepFailed("open " + name, 2);
                return failed;
            });
            EXPECT_TRUE(opens.exited && opens.exitCode == 0) << opens.describe().toStdString();
        }
    }
}

// Before B has run, A takes every name B's work folders had in the share: a folder of his own
// (0700) as T_Zip, links to B's own folder as T_Zip-<B>, T_PartFiles and T_Backups, a file as
// Tmp, and a lock file of his. B's work goes on, and neither B's own folder nor anything A made
// changes.
TEST_F(SharedInstallationWorkFolders, NamesAnotherMemberTookInTheShareBlockNothing)
{
    const auto folder = installed();
    const QString own = HomeOfMember(MemberB) + "/documents";
    ASSERT_TRUE(QDir().mkpath(own));
    WriteTestFile(own + "/work.doc", "B's work");
    for (const QString &path : {own, own + "/work.doc"})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), MemberB, MemberB), 0);
    const QString b = QString::number(MemberB);
    const ChildOutcome taker = RunAsGroupMember(MemberA, [&] {
        int failed = QDir().mkdir(folder->file("T_Zip")) ? 0 : 1;
        ::chmod(QFile::encodeName(folder->file("T_Zip")).constData(), 0700);
        for (const QString &name : {"T_Zip-" + b, QString("T_PartFiles"), QString("T_Backups")})
            if (!QFile::link(own, folder->file(name)))
                failed |= ChildStepFailed("link " + name, 2);
        QFile file(folder->file("Tmp"));
        QFile lock(folder->file("Quorvane费用报销管理软件16.1.lock"));
        if (!file.open(QIODevice::WriteOnly) || !lock.open(QIODevice::WriteOnly))
            failed |= ChildStepFailed("files", 4);
        return failed;
    });
    ASSERT_TRUE(taker.exited && taker.exitCode == 0) << taker.describe().toStdString();
    const QStringList taken = WorkNamesIn(folder->path());

    const ChildOutcome work = RunAsGroupMember(
        MemberB, [&] { return WorkInTheShare(folder->file("b.zip"), source.claim(), 0); });
    EXPECT_TRUE(work.exited && work.exitCode == 0)
        << "1 manual, 2 record, 4 exit, 8 restore check, 16 save: "
        << work.describe().toStdString();

    EXPECT_EQ(pictureRows(), 1);
    EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"work.doc"});
    EXPECT_EQ(ReadTestFile(own + "/work.doc"), "B's work");
    EXPECT_EQ(WorkNamesIn(folder->path()), taken);
    EXPECT_EQ(QDir(folder->file("T_Zip")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

// Both members save claims with a picture at the same time, from a share where nothing was made
// yet: every save of either succeeds.
TEST_F(SharedInstallationWorkFolders, TwoMembersSaveClaimsWithAttachmentsAtOnce)
{
    constexpr int Saves = 12;
    const auto folder = installed();
    const auto saveAll = [&] {
        int failures = 0;
        for (int i = 0; i < Saves; ++i) {
            const QString answer = SaveEngine(source.claim())["msg"].toString();
            if (!answer.isEmpty() && failures++ == 0)
                ChildStepFailed("保存：" + answer);
        }
        return failures;
    };
    // Each member's child is forked while the other thread waits in a call to the system, the
    // second once the first runs: forked while the other thread held the database gate
    // (RunAsGroupMember holds it to close the connections) or a lock of the allocator, a child
    // would wait for it for ever.
    int ready[2];
    int started[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(started), 0);
    ChildOutcome ofB;
    std::thread saving([&] {
        char byte = 0;
        (void)!::write(ready[1], "r", 1);
        (void)!::read(started[0], &byte, 1); // a byte from the first child, or its end
        ofB = RunAsGroupMember(MemberB, saveAll);
    });
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    const ChildOutcome ofA = RunAsGroupMember(MemberA, [&] {
        (void)!::write(started[1], "s", 1);
        return saveAll();
    });
    ::close(started[1]);
    saving.join();
    for (const int end : {ready[0], ready[1], started[0]})
        ::close(end);

    EXPECT_TRUE(ofB.exited && ofB.exitCode == 0)
        << "saves failed: " << ofB.describe().toStdString();
    EXPECT_TRUE(ofA.exited && ofA.exitCode == 0)
        << "saves failed: " << ofA.describe().toStdString();
    EXPECT_EQ(pictureRows(), 2 * Saves) << folder->errorLogText().toStdString();
}

// ---- The program folder through a link ----

class SharedInstallationRelativeLink : public SharedInstallationWorkFolders
{
};

// The program folder given as "opt/app" from a folder where opt/app is a link to it, relative
// ("../..") or absolute: the user alone in a folder of his own (root here, his link), and a
// member in a share, through the installer's link in folders of the installer's. Each backs up,
// checks the backup for a restore and saves a claim with a picture twice, so that every work
// folder is used again once it is there.
TEST_F(SharedInstallationRelativeLink, TheProgramFolderThroughALinkWorksEveryTime)
{
    const struct {
        const char *name;
        bool shared;
        bool relative;
    } cases[] = {{"alone, relative", false, true},
                 {"alone, absolute", false, false},
                 {"a member of a share, relative", true, true},
                 {"a member of a share, absolute", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = std::make_unique<ProgramFolder>();
        if (c.shared)
            ASSERT_TRUE(ShareAsInstalled(folder->path()));
        QTemporaryDir base;
        const QString from = base.filePath("home/opt");
        ASSERT_TRUE(QDir().mkpath(from));
        const uid_t owner = c.shared ? InstallerId : 0;
        for (const QString &path : {base.filePath("home"), from})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
        for (const QString &path : {base.path(), base.filePath("home"), from})
            ::chmod(QFile::encodeName(path).constData(), 0755);
        const QString target =
            c.relative ? QDir(from).relativeFilePath(folder->path()) : folder->path();
        ASSERT_TRUE(c.relative == target.startsWith("../")) << target.toStdString();
        ASSERT_TRUE(QFile::link(target, from + "/app"));
        ASSERT_EQ(::lchown(QFile::encodeName(from + "/app").constData(), owner, owner), 0);
        const auto work = [&] {
            if (::chdir(QFile::encodeName(base.filePath("home")).constData()) != 0)
                return ChildStepFailed("chdir");
            AppFolder = QStringLiteral("opt/app");
            int failed = 0;
            for (int round = 0; round < 2; ++round)
                failed |= WorkInTheShare(from + QString("/app/round%1.zip").arg(round),
                                         source.claim(), round);
            return failed;
        };
        const ChildOutcome outcome = c.shared ? RunAsGroupMember(MemberB, work) : RunAlone(work);
        EXPECT_TRUE(outcome.exited && outcome.exitCode == 0)
            << "1 manual, 2 record, 4 exit, 8 restore check, 16 save: "
            << outcome.describe().toStdString();
        EXPECT_EQ(pictureRows(), 2);
    }
}

} // namespace
