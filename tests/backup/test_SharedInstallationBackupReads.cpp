// What a backup packs and what a restore verifies in a program folder a group shares, as its
// installer left it: what another member (A) links in Print, in Print's place or among the
// backups is never read by B's program, so nothing of B's own reaches the archives the group
// reads or the restore's copies. The backup says it succeeded with what it may pack and the log
// names what it left out and why; the restore names the file and the reason. The installation's
// links, root's and B's own are followed as before.
#include "DeliveryServers.h"
#include "SharedBackupFixture.h"

#include "backup/RestoreEngine.h"
#include "backup/delivery/DeliveryCommon.h"
#include "backup/delivery/FtpDelivery.h"
#include "backup/delivery/MailDelivery.h"
#include "common/Clock.h"
#include "common/PathRule.h"
#include "common/ReadByRule.h"

#include <QDirIterator>

namespace
{

const QByteArray SecretDocument = "B's private document";

class SharedInstallationBackupReads : public SharedBackupTest
{
  protected:
    void setUpShare() override
    {
        changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
        ASSERT_TRUE(QDir().mkpath(folder.file("Print")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QV_PROGRAM_DIR "/Print/ss_expense_y1.fr3"),
                                folder.file("Print/ss_expense_y1.fr3")));
        installedStyle = BytesOf(folder.file("Print/ss_expense_y1.fr3"));
        ASSERT_TRUE(ShareAsInstalled(folder.path()));
        secrets = MakeSecretsOfB(home, "工资.txt", SecretDocument);
    }

    // B's 手动备份 into the program folder and his backup on exit, at the time given; both must
    // succeed. Answers the two archives.
    QStringList backUpAsB(const QDateTime &when, const QString &manualName)
    {
        const QString manual = folder.file(manualName);
        ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
            SetFixedNow(when);
            int failed = 0;
            const QString answer = RunManualBackup(manual, when, OperatorName);
            if (answer != BackupSucceededText)
                failed |= ChildStepFailed("手动备份：" + answer);
            const QString exitAnswer = RunExitBackup(when, OperatorName);
            if (!exitAnswer.isEmpty())
                failed |= ChildStepFailed("退出备份：" + exitAnswer, 2);
            return failed;
        }));
        return {manual, folder.file("自动备份数据/" +
                                    BackupNameStem(OperatorName, ExitBackupKind, when) + ".zip")};
    }

    // The archive, read back, holds one copy of the data, exactly the styles given and nothing of
    // B's own; it is B's and the group's.
    void expectPacked(const QString &archive, const QMap<QString, QByteArray> &styles)
    {
        SCOPED_TRACE(archive.toStdString());
        const QMap<QString, QByteArray> entries = ZipEntryContents(archive);
        QMap<QString, QByteArray> packed;
        int copies = 0;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            EXPECT_FALSE(it.value().contains(SecretKey) || it.value().contains(SecretDocument))
                << it.key().toStdString();
            if (it.key().endsWith("_data.bak"))
                ++copies;
            else
                packed.insert(it.key(), it.value());
        }
        EXPECT_EQ(copies, 1);
        EXPECT_EQ(packed.keys(), styles.keys());
        for (auto it = styles.cbegin(); it != styles.cend(); ++it)
            EXPECT_EQ(packed.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(OwnerGroupMode(archive), SharedOwnerMode(SecondMemberId, 0660));
    }
    void expectLeftOut(const QString &path, int backups)
    {
        const QString line = "备份未包含：" + path + "（" + ForeignLinkText + "）";
        EXPECT_EQ(folder.errorLogText().count(line), backups)
            << line.toStdString() << "\n"
            << folder.errorLogText().toStdString();
    }
    void expectBsFilesUntouched() const { ExpectSecretsUntouched(home, secrets); }

    // A puts a link to B's key at a style's name in Print; later he replaces Print with a link
    // to B's Documents. Each time B's 手动备份 and his backup on exit succeed with what they may
    // pack, and the log names the link each left out.
    void linksOfAnotherMemberAreLeftOut(bool bRanFirst)
    {
        if (bRanFirst) // his folders (T_Zip, 自动备份数据, ErrorLog) are his own by then
            backUpAsB(ShareWorkTime.addSecs(-3600), "先.zip");
        const QString named = folder.file("Print/报销单.fr3");
        ExpectChildSucceeded(
            RunAsGroupMember(ThirdMemberId, [&] { return PutLinkAt(named, secrets.key); }));
        for (const QString &archive : backUpAsB(ShareWorkTime, "手动.zip"))
            expectPacked(archive, {{"Print/ss_expense_y1.fr3", installedStyle}});
        expectLeftOut(named, 2);

        const QString print = folder.file("Print");
        ExpectChildSucceeded(RunAsGroupMember(ThirdMemberId, [&] {
            return MoveAside(print, folder.file("Print.old")) | PutLinkAt(print, secrets.documents);
        }));
        for (const QString &archive : backUpAsB(ShareWorkTime.addSecs(60), "手动2.zip"))
            expectPacked(archive, {});
        expectLeftOut(print, 2);
        expectBsFilesUntouched();
    }

    SecretsOfB secrets;
    QByteArray installedStyle;
};

TEST_F(SharedInstallationBackupReads, AnotherMembersLinksInPrintAreLeftOutWhenTheyComeFirst)
{
    linksOfAnotherMemberAreLeftOut(false);
}

TEST_F(SharedInstallationBackupReads, AnotherMembersLinksInPrintAreLeftOutAfterBRanFirst)
{
    linksOfAnotherMemberAreLeftOut(true);
}

// Links in Print that the installer, root or B himself made are followed: the style they name is
// packed under the link's name. A Print that the installer linked to a folder on another file
// system gives the styles there. Nothing is left out.
TEST_F(SharedInstallationBackupReads, TheInstallationsRootsAndTheUsersOwnLinksArePacked)
{
    // /dev/shm is a file system of its own where the machine has one.
    QTemporaryDir office(QFileInfo("/dev/shm").isDir() ? "/dev/shm/office-XXXXXX"
                                                       : QDir::tempPath() + "/office-XXXXXX");
    WriteTestFile(office.filePath("外部.fr3"), "kept by the office");
    ASSERT_TRUE(ShareAsInstalled(office.path()));
    const QString own = home.privateFile("我的.fr3", "B's own style");
    int round = 0;
    for (const FollowedLink &link :
         FollowedLinks(office.filePath("外部.fr3"), "kept by the office", own, "B's own style")) {
        SCOPED_TRACE(link.name);
        PutLinkOf(link.owner, folder.file("Print/链接.fr3"), link.target);
        ++round;
        for (const QString &archive :
             backUpAsB(ShareWorkTime.addSecs(60 * round), QString("手动%1.zip").arg(round)))
            expectPacked(archive, {{"Print/ss_expense_y1.fr3", installedStyle},
                                   {"Print/链接.fr3", link.content}});
    }

    ASSERT_TRUE(QDir().rename(folder.file("Print"), folder.file("Print.installed")));
    PutLinkOf(InstallerId, folder.file("Print"), office.path());
    for (const QString &archive : backUpAsB(ShareWorkTime.addSecs(3600), "手动办公室.zip"))
        expectPacked(archive, {{"Print/外部.fr3", "kept by the office"}});
    EXPECT_FALSE(folder.errorLogText().contains("备份未包含"))
        << folder.errorLogText().toStdString();
}

// ---- The restore's verification ----

class SharedInstallationRestoreReads : public SharedInstallationBackupReads
{
  protected:
    // B's 数据恢复 verifies the chosen backup: its failure must read as given ("" for none), and
    // a failed one leaves nothing unpacked in his work folder.
    void expectVerifiedAsB(const QString &chosen, const QString &failure)
    {
        SCOPED_TRACE(chosen.toStdString());
        ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
            const BackupVerification verified = VerifyBackupFile(chosen);
            if (verified.failure != failure)
                return ChildStepFailed("校验：" + verified.failure);
            if (verified.entries.isEmpty() != !failure.isEmpty())
                return ChildStepFailed(QString("%1 entries").arg(verified.entries.size()), 2);
            const QString work = RestoreWorkFolder();
            const QStringList unpacked =
                QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            if (!failure.isEmpty() && !unpacked.isEmpty())
                return ChildStepFailed("unpacked: " + unpacked.join(' '), 4);
            return 0;
        }));
    }
    static QString unreadable(const QString &chosen, const QString &reason)
    {
        return "验证备份文件失败！详细信息：" + ReadFailureText(chosen, reason);
    }
};

// A puts a link to B's own backups in place of 自动备份数据 before anyone made it; once B's
// backup on exit made the folder, A puts links to B's backup files at names in it. B's 数据恢复 of
// any of them reads nothing there and names the file and the reason. A link the installer put in
// the program folder is followed.
TEST_F(SharedInstallationRestoreReads, ABackupReachedThroughAnotherMembersLinkIsNotRead)
{
    const QString backups = home.privateFolder("备份");
    const QString archive = backups + "/私人.zip";
    MakeTestZip(archive, {{"16.1_管理员_手动备份_20250301180000_data.bak", SecretDocument},
                          {"Print/私人.fr3", SecretKey}});
    home.makePrivate(archive);
    const QString copy = home.privateFile("备份/私人.bak", SecretDocument);
    const QString exitFolder = folder.file("自动备份数据");
    ExpectChildSucceeded(
        RunAsGroupMember(ThirdMemberId, [&] { return PutLinkAt(exitFolder, backups); }));
    for (const char *name : {"私人.zip", "私人.bak"}) {
        const QString chosen = exitFolder + "/" + name;
        expectVerifiedAsB(chosen, unreadable(chosen, exitFolder + "：" + ForeignLinkText));
    }

    ASSERT_TRUE(QFile::remove(exitFolder));
    backUpAsB(ShareWorkTime, "手动.zip");
    ASSERT_EQ(OwnerGroupMode(exitFolder), SharedOwnerMode(SecondMemberId, 02770));
    ExpectChildSucceeded(RunAsGroupMember(ThirdMemberId, [&] {
        return PutLinkAt(exitFolder + "/最新.zip", archive) |
               PutLinkAt(exitFolder + "/最新.bak", copy);
    }));
    for (const char *name : {"最新.zip", "最新.bak"}) {
        const QString chosen = exitFolder + "/" + name;
        expectVerifiedAsB(chosen, unreadable(chosen, ForeignLinkText));
    }
    EXPECT_EQ(BytesOf(copy), SecretDocument);
    EXPECT_EQ(OwnerGroupMode(archive), home.privateMode());
    EXPECT_EQ(OwnerGroupMode(copy), home.privateMode());

    QTemporaryDir office;
    MakeTestZip(office.filePath("办公室.zip"), {{"16.1_管理员_手动备份_20250301180000_data.bak",
                                                 DataFileHeader + "the office's copy"}});
    ASSERT_TRUE(ShareAsInstalled(office.path()));
    PutLinkOf(InstallerId, folder.file("办公室.zip"), office.filePath("办公室.zip"));
    expectVerifiedAsB(folder.file("办公室.zip"), "");
}

// ---- The delivery of an archive ----

// The archive a backup has just written lies in the group's folder, where A may put a link to B's
// key in its place before the delivery reads it. B's delivery by FTP and by mail sends nothing of
// what the link names, and its answer names the archive and the reason.
TEST_F(SharedInstallationBackupReads, ADeliveredArchiveSwappedForAnotherMembersLinkSendsNothing)
{
    LocalFtpServer ftp;
    LocalSmtpServer smtp;
    // B's program trusts the test's mail server: its certificate where B may read it.
    const QString caFile = folder.file("ca.pem");
    ASSERT_TRUE(QFile::copy(smtp.caFile(), caFile));
    ASSERT_EQ(::chmod(QFile::encodeName(caFile).constData(), 0644), 0);
    BackupSettings s;
    s.FtpDelivery = 1;
    s.FtpHost = s.MailHost = QStringLiteral("127.0.0.1");
    s.FtpPort = ftp.port();
    s.FtpUserName = QStringLiteral("backup");
    s.FtpPassword = s.MailPassword = QStringLiteral("secret");
    s.FtpFolder = QStringLiteral("backup");
    s.MailDelivery = 1;
    s.MailPort = smtp.port();
    s.MailUserName = QStringLiteral("backup@example.com");
    s.MailRecipient = QStringLiteral("a@example.com");
    MailTransport transport;
    transport.caFile = caFile;

    const QString archive = folder.file("手动.zip");
    ExpectChildSucceeded(
        RunAsGroupMember(ThirdMemberId, [&] { return PutLinkAt(archive, secrets.key); }));
    const QString reason = "无法读取文件：" + archive + "，" + ForeignLinkText;
    ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
        const QStringList list = {QString(), archive, QStringLiteral("16.1.zip")};
        int failed = 0;
        QStringList ftpList = list;
        const QString byFtp = FtpDelivery(s).run(ftpList, DeliverMode);
        if (!byFtp.contains(reason))
            failed |= ChildStepFailed("FTP：" + byFtp);
        const QString byMail = SendBackupMail(s, list, DeliverMode, transport);
        if (!byMail.contains("无法读取附件：" + archive + "，" + ForeignLinkText))
            failed |= ChildStepFailed("邮件：" + byMail, 2);
        return failed;
    }));
    for (QDirIterator it(ftp.root(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        EXPECT_FALSE(BytesOf(it.next()).contains(SecretKey)) << it.filePath().toStdString();
    for (int n = 1; n <= smtp.messages().size(); ++n)
        EXPECT_FALSE(smtp.rawMessage(n).contains(SecretKey.toBase64().left(12))) << n;
    expectBsFilesUntouched();
}

} // namespace
