/*
 * Drives the online update window through the main window's command, with a local server in place
 * of the update site. The window checks the version document first, and its main button then
 * downloads the updater, verifies its signature and hands it over as the program ends. Each test
 * sets the server's answers, then passes a step to runUpdate, which calls it inside the modal
 * window after the first check. What must hold after the window has closed, such as files,
 * terminations and opened links, is checked behind that call.
 */
#include "LocalServers.h"
#include "MainWindowFixture.h"
#include "UpdaterKeys.h"

#include "admin/OnlineUpdate.h"
#include "admin/ui/OnlineUpdateDialog.h"
#include "common/ui/MessageBoxes.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

namespace
{

// The version is a quoted string here and a plain number in another test, so both forms must be
// read. The text holds two marker lines, which are to be shown bold, and two links of different
// kinds.
const QByteArray NewerDocument =
    R"({"version":"15","title":"15","content":"增加：\n一项\n修正：\n见 https://example.invalid/a 与 file:///etc/passwd"})";

// The update window from the main window's command, against a local site.
class OnlineUpdateCommandTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The public key is a global, so it is kept and put back in TearDown. Its replacement
        // belongs to the key pair that signs the script below.
        savedKey = UpdaterPublicKey;
        UpdaterPublicKey = keys.publicKey();
        UpdateInfoUrl = server.url("/c/clt.ini");
        UpdaterDownloadUrl = server.url("/c/cltupdate.exe");
        UpdaterFilePath = folder.file("QvnUpgrader");
        marker = folder.file("updater-ran");
        // The downloaded updater is a small shell script that creates a marker file, so the
        // marker's existence proves that it was really started.
        script = ("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8();
        server.answerPath("/c/cltupdate.exe", 200, script);
        server.answerPath("/c/cltupdate.exe.sig", 200, keys.sign(script));
    }
    // The handler and these globals outlive a test, so they are put back for the next one.
    void TearDown() override
    {
        SetModalDialogHandler({});
        MainWindowTest::TearDown();
        UpdaterPublicKey = savedKey;
        UpdaterFilePath.clear();
        ExitConfirmRequired = true;
    }
    // Runs the command; the step gets the shown window once its check has ended.
    void runUpdate(const std::function<void(OnlineUpdateDialog &)> &step)
    {
        // The handler runs inside RunCommand, in place of a modal loop, so the step can work with
        // the window while the command is still waiting for it.
        SetModalDialogHandler([&](QDialog *dialog) {
            auto *update = qobject_cast<OnlineUpdateDialog *>(dialog);
            EXPECT_NE(update, nullptr);
            dialog->show();
            // The label ends with its colon until the check has filled in a version or 未知, so a
            // failed check ends this wait too.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !update->latestVersionLabel->text().endsWith("："); }, 10000));
            step(*update);
            return dialog->result();
        });
        main->RunCommand("onlineUpdate");
    }

    LocalHttpServer server;
    admintest::UpdaterKeys keys;
    QString savedKey, marker;
    QByteArray script;
};

TEST_F(OnlineUpdateCommandTest, NewerVersionIsDownloadedVerifiedAndHandedOverAtExit)
{
    server.answerPath("/c/clt.ini", 200, NewerDocument);
    runUpdate([&](OnlineUpdateDialog &w) {
        EXPECT_EQ(w.versionCheckState(), 2);
        EXPECT_EQ(w.latestVersionLabel->text(), "最新版本：V16.1(Build15)");
        EXPECT_EQ(w.titleLabel->text(), "15升级内容：");
        EXPECT_EQ(w.messageLabel->text(), "    发现新版本，请您及时升级......");
        EXPECT_TRUE(w.mainButton->isEnabled());
        // A cursor reports the format of the character before it, so position 1 reads the first
        // one, 增. This local name hides the fixture's marker path only within the lambda.
        QTextCursor marker(w.contentBox->document());
        marker.setPosition(1);
        EXPECT_EQ(marker.charFormat().fontWeight(), QFont::Bold);
        QTest::mouseClick(w.mainButton, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.handedOver(); }, 10000));
    });
    // The handover is seen in the window first. The worker must then end before the single
    // termination is counted.
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    // The updater runs as a process of its own, so its marker can appear some time after the
    // window is done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 30000));
}

TEST_F(OnlineUpdateCommandTest, CurrentVersionDisablesTheButtonAndLinksOpenOnlyOnTheWeb)
{
    server.answerPath("/c/clt.ini", 200,
                      R"({"version":14,"title":"14","content":"https://example.invalid/x"})");
    runUpdate([&](OnlineUpdateDialog &w) {
        EXPECT_EQ(w.versionCheckState(), 1);
        EXPECT_FALSE(w.mainButton->isEnabled());
        EXPECT_EQ(w.messageLabel->text(), "    当前已经是最新版本！");
        // Both links are emitted directly. Only the web address may reach the opener, and the
        // local file must be ignored.
        emit w.contentBox->anchorClicked(QUrl("https://example.invalid/x"));
        emit w.contentBox->anchorClicked(QUrl("file:///etc/passwd"));
        QTest::mouseClick(w.exitButton, Qt::LeftButton);
    });
    EXPECT_EQ(opened, QStringList{"https://example.invalid/x"});
    EXPECT_EQ(terminations, 0);
}

TEST_F(OnlineUpdateCommandTest, UnreachableSiteOffersAnotherCheck)
{
    UpdateInfoUrl = "http://127.0.0.1:1/c/clt.ini";
    runUpdate([&](OnlineUpdateDialog &w) {
        EXPECT_EQ(w.versionCheckState(), 0);
        EXPECT_EQ(w.latestVersionLabel->text(), "最新版本：未知");
        EXPECT_EQ(w.contentBox->toPlainText(), "未知");
        EXPECT_EQ(w.mainButton->text(), "立即检测(&U)");
        // The site answers again: only the marker lines of the change text are bold.
        server.answerPath("/c/clt.ini", 200, NewerDocument);
        // The address is changed while the window is open, so the second check must read the
        // current setting. In state 0 the main button checks again and does not download.
        UpdateInfoUrl = server.url("/c/clt.ini");
        QTest::mouseClick(w.mainButton, Qt::LeftButton);
        // A failed assertion leaves only this lambda, so the rest of the test still runs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.versionCheckState() == 2; }, 10000));
        const auto weightAt = [&](const QString &text) {
            QTextCursor at(w.contentBox->document());
            // One is added because the cursor gives the format of the character before it, here
            // the first one of the text sought.
            at.setPosition(int(w.contentBox->toPlainText().indexOf(text)) + 1);
            return at.charFormat().fontWeight();
        };
        EXPECT_EQ(weightAt("增加："), QFont::Bold);
        EXPECT_EQ(weightAt("一项"), QFont::Normal);
        EXPECT_EQ(weightAt("修正："), QFont::Bold);
        QTest::mouseClick(w.exitButton, Qt::LeftButton);
    });
    // The button was used only for the check, so no updater may have been saved.
    EXPECT_FALSE(QFile::exists(UpdaterFilePath));
}

// The window stands centred on the main window, or on the screen before the first login ended.
TEST_F(OnlineUpdateCommandTest, WindowIsPlacedOnTheMainWindowOrOnTheScreen)
{
    server.answerPath("/c/clt.ini", 200, NewerDocument);
    const QRect area = main->screen()->availableGeometry();
    main->showNormal();
    // The main window takes half the screen near a corner, which keeps the two centres apart: on a
    // screen 1920 wide starting at 0, its centre is near 490 and the screen's near 960.
    main->setGeometry(area.left() + 10, area.top() + 30, area.width() / 2, area.height() / 2);
    for (const bool firstLogin : {false, true}) {
        FirstLoginPending = firstLogin;
        QPoint centre;
        runUpdate([&](OnlineUpdateDialog &w) {
            centre = w.frameGeometry().center();
            QTest::mouseClick(w.exitButton, Qt::LeftButton);
        });
        const QPoint expected = firstLogin ? area.center() : main->frameGeometry().center();
        // Halving odd sizes can shift a centre by a pixel in each direction, so a total distance
        // of 2 is allowed.
        EXPECT_LE((centre - expected).manhattanLength(), 2) << firstLogin;
    }
    FirstLoginPending = false;
}

// A refused updater: the message is shown, the button offers the download again, nothing is
// kept and the program goes on.
TEST_F(OnlineUpdateCommandTest, BadSignatureIsReportedAndNothingHandedOver)
{
    server.answerPath("/c/clt.ini", 200, NewerDocument);
    // The signature is made with the right key but for other content, so the refusal must come
    // from comparing it with the downloaded bytes.
    server.answerPath("/c/cltupdate.exe.sig", 200, keys.sign("another file"));
    runUpdate([&](OnlineUpdateDialog &w) {
        QTest::mouseClick(w.mainButton, Qt::LeftButton);
        // The message comes first and the button is released afterwards, so both are awaited
        // before the caption is read.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.mainButton->isEnabled(); }, 10000));
        EXPECT_EQ(w.mainButton->text(), "立即升级(&U)");
        QTest::mouseClick(w.exitButton, Qt::LeftButton);
    });
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_TRUE(boxes.texts.last().contains("签名校验失败"));
    EXPECT_FALSE(QFile::exists(UpdaterFilePath));
    EXPECT_EQ(terminations, 0);
}

// 退出 while the transfer runs: the window goes at once, the worker leaves it alone, nothing
// is saved and the program keeps running.
TEST_F(OnlineUpdateCommandTest, ExitDuringTheDownloadCancelsIt)
{
    server.answerPath("/c/clt.ini", 200, NewerDocument);
    runUpdate([&](OnlineUpdateDialog &w) {
        // The endless answer is set only after the check, which still needs the version document.
        // The transfer can then not finish by itself and has to be cancelled.
        server.answerEndlessly("MZ");
        QTest::mouseClick(w.mainButton, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.progressLabel->text().isEmpty(); }, 10000));
        EXPECT_TRUE(w.progressLabel->text().contains("K/s["));
        // Alt+F4 must not close the window during the transfer. The exit button is the way out,
        // and it hides the window at once.
        QKeyEvent altF4(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
        QApplication::sendEvent(&w, &altF4);
        EXPECT_TRUE(w.isVisible());
        QTest::mouseClick(w.exitButton, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
    });
    // The worker outlives the window for a moment. Only when it has ended does the absence of the
    // file prove that nothing was saved.
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_FALSE(QFile::exists(UpdaterFilePath));
    EXPECT_TRUE(ExitConfirmRequired);
    EXPECT_EQ(terminations, 0);
}

} // namespace
