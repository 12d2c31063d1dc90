// A program folder a group shares, as the earlier version left it: MyFile and 自动备份数据 of
// member A, 0700, his receipts, their pictures and his backup 0600, in his own primary group where
// the share is not set-group-ID. A's start of this version gives them the group with its read and
// write, after which B saves claims with receipts, backs up and restores A's backup; B's own
// start cannot mend them and tells him whose they are and what the installer runs.
#include "AdvisedMend.h"
#include "AttachmentClaims.h"
#include "ProgramFolder.h"
#include "SharedInstallation.h"

#include "app/ShareRepair.h"
#include "backup/BackupRun.h"
#include "backup/RestoreEngine.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "data/SaveEngine.h"

#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The two kinds of share an installer leaves, and the group the earlier version gave A's files.
struct ShareKind {
    const char *name;
    bool (*share)(const QString &folder);
    gid_t earlierGroup;
};
const ShareKind ShareKinds[] = {
    {"without set-group-ID", ShareAsInstalledWithoutSetGid, MemberA},
    {"set-group-ID", ShareAsInstalled, SharedGroupId},
};

// What the program's start told and did, run as the member: the probe's lines ("box: <text>"
// for each box) and its exit.
struct StartSeen {
    ChildOutcome outcome;
    QString text; // every line, a box's text with its own lines
    QString describe() const { return outcome.describe() + "\n" + text; }
};

class ShareAfterUpdate : public GroupShareTest
{
  protected:
    void setUpShare() override
    {
        OperatorName = QStringLiteral("管理员");
        // The members write what they saw into files of theirs there.
        ASSERT_EQ(::chmod(QFile::encodeName(outputs.path()).constData(), 0755), 0);
    }

    // The share of the kind, with a claim of A's with its receipts in MyFile and A's backup in
    // 自动备份数据, both as the earlier version left them.
    void leaveAsEarlierVersion(const ShareKind &kind)
    {
        ASSERT_TRUE(kind.share(folder->path()));
        ASSERT_EQ(SaveEngine(receipts.claimOf(MemberA))["msg"].toString(), "");
        ASSERT_TRUE(QDir().mkpath(folder->file("自动备份数据")));
        backupOfA = folder->file("自动备份数据/A.zip");
        ASSERT_EQ(RunManualBackup(backupOfA, Now(), OperatorName), BackupSucceededText);
        for (const QString &place : {folder->file("MyFile"), folder->file("自动备份数据")})
            giveAsEarlierVersion(place, kind.earlierGroup);
        filesOfA = QDir(folder->file("MyFile")).entryList(QDir::Files, QDir::Name);
        ASSERT_GE(filesOfA.size(), 3) << filesOfA.join(' ').toStdString();
    }
    // A's folders 0700 and files 0600, in the group given.
    static void giveAsEarlierVersion(const QString &place, gid_t group)
    {
        QStringList entries{place};
        QDirIterator it(place, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next();
        for (const QString &entry : entries) {
            const QByteArray raw = QFile::encodeName(entry);
            ASSERT_EQ(::lchown(raw.constData(), MemberA, group), 0) << raw.constData();
            ASSERT_EQ(::chmod(raw.constData(), QFileInfo(entry).isDir() ? 0700 : 0600), 0);
        }
    }
    // The owner, group and mode of A's places and of his files in them.
    QStringList stateOfA() const
    {
        QStringList state{OwnerGroupMode(folder->file("MyFile")),
                          OwnerGroupMode(folder->file("自动备份数据")), OwnerGroupMode(backupOfA)};
        for (const QString &name : filesOfA)
            state << name + " " + OwnerGroupMode(folder->file("MyFile/" + name));
        return state;
    }

    // The program's real start-up as the member, up to its main window and its exit.
    StartSeen startAs(uid_t member) const
    {
        const QString out = outputs.filePath(QStringLiteral("start-%1.txt").arg(member));
        WriteFile(out, "");
        ::chown(QFile::encodeName(out).constData(), member, member);
        const QByteArray program = QFile::encodeName(folder->path());
        StartSeen seen;
        seen.outcome = RunAsGroupMember(member, [&] {
            const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_TRUNC);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
                return ChildStepFailed("the probe's output");
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(QV_EXIT_PROBE, QV_EXIT_PROBE, "--app-folder", program.constData(), "--probe",
                    "close", static_cast<char *>(nullptr));
            return ChildStepFailed("exec " QV_EXIT_PROBE);
        });
        seen.text = QString::fromUtf8(BytesOf(out));
        return seen;
    }

    Receipts receipts;
    std::unique_ptr<ProgramFolder> folder = std::make_unique<ProgramFolder>();
    QTemporaryDir outputs;
    QString backupOfA;
    QStringList filesOfA;
};

// As B: saves his claim with its receipts, backs up on exit into 自动备份数据, reads A's receipts
// and restores A's backup. A bit per step that failed.
int BWorksWithWhatAMade(const QJsonObject &claim, const QStringList &receiptsOfA,
                        const QString &backupOfA)
{
    int failed = 0;
    const QString saved = SaveEngine(claim)["msg"].toString();
    if (!saved.isEmpty())
        failed |= ChildStepFailed("保存：" + saved, 1);
    const QString backup = RunExitBackup(Now(), OperatorName);
    if (!backup.isEmpty())
        failed |= ChildStepFailed("退出备份：" + backup, 2);
    for (const QString &receipt : receiptsOfA) {
        QFile file(receipt);
        if (!file.open(QIODevice::ReadOnly))
            failed |= ChildStepFailed("read " + receipt, 4);
    }
    const BackupVerification verified = VerifyBackupFile(backupOfA);
    const QString restored =
        verified.failure.isEmpty() ? RestoreCheckedFiles(verified.entries) : verified.failure;
    if (!restored.isEmpty() || verified.entries.isEmpty())
        failed |= ChildStepFailed("数据恢复：" + restored, 8);
    return failed;
}

// A's start gives his places and files the share's group with its read and write, and tells
// nothing; then B saves, backs up and restores A's backup.
TEST_F(ShareAfterUpdate, AsStartMendsWhatHisEarlierVersionMadeAndBWorksInIt)
{
    for (const ShareKind &kind : ShareKinds) {
        SCOPED_TRACE(kind.name);
        folder.reset(); // one data module at a time
        folder = std::make_unique<ProgramFolder>();
        SetFixedNow(ShareWorkTime);
        leaveAsEarlierVersion(kind);

        const StartSeen started = startAs(MemberA);
        ExpectChildSucceeded(started.outcome);
        EXPECT_TRUE(started.text.contains("event loop ended")) << started.describe().toStdString();
        EXPECT_FALSE(started.text.contains("共享文件夹")) << started.describe().toStdString();

        EXPECT_EQ(OwnerGroupMode(folder->file("MyFile")), SharedOwnerMode(MemberA, 02770));
        EXPECT_EQ(OwnerGroupMode(folder->file("自动备份数据")), SharedOwnerMode(MemberA, 02770));
        EXPECT_EQ(OwnerGroupMode(backupOfA), SharedOwnerMode(MemberA, 0660));
        QStringList receiptsOfA;
        for (const QString &name : filesOfA) {
            receiptsOfA << folder->file("MyFile/" + name);
            EXPECT_EQ(OwnerGroupMode(receiptsOfA.last()), SharedOwnerMode(MemberA, 0660))
                << name.toStdString();
        }

        const QJsonObject claim = receipts.claimOf(MemberB);
        const QString backup = backupOfA;
        ExpectChildSucceeded(RunAsGroupMember(
            MemberB, [&] { return BWorksWithWhatAMade(claim, receiptsOfA, backup); }));
        EXPECT_EQ(OwnerGroupMode(folder->file("MyFile/" + QString::number(MemberB) + ".pdf")),
                  SharedOwnerMode(MemberB, 0660));
        EXPECT_FALSE(folder->errorLogText().contains("没有权限"))
            << folder->errorLogText().toStdString();
    }
}

// B starts first: he cannot change A's places, which stay as they were, and his start tells him
// (and the error log) which they are, that they are A's, and root's mend. Before root runs it, A
// puts his link to a folder of root's at the name of one place: root's mend follows no link, and
// gives A's other place and his files in it the group; B's next start tells nothing.
TEST_F(ShareAfterUpdate, BsStartCannotMendAsPlacesAndSaysWhoseTheyAreAndWhatToRun)
{
    leaveAsEarlierVersion(ShareKinds[0]);
    const QStringList before = stateOfA();

    const StartSeen started = startAs(MemberB);
    ExpectChildSucceeded(started.outcome);
    EXPECT_EQ(stateOfA(), before);
    const QString box = started.text;
    EXPECT_EQ(box.count("box: 共享文件夹中有以下文件夹或文件，其他成员无法使用"), 1)
        << started.describe().toStdString();
    EXPECT_TRUE(box.contains("event loop ended")) << started.describe().toStdString();
    const QString myFile = folder->file("MyFile");
    const QString backups = folder->file("自动备份数据");
    const QString a = QString::number(MemberA);
    EXPECT_TRUE(box.contains(myFile + "（属于用户" + a + "）")) << box.toStdString();
    EXPECT_TRUE(box.contains(backups + "（属于用户" + a + "）")) << box.toStdString();
    const QString probe = QFileInfo(QStringLiteral(QV_EXIT_PROBE)).canonicalFilePath();
    const QString advice = "请以 root 身份运行：" + AdvisedMend(folder->path(), probe) + "\n";
    EXPECT_TRUE(box.contains(advice)) << box.toStdString();
    SetFixedNow(QDateTime()); // the program logged on the day it ran
    const QString log = folder->errorLogText();
    EXPECT_TRUE(log.contains("[Share_10000]")) << log.toStdString();
    EXPECT_TRUE(log.contains(myFile + "（属于用户" + a + "）")) << log.toStdString();

    QTemporaryDir ofRoot;
    const QString rootsFile = ofRoot.filePath("root-only.conf");
    WriteFile(rootsFile, "root's settings");
    ASSERT_EQ(::chmod(QFile::encodeName(rootsFile).constData(), 0600), 0);
    const QString rootsBefore = OwnerGroupMode(ofRoot.path()) + " " + OwnerGroupMode(rootsFile);
    ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
        if (const int failed = MoveAside(backups, backups + ".aside"))
            return failed;
        return PutLinkAt(backups, ofRoot.path());
    }));
    const ShellRun mend = RunAdvisedMend(advice, folder->path(), probe);
    EXPECT_TRUE(mend.finished && mend.exitCode == 0)
        << mend.output.toStdString() << mend.errors.toStdString();
    EXPECT_EQ(OwnerGroupMode(ofRoot.path()) + " " + OwnerGroupMode(rootsFile), rootsBefore);
    EXPECT_EQ(BytesOf(rootsFile), "root's settings");
    EXPECT_TRUE(QFileInfo(backups).isSymLink());
    EXPECT_EQ(OwnerGroupMode(myFile), SharedOwnerMode(MemberA, 02770));
    for (const QString &name : filesOfA)
        EXPECT_EQ(OwnerGroupMode(folder->file("MyFile/" + name)), SharedOwnerMode(MemberA, 0660))
            << name.toStdString();
    const StartSeen again = startAs(MemberB);
    ExpectChildSucceeded(again.outcome);
    EXPECT_FALSE(again.text.contains("共享文件夹")) << again.describe().toStdString();
}

// The mend looks at names in folders it holds, never through a link: A's links in the share to
// his own folder and file outside it leave them as they are, and so does a second (hard) name of
// his private file outside it in MyFile (which root, or anyone where fs.protected_hardlinks is 0,
// may have made): it keeps his group and mode, the log names it and the administrator is not
// told to open it; a hidden work folder of his stays his alone; a file of B's in A's MyFile is
// B's affair, named and left; and nothing outside the places of the program changes.
TEST_F(ShareAfterUpdate, TheMendFollowsNoLinkAndChangesOnlyTheUsersOwnEntries)
{
    leaveAsEarlierVersion(ShareKinds[0]);
    MemberHome homeOfA(MemberA);
    const QString outsideFile = homeOfA.privateFile("keep/secret.txt", "A's secret");
    const QString outsideFolder = homeOfA.privateFolder("keep");
    ASSERT_TRUE(QDir(folder->file("自动备份数据")).removeRecursively());
    PutLinkOf(MemberA, folder->file("自动备份数据"), outsideFolder);
    PutLinkOf(MemberA, folder->file("MyFile/secret.txt"), outsideFile);
    const QString letter = homeOfA.privateFile("keep/letter.txt", "A's letter");
    const QString secondName = folder->file("MyFile/second-name.pdf");
    ASSERT_EQ(
        ::link(QFile::encodeName(letter).constData(), QFile::encodeName(secondName).constData()),
        0);
    const QString staging = folder->file("MyFile/.staging-0123456789abcdef");
    ASSERT_TRUE(QDir().mkpath(staging));
    ASSERT_EQ(::chown(QFile::encodeName(staging).constData(), MemberA, MemberA), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(staging).constData(), 0700), 0);
    const QString ofB = folder->file("MyFile/b.pdf");
    WriteFile(ofB, "B's receipt");
    ASSERT_EQ(::chown(QFile::encodeName(ofB).constData(), MemberB, MemberB), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(ofB).constData(), 0600), 0);
    const QString elsewhere = folder->file("Template");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_EQ(::chown(QFile::encodeName(elsewhere).constData(), MemberA, MemberA), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);

    const QString closedText = outputs.filePath("closed.txt");
    WriteFile(closedText, "");
    ::chown(QFile::encodeName(closedText).constData(), MemberA, MemberA);
    ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
        QFile out(closedText);
        if (!out.open(QIODevice::WriteOnly))
            return ChildStepFailed("the output");
        out.write(ClosedShareEntriesText(MendOwnEntriesInShare()).toUtf8());
        return 0;
    }));

    EXPECT_EQ(OwnerGroupMode(folder->file("MyFile")), SharedOwnerMode(MemberA, 02770));
    EXPECT_EQ(OwnerGroupMode(outsideFile), homeOfA.privateMode());
    EXPECT_EQ(OwnerGroupMode(outsideFolder), homeOfA.privateMode(0700));
    EXPECT_EQ(BytesOf(outsideFile), "A's secret");
    EXPECT_TRUE(QFileInfo(folder->file("MyFile/secret.txt")).isSymLink());
    EXPECT_TRUE(QFileInfo(folder->file("自动备份数据")).isSymLink());
    EXPECT_EQ(OwnerGroupMode(staging), QStringLiteral("%1:%1:700").arg(MemberA));
    EXPECT_EQ(OwnerGroupMode(elsewhere), QStringLiteral("%1:%1:700").arg(MemberA));
    EXPECT_EQ(OwnerGroupMode(ofB), QStringLiteral("%1:%1:600").arg(MemberB));
    const QString told = QString::fromUtf8(BytesOf(closedText));
    EXPECT_TRUE(told.contains(ofB + "（属于用户" + QString::number(MemberB) + "）"))
        << told.toStdString();
    EXPECT_FALSE(told.contains("secret")) << told.toStdString();
    EXPECT_FALSE(told.contains(".staging")) << told.toStdString();
    EXPECT_EQ(OwnerGroupMode(letter), homeOfA.privateMode());
    EXPECT_FALSE(told.contains("second-name")) << told.toStdString();
    EXPECT_TRUE(folder->errorLogText().contains(
        "[File_10001] [0_-1_0] 文件另有其他名称（硬链接），未更改其权限和属组：" + secondName))
        << folder->errorLogText().toStdString();
}

// B_path named a folder inside the share, which the earlier version made A's alone with the
// backups in it: A's start gives it, the folder on its way and the backups the share's group;
// a B_path outside the program folder is not walked.
TEST_F(ShareAfterUpdate, TheBackupFolderBPathNamesInTheShareIsMendedToo)
{
    leaveAsEarlierVersion(ShareKinds[0]);
    const QString way = folder->file("备份");
    const QString chosen = way + "/月底";
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_TRUE(QFile::copy(backupOfA, chosen + "/A.zip"));
    giveAsEarlierVersion(way, MemberA);
    QTemporaryDir outside; // a folder A reaches, outside the program folder
    ASSERT_EQ(::chmod(QFile::encodeName(outside.path()).constData(), 0755), 0);
    const QString elsewhere = outside.filePath("A的备份");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    giveAsEarlierVersion(elsewhere, MemberA);

    for (const QString &bPath : {chosen + "/", elsewhere}) {
        SCOPED_TRACE(bPath.toStdString());
        ASSERT_TRUE(IniFile(folder->file("config.ini")).writeString("Bak_Cfg", "B_path", bPath));
        ExpectChildSucceeded(RunAsGroupMember(MemberA, [] {
            MendOwnEntriesInShare();
            return 0;
        }));
    }
    EXPECT_EQ(OwnerGroupMode(way), SharedOwnerMode(MemberA, 02770));
    EXPECT_EQ(OwnerGroupMode(chosen), SharedOwnerMode(MemberA, 02770));
    EXPECT_EQ(OwnerGroupMode(chosen + "/A.zip"), SharedOwnerMode(MemberA, 0660));
    EXPECT_EQ(OwnerGroupMode(elsewhere), QStringLiteral("%1:%1:700").arg(MemberA));
}

} // namespace
