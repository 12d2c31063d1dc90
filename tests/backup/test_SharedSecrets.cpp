// The secrets of the settings in a program folder a group shares, as its installer leaves it:
// the FTP, mail and cloud-drive secrets one member types are sealed with the installation key,
// so that every member's backup delivers with them; no one outside the group reads that key, and
// another member's link at its name is not followed. A secret only one member's own key opens
// (written so by an earlier version) fails the others' deliveries where they see it and in the
// error log, until his program seals it again. Each member runs in a child process of his own,
// with his own key in his own home; the FTP server is a real one on 127.0.0.1.
#include "DeliveryServers.h"
#include "SharedBackupFixture.h"

#include "backup/BackupSettingsForm.h"
#include "common/AppException.h"
#include "common/IniFile.h"
#include "common/SecretProtector.h"

#include <grp.h>
#include <unistd.h>

namespace
{

// A user of the machine who is not in the share's group.
constexpr uid_t OutsiderId = 61005;

const QString CannotDeliverByMail =
    QStringLiteral("备份未发送到邮箱：邮箱授权码/密码无法读取，请在备份设置中重新输入");
const QString CannotDeliverToCloud =
    QStringLiteral("备份未上传到网盘：网盘授权码无法读取，请在备份设置中重新输入");
const QString CannotDeliverByFtp =
    QStringLiteral("备份未上传到ftp服务器：ftp密码无法读取，请在备份设置中重新输入");

class SharedSecretsOfTheInstallation : public SharedBackupTest
{
  protected:
    void setUpShare() override { ASSERT_TRUE(ShareAsInstalled(folder.path())); }

    QString config() const { return folder.file("config.ini"); }
    QString installationKey() const { return folder.file(InstallationKeyFileName); }

    // In a member's child: his program's own key lies in his home, as it does for him.
    static void useOwnKey() { SetSecretKeyFolder(QString()); }

    // In a member's child: the FTP settings typed into the backup settings window, saved by the
    // window's routine. Answers "" or the failure the window shows.
    QString typeFtpSettings(const LocalFtpServer &server) const
    {
        useOwnKey();
        try {
            BackupSettingsForm form =
                LoadBackupSettingsForm(config(), Now(), QStringLiteral("示例公司"));
            form.ftp = true;
            form.ftpHost = QStringLiteral("127.0.0.1");
            form.ftpPort = QString::number(server.port());
            form.ftpUser = QStringLiteral("backup");
            form.ftpPassword = QStringLiteral("secret");
            form.ftpFolder = QStringLiteral("backup");
            WriteBackupSettingsForm(config(), form, Now());
            return {};
        } catch (const AppException &e) {
            return e.message();
        }
    }
    void memberTypesFtpSettings(uid_t member, const LocalFtpServer &server) const
    {
        ExpectChildSucceeded(RunAsGroupMember(member, [&] {
            const QString failure = typeFtpSettings(server);
            return failure.isEmpty() ? 0 : ChildStepFailed("备份设置：" + failure);
        }));
    }

    // The member's 手动备份 into the program folder with the settings his program reads; it
    // must answer as given. Answers the archive.
    QString backUpAs(uid_t member, const QString &name, const QString &answer,
                     const QString &exitAnswer = QString()) const
    {
        const QString archive = folder.file(name);
        ExpectChildSucceeded(RunAsGroupMember(member, [&] {
            useOwnKey();
            TheDataModule->ReadBackupSettings();
            DeliveryChannels = ProgramDeliveryChannels();
            int failed = 0;
            if (const QString got = RunManualBackup(archive, Now(), OperatorName); got != answer)
                failed |= ChildStepFailed("手动备份：" + got);
            if (const QString got = RunExitBackup(Now(), OperatorName); got != exitAnswer)
                failed |= ChildStepFailed("退出备份：" + got, 2);
            return failed;
        }));
        return archive;
    }

    // The archive arrived whole on the FTP server; or nothing of that name did.
    static void expectDelivered(const LocalFtpServer &server, const QString &archive)
    {
        const QString remote = server.root() + "/backup/" + QFileInfo(archive).fileName();
        EXPECT_EQ(BytesOf(remote), BytesOf(archive)) << remote.toStdString();
        EXPECT_FALSE(BytesOf(archive).isEmpty());
    }
    static void expectNotDelivered(const LocalFtpServer &server, const QString &archive)
    {
        EXPECT_FALSE(QFile::exists(server.root() + "/backup/" + QFileInfo(archive).fileName()));
    }
};

TEST_F(SharedSecretsOfTheInstallation, ThePasswordOneMemberTypedDeliversTheOthersBackups)
{
    LocalFtpServer server;
    memberTypesFtpSettings(MemberA, server);

    // Sealed, with the key the group shares and no one else may read.
    const QString stored = IniFile(config()).readString("Ftp_Cfg", "F_password");
    EXPECT_TRUE(IsProtectedSecret(stored)) << stored.toStdString();
    EXPECT_FALSE(BytesOf(config()).contains("secret"));
    EXPECT_EQ(OwnerGroupMode(installationKey()), SharedOwnerMode(MemberA, 0660));
    EXPECT_EQ(QFileInfo(installationKey()).size(), 32);

    expectDelivered(server, backUpAs(MemberB, "B的备份.zip", BackupSucceededText));
    // And his own, as before.
    expectDelivered(server, backUpAs(MemberA, "A的备份.zip", BackupSucceededText));
}

TEST_F(SharedSecretsOfTheInstallation, NoOneOutsideTheGroupReadsTheKey)
{
    LocalFtpServer server;
    memberTypesFtpSettings(MemberA, server);
    // An installation whose folder anyone may enter and list: only the key's own mode keeps it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 02775), 0);

    const QByteArray key = QFile::encodeName(installationKey());
    const ChildOutcome outsider = RunInChild([&] {
        const gid_t own = OutsiderId;
        if (::setgroups(1, &own) != 0 || ::setresgid(own, own, own) != 0 ||
            ::setresuid(OutsiderId, OutsiderId, OutsiderId) != 0)
            return 99;
        const int fd = ::open(key.constData(), O_RDONLY);
        if (fd >= 0)
            return ChildStepFailed("the installation key was opened by a user outside the group");
        return errno == EACCES ? 0 : ChildStepFailed(QStringLiteral("errno %1").arg(errno));
    });
    ExpectChildSucceeded(outsider);
    EXPECT_EQ(OwnerGroupMode(installationKey()), SharedOwnerMode(MemberA, 0660));
}

// A key file others may read seals nothing more: another member's program refuses it and leaves
// the stored password as it was; its owner's program narrows it to the group and goes on.
TEST_F(SharedSecretsOfTheInstallation, AKeyOthersMayReadIsRefusedByTheOthersAndNarrowedByItsOwner)
{
    LocalFtpServer server;
    memberTypesFtpSettings(MemberA, server);
    const QString sealed = IniFile(config()).readString("Ftp_Cfg", "F_password");
    ASSERT_FALSE(sealed.isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(installationKey()).constData(), 0664), 0);

    ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] {
        const QString failure = typeFtpSettings(server);
        return failure.contains(installationKey()) ? 0 : ChildStepFailed("备份设置：" + failure);
    }));
    EXPECT_EQ(IniFile(config()).readString("Ftp_Cfg", "F_password"), sealed);
    EXPECT_EQ(OwnerGroupMode(installationKey()), SharedOwnerMode(MemberA, 0664));

    memberTypesFtpSettings(MemberA, server);
    EXPECT_EQ(OwnerGroupMode(installationKey()), SharedOwnerMode(MemberA, 0660));
}

TEST_F(SharedSecretsOfTheInstallation, AnotherMembersLinkAtTheKeyIsNotFollowed)
{
    // A puts a link at the key's name to a file of B's own that would pass for a key.
    const QByteArray ownBytes(32, 'b');
    const QString own = home.privateFile("notes/thirty-two.bin", ownBytes);
    ExpectChildSucceeded(
        RunAsGroupMember(MemberA, [&] { return PutLinkAt(installationKey(), own); }));

    LocalFtpServer server;
    ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] {
        const QString failure = typeFtpSettings(server);
        return failure == "无法读取或创建密钥文件：" + installationKey()
                   ? 0
                   : ChildStepFailed("备份设置：" + failure);
    }));
    EXPECT_EQ(BytesOf(own), ownBytes);
    EXPECT_EQ(OwnerGroupMode(own), home.privateMode());
    EXPECT_TRUE(IniFile(config()).readString("Ftp_Cfg", "F_password").isEmpty());
    EXPECT_TRUE(QFileInfo(installationKey()).isSymLink());
}

TEST_F(SharedSecretsOfTheInstallation, ASecretOnlyItsTypistsOwnKeyOpensFailsTheOthersVisibly)
{
    LocalFtpServer server;
    const quint16 closedPort = ClosedLocalPort(); // held by this process, not the child's
    // As an earlier version left them: A's three secrets sealed with his own key.
    ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
        useOwnKey();
        bool ok = false;
        const QString sealed = ProtectSecret("secret", &ok, SecretKeeper::User);
        IniFile ini(config());
        const QList<QStringList> values = {
            {"Email_Cfg", "E_flag", "1"},
            {"Email_Cfg", "E_host", "127.0.0.1"},
            {"Email_Cfg", "E_port", QString::number(closedPort)},
            {"Email_Cfg", "E_username", "backup@example.com"},
            {"Email_Cfg", "E_password", sealed},
            {"Email_Cfg", "E_rcvname", "a@example.com"},
            {"Baidu_NetDisk_Cfg", "B_N_flag", "1"},
            {"Baidu_NetDisk_Cfg", "B_N_code", sealed},
            {"Ftp_Cfg", "F_flag", "1"},
            {"Ftp_Cfg", "F_host", "127.0.0.1"},
            {"Ftp_Cfg", "F_port", QString::number(server.port())},
            {"Ftp_Cfg", "F_username", "backup"},
            {"Ftp_Cfg", "F_password", sealed},
            {"Ftp_Cfg", "F_folder", "backup"},
        };
        for (const QStringList &v : values)
            if (!ini.writeString(v[0], v[1], v[2]))
                return ChildStepFailed(ini.failureText());
        return ok ? 0 : ChildStepFailed("sealing");
    }));

    const QString undelivered = BackupSucceededText + '\n' + CannotDeliverByMail + '\n' +
                                CannotDeliverToCloud + '\n' + CannotDeliverByFtp;
    expectNotDelivered(server, backUpAs(MemberB, "B的备份.zip", undelivered, undelivered));
    const QString log = folder.errorLogText();
    const QString why =
        "：密钥文件" + installationKey() + "解不开此值（由其他用户的密钥加密，或已被更改））";
    struct Logged {
        const char *tag;
        QString line;
        const char *key;
    };
    const Logged lines[] = {{"S_10001", CannotDeliverByMail, "Email_Cfg/E_password"},
                            {"S_10005", CannotDeliverToCloud, "Baidu_NetDisk_Cfg/B_N_code"},
                            {"S_10008", CannotDeliverByFtp, "Ftp_Cfg/F_password"}};
    for (const Logged &l : lines) {
        const QString entry =
            QStringLiteral("[%1] [0_-1_-1] ").arg(l.tag) + l.line + "（" + l.key + why;
        EXPECT_EQ(log.count(entry), 2) << entry.toStdString() << "\n" << log.toStdString();
    }

    // A's program still opens them, and seals them with the installation key as it reads them:
    // from then on B's backups are delivered.
    ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
        useOwnKey();
        TheDataModule->ReadBackupSettings();
        const BackupSettings s = TheDataModule->backupSettings();
        return s.FtpPassword == "secret" && s.MailPassword == "secret" &&
                       s.CloudAuthCode == "secret" && s.UnreadableSecrets.isEmpty()
                   ? 0
                   : ChildStepFailed("A's settings: " + s.FtpPassword);
    }));
    expectDelivered(server, backUpAs(MemberB, "B的第二个备份.zip", BackupSucceededText));
}

} // namespace
