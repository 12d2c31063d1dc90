// The three channels as the program uses them: the verify buttons of the backup settings window
// and a manual backup delivered by mail, cloud drive and FTP in one run, all against real
// servers on 127.0.0.1.

#include "BackupFixtures.h"
#include "BoxRecorder.h"
#include "DeliveryServers.h"

#include "backup/delivery/CloudDriveDelivery.h"
#include "backup/delivery/FtpDelivery.h"
#include "backup/ui/BackupSettingsDialog.h"
#include "common/Closures.h"
#include "common/IniFile.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QTest>

namespace
{

// Drives mail, FTP and cloud drive delivery against local servers owned by the fixture, from two
// entries: the verify buttons of BackupSettingsDialog and RunManualBackup. SetUp points the
// program at those servers. Button tests type their values with fillBoxes and press through
// verify(), which waits for the background work and returns the last box; backup tests store
// theirs with changeSettings. What the servers received, together with the boxes and the error
// log, then shows the outcome. Fixtures derived from this one reuse the same servers and helpers.
class DeliveryChannelsTest : public BackupTest
{
  protected:
    void SetUp() override
    {
        BackupTest::SetUp();
        // Installs the channels the program itself uses, so that a backup in these tests really
        // delivers.
        DeliveryChannels = ProgramDeliveryChannels();
        // The CA file and the cloud addresses are not among the values fillBoxes types, so they
        // reach the program through config.ini.
        IniFile ini(folder.file("config.ini"));
        ini.writeString("Email_Cfg", "E_cafile", smtp.caFile());
        // One local server plays all three cloud addresses.
        for (const char *key : {"B_N_oauth_url", "B_N_api_url", "B_N_upload_url"})
            ini.writeString("Baidu_NetDisk_Cfg", key, drive.url());
        TheDataModule->CloudApiKey = LocalCloudDrive::apiKey();
        TheDataModule->CloudSecretKey = LocalCloudDrive::secretKey();
    }
    void TearDown() override
    {
        // Deliveries run in threads that may still be talking to the servers; they have to end
        // before the base fixture is torn down and the server members are destroyed.
        WaitForBackgroundThreads(60000);
        BackupTest::TearDown();
    }
    // Fills in values the servers accept, so that a test need only spoil the box it is about.
    // Calling it again undoes what an earlier step spoiled. Nothing is saved: the values exist
    // only in the dialog.
    void fillBoxes(BackupSettingsDialog &d)
    {
        d.mailHostEdit->setText("127.0.0.1");
        d.mailPortEdit->setText(QString::number(smtp.port()));
        d.mailUserEdit->setText("backup@example.com");
        d.mailPasswordEdit->setText("secret");
        d.mailRecipientEdit->setText("a@example.com");
        d.ftpHostEdit->setText("127.0.0.1");
        d.ftpPortEdit->setText(QString::number(ftp.port()));
        d.ftpUserEdit->setText("backup");
        d.ftpPasswordEdit->setText("secret");
        d.ftpFolderEdit->setText("u_DataBackup/16.1/公司");
        d.cloudCodeEdit->setText(LocalCloudDrive::code());
        d.cloudFolderEdit->setText("备份");
    }
    // Presses the button and returns the text of the last box it brought up. With the question
    // answered yes there are two boxes, the question and then the result, so the result is
    // returned; after a refusal or a no it is the only box shown.
    QString verify(QPushButton *button)
    {
        // Counted before the click; without it a press that shows nothing would return the text of
        // an earlier box.
        const qsizetype before = boxes.texts.size();
        QTest::mouseClick(button, Qt::LeftButton);
        WaitForBackgroundThreads(60000);
        // Handles what the finished thread may have queued for the window, so that its box is
        // recorded before the texts are read.
        QCoreApplication::processEvents();
        return boxes.texts.size() > before ? boxes.texts.last() : QStringLiteral("<no box>");
    }

    LocalSmtpServer smtp;
    LocalFtpServer ftp;
    LocalCloudDrive drive;
    BoxRecorder boxes;
};

TEST_F(DeliveryChannelsTest, TheVerifyButtonsTestTheValuesInTheBoxes)
{
    BackupSettingsDialog dialog;
    dialog.show();
    fillBoxes(dialog);

    EXPECT_EQ(verify(dialog.verifyMailButton), "验证成功！");
    ASSERT_EQ(smtp.messages().size(), 1);
    EXPECT_EQ(smtp.messages()[0]["subject"].toString(), "Quorvane数据备份_验证邮件");
    EXPECT_EQ(verify(dialog.verifyFtpButton), "验证成功！");
    EXPECT_TRUE(QFile::exists(ftp.root() + "/u_DataBackup/16.1/公司/" + FtpVerificationFileName));
    EXPECT_EQ(verify(dialog.verifyCloudButton), "验证成功！");
    // The folder typed in the box lies below the application's own folder on the drive: 备份 becomes
    // /apps/Quorvane助理/备份.
    EXPECT_TRUE(
        QFile::exists(drive.driveFile("/apps/Quorvane助理/备份/" + CloudVerificationFileName)));

    // The same buttons against a wrong password, a closed port, a refused folder and a spent
    // authorisation code.
    dialog.mailPasswordEdit->setText("wrong");
    EXPECT_TRUE(verify(dialog.verifyMailButton).startsWith("验证失败！详细信息："));
    dialog.mailPasswordEdit->setText("secret");
    dialog.mailPortEdit->setText(QString::number(ClosedLocalPort()));
    EXPECT_TRUE(verify(dialog.verifyMailButton).startsWith("验证失败！详细信息："));
    dialog.ftpPasswordEdit->setText("wrong");
    EXPECT_TRUE(verify(dialog.verifyFtpButton).startsWith("验证失败！详细信息："));
    dialog.ftpPasswordEdit->setText("secret");
    LocalFtpServer::Options noFolders;
    // Compared with the "elr" of a later test this adds w: files may be written, but the folder
    // the upload needs cannot be made.
    noFolders.perm = "elrw";
    LocalFtpServer refusing(noFolders);
    dialog.ftpPortEdit->setText(QString::number(refusing.port()));
    const QString refused = verify(dialog.verifyFtpButton);
    EXPECT_TRUE(refused.startsWith("验证失败！详细信息：")) << refused.toStdString();
    // The box still holds the code that the first press exchanged, and each press exchanges what
    // the box holds.
    EXPECT_EQ(verify(dialog.verifyCloudButton),
              "获取Token失败！详细信息：invalid_grant[authorization code is invalid or expired]");
    // Still the one message of the first press: neither failed mail check delivered anything.
    EXPECT_EQ(smtp.messages().size(), 1);
    // Nothing was saved to config.ini.
    EXPECT_EQ(IniFile(folder.file("config.ini")).readString("Ftp_Cfg", "F_host"), QString());
}

// The verify buttons check before they ask, and ask before anything goes out.
class ChannelVerificationTest : public DeliveryChannelsTest
{
  protected:
    void SetUp() override
    {
        DeliveryChannelsTest::SetUp();
        dialog.show();
    }
    // Call it at the end of a test that must stay silent. An empty FTP command list means that not
    // even a login was tried. The three settings are joined so that one comparison covers them:
    // the sum is empty only if each is.
    void expectNothingWentOut()
    {
        EXPECT_TRUE(smtp.messages().isEmpty());
        EXPECT_TRUE(ftp.commands().isEmpty()) << ftp.commands().join('|').toStdString();
        EXPECT_TRUE(drive.requests().isEmpty());
        const BackupSettings s = TheDataModule->backupSettings();
        EXPECT_EQ(s.MailHost + s.FtpHost + s.CloudAuthCode, QString());
    }
    // Built with the fixture, so before SetUp writes config.ini; the tests rely on fillBoxes and
    // not on what the dialog found when it was made.
    BackupSettingsDialog dialog;
};

// The port is put right first and the boxes are checked afterwards, so the corrected port stays in
// its box even though the press is refused. The check ends at the first empty box, shows one
// message and moves the focus to that box.
TEST_F(ChannelVerificationTest, ChannelVerificationRefusesAnEmptyBoxAfterPuttingThePortRight)
{
    struct Case {
        QPushButton *button;
        QList<QLineEdit *> emptied;
        // Null for the cloud drive, which has no port box.
        QLineEdit *port;
        QString portText, correctedPort;
        QString message;
        QLineEdit *focused;
    };
    const BackupSettingsDialog &d = dialog;
    // For mail "0", "" and "-3" become 25, and "0080" becomes 80; for FTP "abc", "0" and also "1"
    // become 21. The second row empties host and user together to show that only the host is
    // reported.
    const Case cases[] = {
        {d.verifyMailButton,
         {d.mailHostEdit},
         d.mailPortEdit,
         "0",
         "25",
         "邮件服务器不能为空，请重新输入！",
         d.mailHostEdit},
        {d.verifyMailButton,
         {d.mailHostEdit, d.mailUserEdit},
         d.mailPortEdit,
         "",
         "25",
         "邮件服务器不能为空，请重新输入！",
         d.mailHostEdit},
        {d.verifyMailButton,
         {d.mailPasswordEdit},
         d.mailPortEdit,
         "0080",
         "80",
         "授权码/密码不能为空，请重新输入！",
         d.mailPasswordEdit},
        {d.verifyMailButton,
         {d.mailRecipientEdit},
         d.mailPortEdit,
         "-3",
         "25",
         "收件邮箱不能为空，请重新输入！",
         d.mailRecipientEdit},
        {d.verifyFtpButton,
         {d.ftpHostEdit},
         d.ftpPortEdit,
         "abc",
         "21",
         "ftp服务器不能为空，请重新输入！",
         d.ftpHostEdit},
        {d.verifyFtpButton,
         {d.ftpUserEdit},
         d.ftpPortEdit,
         "1",
         "21",
         "用户名不能为空，请重新输入！",
         d.ftpUserEdit},
        {d.verifyFtpButton,
         {d.ftpPasswordEdit},
         d.ftpPortEdit,
         "70000",
         "70000",
         "密码不能为空，请重新输入！",
         d.ftpPasswordEdit},
        {d.verifyFtpButton,
         {d.ftpFolderEdit},
         d.ftpPortEdit,
         "0",
         "21",
         "ftp存放目录不能为空，请重新输入！",
         d.ftpFolderEdit},
        {d.verifyCloudButton,
         {d.cloudCodeEdit},
         nullptr,
         "",
         "",
         "授权码不能为空，请重新输入！",
         d.cloudCodeEdit},
        {d.verifyCloudButton,
         {d.cloudFolderEdit},
         nullptr,
         "",
         "",
         "百度网盘存放目录不能为空，请重新输入！",
         d.cloudFolderEdit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Refills the boxes the previous row emptied.
        fillBoxes(dialog);
        for (QLineEdit *box : c.emptied)
            box->clear();
        if (c.port)
            c.port->setText(c.portText);
        // Moves the focus away from the boxes. The first two rows both expect it on the mail host,
        // and without this the second would pass on the focus left by the first.
        dialog.verifyMailButton->setFocus();
        boxes.texts.clear();
        boxes.captions.clear();
        verify(c.button);
        // The whole list is compared: the refusal must be the only box, with no question before
        // it.
        EXPECT_EQ(boxes.texts, QStringList({c.message}));
        EXPECT_EQ(boxes.captions, QStringList({"提示"}));
        EXPECT_EQ(dialog.focusWidget(), c.focused);
        if (c.port)
            EXPECT_EQ(c.port->text(), c.correctedPort);
    }
    expectNothingWentOut();
}

// Answered no, nothing runs: only the port box keeps the form the rule gave it. A box of blanks
// counts as filled.
TEST_F(ChannelVerificationTest, ChannelVerificationAsksFirstAndNoStartsNothing)
{
    boxes.answerWith(QMessageBox::No);
    const struct {
        QPushButton *button;
        QLineEdit *port;
        QString question;
    } channels[] = {
        {dialog.verifyMailButton, dialog.mailPortEdit, "是否确定验证发件邮箱？"},
        {dialog.verifyFtpButton, dialog.ftpPortEdit, "是否确定验证ftp服务器？"},
        {dialog.verifyCloudButton, nullptr, "是否确定验证百度网盘？"},
    };
    for (const auto &c : channels) {
        SCOPED_TRACE(c.question.toStdString());
        fillBoxes(dialog);
        dialog.mailHostEdit->setText("  ");
        dialog.ftpHostEdit->setText("  ");
        if (c.port)
            c.port->setText("0");
        boxes.texts.clear();
        boxes.captions.clear();
        verify(c.button);
        // One box only: after a no there is no result to show.
        EXPECT_EQ(boxes.texts, QStringList({c.question}));
        EXPECT_EQ(boxes.captions, QStringList({"询问"}));
        if (c.port)
            EXPECT_NE(c.port->text(), "0");
    }
    expectNothingWentOut();
}

// Yes runs the channel; its answer is shown as the server gave it.
TEST_F(ChannelVerificationTest, ChannelVerificationShowsTheServersAnswerAsItStands)
{
    fillBoxes(dialog);
    drive.setFaults({{"token", QJsonObject{{"body", "<html>oops</html>"}}}});
    // The body is not JSON, so it is appended whole to the failure text, and its tags reach the
    // box as plain characters.
    EXPECT_EQ(verify(dialog.verifyCloudButton), "获取Token失败！详细信息：<html>oops</html>");
    EXPECT_EQ(boxes.texts.first(), "是否确定验证百度网盘？");
    // The question comes first and the result second, each under its own caption.
    EXPECT_EQ(boxes.captions, QStringList({"询问", "提示"}));
}

TEST_F(DeliveryChannelsTest, AManualBackupIsDeliveredByAllThreeChannels)
{
    CloudDriveContext token;
    token.settings.CloudAuthCode = LocalCloudDrive::code();
    changeSettings([&](BackupSettings &s) {
        s.MailDelivery = s.FtpDelivery = s.CloudDelivery = 1;
        s.MailHost = s.FtpHost = "127.0.0.1";
        s.MailPort = smtp.port();
        s.MailUserName = "backup@example.com";
        s.MailPassword = s.FtpPassword = "secret";
        s.MailRecipient = "a@example.com";
        s.FtpPort = ftp.port();
        s.FtpUserName = "backup";
        s.FtpFolder = "backup";
        s.CloudAuthCode = LocalCloudDrive::code();
    });
    const QString archive = folder.file("手动/16.1_管理员_手动备份.zip");
    QDir().mkpath(QFileInfo(archive).path());
    EXPECT_EQ(RunManualBackup(archive, QDateTime::currentDateTime(), OperatorName), "备份成功！");
    const QByteArray bytes = ReadTestFile(archive);
    // Stops here if the archive could not be read, since empty bytes could match a missing copy in
    // the comparisons below.
    ASSERT_FALSE(bytes.isEmpty());

    // Read straight after RunManualBackup with no wait for threads: the deliveries have to be
    // finished when it returns.
    ASSERT_EQ(smtp.messages().size(), 1) << folder.errorLogText().toStdString();
    // The attachment is the second part of the message, after the part at index 0.
    const QJsonObject attachment = smtp.messages()[0]["parts"].toArray()[1].toObject();
    // The mail names the attachment after the version, while the FTP and cloud copies keep the
    // archive's own file name.
    EXPECT_EQ(attachment["filename"].toString(), VersionText() + ".zip");
    EXPECT_EQ(attachment["sha256"].toString(),
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(ReadTestFile(ftp.root() + "/backup/16.1_管理员_手动备份.zip"), bytes);
    // No cloud folder was set above, so the archive lies directly in the application's folder.
    EXPECT_EQ(ReadTestFile(drive.driveFile("/apps/Quorvane助理/16.1_管理员_手动备份.zip")), bytes);
    // Only the code was given: the delivery exchanged it by itself and the token was kept in the
    // program's settings.
    EXPECT_FALSE(TheDataModule->backupSettings().CloudAccessToken.isEmpty());
    EXPECT_EQ(folder.errorLogText(), QString());
}

// The FTP server's refusals are said in Chinese where a clerk meets them: in the box of
// 验证ftp服务器 and, for a delivery after a backup, in the error log, which keeps the server's own
// reply beside the text.
class FtpRepliesInChineseWindow : public DeliveryChannelsTest
{
};

TEST_F(FtpRepliesInChineseWindow, TheVerifyButtonSaysTheRefusalInChinese)
{
    BackupSettingsDialog dialog;
    dialog.show();
    fillBoxes(dialog);
    dialog.ftpPasswordEdit->setText("wrong");
    EXPECT_EQ(verify(dialog.verifyFtpButton), "验证失败！详细信息：登录被拒绝，请检查用户名和密码");
    dialog.ftpPasswordEdit->setText("secret");
    LocalFtpServer::Options readOnly;
    readOnly.perm = "elr"; // may neither make a folder nor write a file
    LocalFtpServer refusing(readOnly);
    dialog.ftpPortEdit->setText(QString::number(refusing.port()));
    // The password is right again, so this refusal comes after the login, from the folder or file
    // the server will not let the client make.
    EXPECT_EQ(verify(dialog.verifyFtpButton),
              "验证失败！详细信息：ftp服务器拒绝访问：没有权限，或文件夹、文件不存在");
    const QString log = folder.errorLogText();
    // The box shows the Chinese text alone; the log adds the server's reply after a colon, code
    // included.
    EXPECT_TRUE(log.contains("登录被拒绝，请检查用户名和密码：530 Authentication failed."))
        << log.toStdString();
    EXPECT_TRUE(log.contains("没有权限，或文件夹、文件不存在：550 Not enough privileges."))
        << log.toStdString();
}

// A server that closes with 421 at the listing of the remote folder: the box says so, not the
// closed connection the next command would meet.
TEST_F(FtpRepliesInChineseWindow, TheVerifyButtonSaysAServerClosingAfterTheLogin)
{
    BackupSettingsDialog dialog;
    dialog.show();
    fillBoxes(dialog);
    LocalFtpServer::Options options;
    // The first word names the command, and the rest is the reply the server gives to it in place
    // of its own.
    options.replies = {"NLST 421 Service not available, closing control connection."};
    LocalFtpServer closing(options);
    dialog.ftpPortEdit->setText(QString::number(closing.port()));
    EXPECT_EQ(verify(dialog.verifyFtpButton), "验证失败！详细信息：ftp服务器暂停服务，已关闭连接");
}

TEST_F(FtpRepliesInChineseWindow, ADeliveryAfterABackupLogsTheRefusalInChinese)
{
    changeSettings([&](BackupSettings &s) {
        s.FtpDelivery = 1;
        s.FtpHost = "127.0.0.1";
        s.FtpPort = ftp.port();
        s.FtpUserName = "backup";
        s.FtpPassword = "wrong";
        s.FtpFolder = "backup";
    });
    const QString archive = folder.file("手动/16.1_管理员_手动备份.zip");
    QDir().mkpath(QFileInfo(archive).path());
    // The answer speaks for the archive alone: the FTP password is wrong, yet the backup succeeds
    // and the refusal is found only in the log.
    EXPECT_EQ(RunManualBackup(archive, QDateTime::currentDateTime(), OperatorName), "备份成功！");
    EXPECT_TRUE(folder.errorLogText().contains(
        "[S_10008] [0_-1_-1] 登录被拒绝，请检查用户名和密码：530 Authentication failed."))
        << folder.errorLogText().toStdString();
    // The login failed, so the delivery never got as far as making its folder.
    EXPECT_FALSE(QDir(ftp.root()).exists("backup"));
}

} // namespace
