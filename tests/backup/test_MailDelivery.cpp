// The mail channel against a real SMTP server on 127.0.0.1 (STARTTLS, AUTH LOGIN).

#include "backup/delivery/DeliveryCommon.h"
#include "backup/delivery/MailDelivery.h"
#include "backup/delivery/MailMessage.h"
#include "common/Clock.h"
#include "common/FailureReasons.h"
#include "common/Globals.h"

#include "DeliveryServers.h"
#include "ProgramFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>

#include <curl/curl.h>

#include <gtest/gtest.h>

namespace
{

const QString Separator(140, '-');

class MailDeliveryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetCompanyName(QStringLiteral("示例公司"));
        SetFixedNow(QDateTime(QDate(2026, 3, 14), QTime(9, 30)));
    }
    void TearDown() override { SetCompanyName(QString()); }

    BackupSettings settingsFor(const LocalSmtpServer &server)
    {
        BackupSettings s;
        s.MailDelivery = 1;
        s.MailHost = QStringLiteral("127.0.0.1");
        s.MailPort = server.port();
        s.MailUserName = QStringLiteral("backup@example.com");
        s.MailPassword = QStringLiteral("secret");
        s.MailRecipient = QStringLiteral("a@example.com, b@example.com");
        return s;
    }
    MailTransport trusting(const LocalSmtpServer &server)
    {
        MailTransport t;
        t.caFile = server.caFile();
        return t;
    }
    QString localFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = program.file(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    static QStringList textLines(const QJsonObject &mail)
    {
        for (const auto &part : mail["parts"].toArray())
            if (part.toObject().contains("text"))
                return part.toObject()["text"].toString().split("\r\n");
        return {};
    }

    ProgramFolder program;
};

TEST_F(MailDeliveryTest, VerificationMailIsOneTextPartWithThreeLines)
{
    LocalSmtpServer server;
    const QStringList oddList = {QString(), "/nowhere"}; // not read in this mode
    EXPECT_EQ(SendBackupMail(settingsFor(server), oddList, VerifyMode, trusting(server)),
              QString());
    const QList<QJsonObject> mails = server.messages();
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject mail = mails.first();
    EXPECT_EQ(mail["subject"].toString(), "Quorvane数据备份_验证邮件");
    EXPECT_EQ(mail["from_name"].toString(), "示例公司");
    EXPECT_EQ(mail["from_address"].toString(), "backup@example.com");
    EXPECT_EQ(mail["mail_from"].toString(), "backup@example.com");
    EXPECT_EQ(mail["rcpt_tos"].toArray(), QJsonArray({"a@example.com", "b@example.com"}));
    EXPECT_EQ(mail["content_type"].toString(), "text/plain");
    ASSERT_EQ(mail["parts"].toArray().size(), 1);
    EXPECT_EQ(mail["parts"].toArray()[0].toObject()["encoding"].toString(), "base64");
    const QStringList lines = textLines(mail);
    ASSERT_EQ(lines.size(), 4); // three lines, each ended by CR LF
    EXPECT_EQ(lines[0], "示例公司，您好：");
    EXPECT_TRUE(lines[2].startsWith("请注意由于邮件服务商"));
}

TEST_F(MailDeliveryTest, BackupMailDescribesAndAttachesEveryFileInOrder)
{
    LocalSmtpServer server;
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator gen(5);
    for (char &c : big)
        c = char(gen.generate());
    const QString first = localFile("自动备份数据/16.1_管理员_手动备份.zip", big);
    const QString second = localFile("other/b.zip", QByteArray(".\r\n.\r\n", 6));
    const QStringList list = {QString(), first, "16.1.zip", QString(), second, "备份 副本.zip"};
    EXPECT_EQ(SendBackupMail(settingsFor(server), list, DeliverMode, trusting(server)), QString());
    const QList<QJsonObject> mails = server.messages();
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject mail = mails.first();
    EXPECT_EQ(mail["subject"].toString(), "Quorvane数据备份_" + VersionText() + "_2026-03-14");
    EXPECT_EQ(mail["content_type"].toString(), "multipart/mixed");
    const QStringList lines = textLines(mail);
    const QStringList expected = {"示例公司，您好：",
                                  "以下是备份文件说明。",
                                  Separator,
                                  "备份路径：" + program.file("自动备份数据"),
                                  "备份名称：16.1_管理员_手动备份.zip",
                                  "附件名称：16.1.zip",
                                  Separator,
                                  "备份路径：" + program.file("other"),
                                  "备份名称：b.zip",
                                  "附件名称：备份 副本.zip",
                                  Separator,
                                  ""};
    EXPECT_EQ(lines, expected);
    const QJsonArray parts = mail["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].toObject()["encoding"].toString(), "quoted-printable");
    const QByteArray contents[] = {big, QByteArray(".\r\n.\r\n", 6)};
    const QString names[] = {"16.1.zip", "备份 副本.zip"};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject part = parts[i + 1].toObject();
        EXPECT_EQ(part["filename"].toString(), names[i]);
        EXPECT_EQ(part["type"].toString(), "application/octet-stream");
        EXPECT_EQ(part["sha256"].toString(),
                  QCryptographicHash::hash(contents[i], QCryptographicHash::Sha256).toHex());
    }
}

TEST_F(MailDeliveryTest, FailuresAnswerTheVerificationTextAndSendNothing)
{
    struct Case {
        const char *label;
        LocalSmtpServer::Options server;
        std::function<void(BackupSettings &, MailTransport &, QStringList &)> change;
        QString detail;
    };
    LocalSmtpServer::Options plain;
    plain.starttls = false;
    LocalSmtpServer::Options noLogin;
    noLogin.login = false;
    const QString missing = QStringLiteral("/nowhere/16.1.zip");
    const Case cases[] = {
        {"wrong password",
         {},
         [](BackupSettings &s, MailTransport &, QStringList &) {
             s.MailPassword = "wrong-password";
         },
         "535"},
        {"closed port",
         {},
         [](BackupSettings &s, MailTransport &, QStringList &) { s.MailPort = ClosedLocalPort(); },
         CurlErrorText(CURLE_COULDNT_CONNECT)},
        {"no STARTTLS offered", plain, [](BackupSettings &, MailTransport &, QStringList &) {},
         "STARTTLS"},
        {"certificate not trusted",
         {},
         [](BackupSettings &, MailTransport &t, QStringList &) { t.caFile.clear(); },
         CurlErrorText(CURLE_PEER_FAILED_VERIFICATION)},
        {"no AUTH LOGIN offered", noLogin, [](BackupSettings &, MailTransport &, QStringList &) {},
         "AUTH LOGIN"},
        {"line break in a recipient",
         {},
         [](BackupSettings &s, MailTransport &, QStringList &) {
             s.MailRecipient = "a@example.com\r\nRCPT TO:<c@example.com>";
         },
         "换行符"},
        {"port out of range",
         {},
         [](BackupSettings &s, MailTransport &, QStringList &) { s.MailPort = 65536; },
         "端口号必须在1到65535之间"},
        {"a list cut short",
         {},
         [](BackupSettings &, MailTransport &, QStringList &l) { l.removeLast(); },
         "备份文件列表不完整"},
        {"a missing attachment",
         {},
         [&](BackupSettings &, MailTransport &, QStringList &l) { l[1] = missing; },
         "附件文件不存在"},
    };
    int logged = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        LocalSmtpServer server(c.server);
        BackupSettings s = settingsFor(server);
        MailTransport t = trusting(server);
        QStringList list = {QString(), localFile("a.zip", "zip"), "16.1.zip"};
        c.change(s, t, list);
        const QString answer = SendBackupMail(s, list, DeliverMode, t);
        EXPECT_TRUE(answer.startsWith("验证失败！详细信息：")) << answer.toStdString();
        EXPECT_TRUE(answer.contains(c.detail, Qt::CaseInsensitive)) << answer.toStdString();
        EXPECT_TRUE(server.messages().isEmpty());
        EXPECT_EQ(program.errorLogText().count("[S_10001] [0_-1_-1] "), ++logged);
    }
    EXPECT_FALSE(program.errorLogText().contains("wrong-password"));
}

TEST(MailDeliveryRules, PortRuleAndHeaderWords)
{
    const QList<QPair<int, int>> ports = {{25, 587}, {465, 587}, {587, 587}, {2525, 2525}};
    for (const auto &[configured, used] : ports)
        EXPECT_EQ(MailConnectPort(configured), used) << configured;
    EXPECT_EQ(EncodeMailHeaderWord(QString()), "=?UTF-8?B??=");
    EXPECT_EQ(EncodeMailHeaderWord("备份"), "=?UTF-8?B?5aSH5Lu9?=");
    // A long line is broken softly below 77 characters; "=" and a trailing blank are encoded.
    const QByteArray qp = QuotedPrintableLines({Separator, "a=b "});
    for (const QByteArray &line : qp.split('\n'))
        EXPECT_LE(line.size(), 77);
    EXPECT_TRUE(qp.endsWith("a=3Db=20\r\n"));
}

// A mail server that cannot be reached is said in Chinese.
class ClerkLastFaultsMailReasons : public MailDeliveryTest
{
};

TEST_F(ClerkLastFaultsMailReasons, AServerThatCannotBeReachedIsSaidInChinese)
{
    LocalSmtpServer server;
    BackupSettings closed = settingsFor(server);
    closed.MailPort = ClosedLocalPort();
    QStringList list = {QString(), localFile("a.zip", "zip"), "16.1.zip"};
    EXPECT_EQ(SendBackupMail(closed, list, VerifyMode, trusting(server)),
              "验证失败！详细信息：无法连接服务器");
}

} // namespace
