// What a clerk reads of a failed delivery, against real servers on 127.0.0.1: the program's own
// words stay whole whatever the password is (only what a server sent or echoed has it blanked
// out), and an FTP server that closes with 421 after any command of the login or later is said in
// Chinese and logged with its reply.

#include "backup/delivery/CloudDriveToken.h"
#include "backup/delivery/DeliveryCommon.h"
#include "backup/delivery/FtpDelivery.h"
#include "backup/delivery/MailDelivery.h"
#include "common/Globals.h"

#include "DeliveryServers.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

const QString NoAccess = QStringLiteral("ftp服务器拒绝访问：没有权限，或文件夹、文件不存在");
const QString ServerClosing = QStringLiteral("ftp服务器暂停服务，已关闭连接");

class ClerkReadsDeliveryFailures : public ::testing::Test
{
  protected:
    void SetUp() override { SetCompanyName(QStringLiteral("示例公司")); }
    void TearDown() override { SetCompanyName(QString()); }

    BackupSettings ftpSettings(const LocalFtpServer &server, const QString &password) const
    {
        BackupSettings s;
        s.FtpDelivery = 1;
        s.FtpHost = QStringLiteral("127.0.0.1");
        s.FtpPort = server.port();
        s.FtpUserName = QStringLiteral("backup");
        s.FtpPassword = password;
        s.FtpFolder = QStringLiteral("backup");
        return s;
    }
    QStringList archiveList() const
    {
        const QString path = program.file(QStringLiteral("archives/a.zip"));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("zip");
        return {QString(), path, QStringLiteral("16.1.zip")};
    }
    QString log() const { return program.errorLogText(); }

    ProgramFolder program;
};

TEST_F(ClerkReadsDeliveryFailures, AnFtpPasswordFoundInTheProgramsWordsIsBlankedOnlyInTheReply)
{
    struct Case {
        QString password;
        QString loggedReply; // the server's reply as the log keeps it
    };
    const Case cases[] = {
        {"p", "550 Not enough ***rivileges."},  // "ftp" and the server's "privileges"
        {"权限", "550 Not enough privileges."}, // "没有权限"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        LocalFtpServer::Options options;
        options.password = c.password;
        options.perm = "elr"; // may not make the folder
        LocalFtpServer server(options);
        QStringList list = archiveList();
        EXPECT_EQ(UploadToFtp(ftpSettings(server, c.password), list, VerifyMode),
                  "验证失败！详细信息：" + NoAccess);
        EXPECT_TRUE(log().contains("[S_10008] [0_-1_-1] " + NoAccess + "：" + c.loggedReply))
            << log().toStdString();
    }
}

TEST_F(ClerkReadsDeliveryFailures, AMailPasswordFoundInTheProgramsWordsStaysInThem)
{
    LocalSmtpServer::Options options;
    options.starttls = false;
    options.password = QStringLiteral("密码");
    LocalSmtpServer server(options);
    BackupSettings s;
    s.MailDelivery = 1;
    s.MailHost = QStringLiteral("127.0.0.1");
    s.MailPort = server.port();
    s.MailUserName = options.user;
    s.MailPassword = options.password;
    s.MailRecipient = QStringLiteral("a@example.com");
    MailTransport transport;
    transport.caFile = server.caFile();
    const QString refusal =
        QStringLiteral("邮件服务器不支持STARTTLS加密连接，为保护密码未登录，邮件未发送。");
    EXPECT_EQ(SendBackupMail(s, archiveList(), VerifyMode, transport),
              "验证失败！详细信息：" + refusal);
    EXPECT_TRUE(log().contains("[S_10001] [0_-1_-1] " + refusal)) << log().toStdString();
}

TEST_F(ClerkReadsDeliveryFailures, ACloudDriveCodeFoundInTheProgramsWordsIsBlankedOnlyInTheAnswer)
{
    LocalCloudDrive drive;
    CloudDriveContext c;
    c.settings.CloudDelivery = 1;
    c.settings.CloudAuthCode = QStringLiteral("Token");
    c.app = {QStringLiteral("10000001"), LocalCloudDrive::apiKey(), LocalCloudDrive::secretKey()};
    c.endpoints = {drive.url(), drive.url(), drive.url()};
    c.iniPath = program.file(QStringLiteral("config.ini"));

    EXPECT_EQ(RequestCloudDriveToken(c, 0),
              "获取Token失败！详细信息：invalid_grant[authorization code is invalid or expired]");

    // A platform that echoes the request quotes the code and the keys: they are blanked there.
    drive.setFaults(
        {{"token",
          QJsonObject{{"body", "{\"error\":\"invalid_request\",\"error_description\":\"{query}\"}"},
                      {"status", 400}}}});
    EXPECT_EQ(RequestCloudDriveToken(c, 0),
              "获取Token失败！详细信息：invalid_request[grant_type=authorization_code&code=***&"
              "client_id=***&client_secret=***&redirect_uri=oob]");
}

// A server that answers any command after the login with 421 closes the connection: that command's
// step says so in Chinese and logs the reply, and nothing more is sent (no later step meets the
// closed connection, whose words would hide the reason).
TEST_F(ClerkReadsDeliveryFailures, AnFtpServerClosingWith421AfterTheLoginIsSaidAndLogged)
{
    const QString run = QStringLiteral("[S_10008] [0_-1_-1] ");
    const QString piece = QStringLiteral("[S_10009] [0_-1_-1] ");
    struct Case {
        const char *label;
        QString verb;
        int mode;
        bool folderThere; // the remote folder is there already, so that it is listed and sized
        QString answer;
        QString tag;
    };
    const Case cases[] = {
        {"the feature list", "FEAT", VerifyMode, false, "验证失败！详细信息：" + ServerClosing,
         run},
        {"the name encoding", "OPTS", DeliverMode, false,
         "序号1：上传图文失败！详细信息：" + ServerClosing, run},
        {"the listing", "NLST", VerifyMode, false, "验证失败！详细信息：" + ServerClosing, run},
        {"the listing's data connection", "PASV", DeliverMode, false,
         "序号1：上传图文失败！详细信息：" + ServerClosing, run},
        {"the size of the listed folder", "SIZE", VerifyMode, true,
         "验证失败！详细信息：" + ServerClosing, run},
        {"making the folder", "MKD", VerifyMode, false, "验证失败！详细信息：" + ServerClosing,
         run},
        {"entering the folder", "CWD", VerifyMode, true, "验证失败！详细信息：" + ServerClosing,
         run},
        {"storing the file", "STOR", VerifyMode, true,
         "序号1：上传失败！详细信息：" + ServerClosing, piece},
        {"renaming the file", "RNFR", DeliverMode, true,
         "序号1：上传失败！详细信息：" + ServerClosing, piece},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        LocalFtpServer::Options options;
        options.replies = {c.verb + " 421 Service not available, closing control connection."};
        LocalFtpServer server(options);
        if (c.folderThere)
            QDir().mkpath(server.root() + "/backup");
        const QString logged =
            c.tag + ServerClosing + "：421 Service not available, closing control connection.";
        const qsizetype before = log().count(logged);
        QStringList list = archiveList();
        EXPECT_EQ(UploadToFtp(ftpSettings(server, QStringLiteral("secret")), list, c.mode),
                  c.answer);
        EXPECT_EQ(log().count(logged), before + 1) << log().toStdString();
        EXPECT_FALSE(QFile::exists(server.root() + "/backup/a.zip"));
        const QStringList sent = server.commands();
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_TRUE(sent.last().startsWith(c.verb)) << sent.join(" | ").toStdString();
    }
}

// Each file of the list after the server closed says why it was not sent, as the first does.
TEST_F(ClerkReadsDeliveryFailures, EveryFileAfterAnFtpServerClosedWith421SaysTheReason)
{
    LocalFtpServer::Options options;
    options.replies = {QStringLiteral("APPE 421 Timeout.")};
    LocalFtpServer server(options);
    QStringList list = archiveList() + archiveList();
    EXPECT_EQ(UploadToFtp(ftpSettings(server, QStringLiteral("secret")), list, DeliverMode),
              "序号1：上传失败！详细信息：" + ServerClosing + "序号4：上传失败！详细信息：" +
                  ServerClosing);
    EXPECT_EQ(server.commands().filter(QStringLiteral("APPE")).size(), 1);
}

} // namespace
