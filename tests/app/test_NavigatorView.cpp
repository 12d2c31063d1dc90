/*
 * Runs the navigation window inside the main window, with a local server as the update site and
 * seeded bills as its figures. Opening the window starts background work that counts the bills and
 * checks the version, after which the page is written to disk and loaded into the browser. The
 * tests therefore wait for the background threads before they read the window, the file or the
 * log. Clicks are imitated by emitting the browser's signal or by calling RunLink, and the effect
 * is read from the tabs, the message boxes and the recorded commands.
 */
#include "ChildProcess.h"
#include "LocalServers.h"
#include "MainWindowFixture.h"

#include "app/ui/NavigatorView.h"
#include "bills/ui/ClaimBillFrame.h"
#include "bills/ui/ClaimLinesGrid.h"
#include "bills/ui/ClaimWindows.h"
#include "common/Closures.h"
#include "data/Connections.h"
#include "printing/ui/BillPrinting.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextBrowser>

#include <sys/stat.h>

namespace
{

// Prepares the settings, the update site and the bills before the window is opened. A test that
// needs other conditions changes them first and then calls openNavigator.
class WelcomeTest : public MainWindowTest
{
  protected:
    // The base setup must come first, because the main window and the program folder used below
    // belong to it.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        NumberDisplaySettings.point_amt = 2;
        NumberDisplaySettings.comma_amt = 1;
        // Serial 14 against the served version 15 makes the check report a newer version, state 2.
        UpdateSerial = 14;
        UpdateInfoUrl = server.url("/c/clt.ini");
        server.answer(200, R"({"version":15,"title":"2026120101","content":"c"})");
        // Two normal bills and a voided one: today has 1 bill of 12345.6, and the month has 2 with
        // 12445.6. The voided 9 must not appear in either sum.
        folder.execData("insert into ss_sale(saleid,billdate,billstate,totalamt) values "
                        "(1,'2026-03-15',0,12345.6),(2,'2026-03-02',0,100),(3,'2026-03-15',2,9)");
        main->show();
    }
    // Returns once the background work has ended, so the caller sees the finished page. The result
    // is null if the first child window is of another type.
    NavigatorView *openNavigator()
    {
        main->OpenNavigationWindow();
        auto *page = qobject_cast<NavigatorView *>(main->ChildWindows().first());
        EXPECT_TRUE(WaitForBackgroundThreads(20000));
        return page;
    }
    // Reads the page from disk, not from the browser, so the written markup can be checked with
    // its classes. A file that cannot be opened gives an empty string.
    QString pageFile() const
    {
        QFile f(folder.file("Navigator/index.html"));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    LocalHttpServer server;
};

TEST_F(WelcomeTest, ShowsTheFiguresAndTheVersionNotice)
{
    NavigatorView *page = openNavigator();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->windowTitle(), "导航窗口");
    EXPECT_EQ(page->VersionCheckResult, 2);
    EXPECT_FALSE(page->pageIndicator->isVisible());
    const QString file = pageFile();
    EXPECT_TRUE(file.contains("发现新版本"));
    EXPECT_TRUE(file.contains("V16.1(Build2026120101)"));
    EXPECT_TRUE(file.contains("> 12,345</span><span class=\"Warn_Deeppink_S\">.60 </span>"));
    EXPECT_TRUE(file.contains("<span class=\"Warn_Deeppink\"> 1 </span>"));
    EXPECT_TRUE(file.contains("<span class=\"Warn_Red\"> 2 </span>"));
    EXPECT_TRUE(file.contains("> 12,445</span><span class=\"Warn_Red_S\">.60 </span>"));
    EXPECT_EQ(page->pageBrowser->source(),
              QUrl::fromLocalFile(folder.file("Navigator/index.html")));
    EXPECT_TRUE(page->pageBrowser->toPlainText().contains("系统提醒"));
    // In plain text the spans fall away and the integer and decimal parts join into one number.
    EXPECT_TRUE(page->pageBrowser->toPlainText().contains("12,345.60"));
}

TEST_F(WelcomeTest, RefreshReadsFreshFiguresAndVersion)
{
    NavigatorView *page = openNavigator();
    // One more bill today and a failing site mean that both the count and the version state must
    // change on refresh.
    folder.execData("insert into ss_sale(saleid,billdate,billstate,totalamt) values "
                    "(4,'2026-03-15',0,1)");
    server.answer(404, "<html>not found</html>", "text/html");
    emit page->pageBrowser->anchorClicked(QUrl("ShowForm_XTTX"));
    // isVisibleTo asks whether the indicator would show if the page did, so the result does not
    // depend on the page being on screen. It must be on before the wait and off after it.
    EXPECT_TRUE(page->pageIndicator->isVisibleTo(page));
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_FALSE(page->pageIndicator->isVisibleTo(page));
    EXPECT_EQ(page->VersionCheckResult, 0);
    EXPECT_EQ(page->Figures.todayCount, 2);
    EXPECT_TRUE(pageFile().contains("最新版本</span> <span class=\"Warn_Blue_U_S\">未知"));
    EXPECT_TRUE(page->pageBrowser->toPlainText().contains("未知"));
}

TEST_F(WelcomeTest, ServerDownStillBuildsThePage)
{
    // The server takes a port and is destroyed at the end of the block, which leaves an address
    // where nobody answers.
    quint16 closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    UpdateInfoUrl = QString("http://127.0.0.1:%1/c/clt.ini").arg(closedPort);
    NavigatorView *page = openNavigator();
    EXPECT_EQ(page->VersionCheckResult, 0);
    EXPECT_TRUE(pageFile().contains("未知"));
    // Exactly one log entry: the failed check is reported once and not repeated.
    EXPECT_EQ(folder.errorLogText().count("[geturlinfo_10002]"), 1);
}

// The page's style sheet and a picture as pipes (whose open waits for a writer for ever): the
// page is shown all the same, without them, and at once.
TEST_F(WelcomeTest, PipesBesideThePageDoNotHoldTheWindow)
{
    UpdateInfoUrl = QStringLiteral("http://127.0.0.1:1/c/clt.ini"); // the child has no server
    ASSERT_TRUE(QDir().mkpath(folder.file("Navigator/images")));
    for (const char *name : {"Navigator/navigator.css", "Navigator/images/xmml.svg"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(name)).constData(), 0600), 0);
    // The window is opened in a child process with a time limit, so an open that waits on a pipe
    // ends as a failed outcome and does not hang the whole run. Exit code 1 means the page was
    // missing or lacked its text.
    const ChildOutcome outcome = RunInChild(
        [&] {
            // Nothing is painted in the child: the painter's threads stayed with the parent.
            main->hide();
            NavigatorView *page = openNavigator();
            return page && page->pageBrowser->toPlainText().contains("系统提醒") ? 0 : 1;
        },
        {.wallSeconds = 60});
    EXPECT_TRUE(outcome.exited) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.exitCode, 0);
}

TEST_F(WelcomeTest, LinksRunTheCommandsOfTheRibbon)
{
    giveChild("billQuery", "单据查询");
    giveRun("printStyles");
    giveRun("systemSettings");
    NavigatorView *page = openNavigator();
    // The operator starts with a single right. Print styles and system settings are then refused
    // with one message each, while the bill query opens and the further figure links add no second
    // tab. The link to index.html has no visible effect.
    OperatorRightsKind = "其他权限";
    OperatorRights = "0100902";

    for (const char *link :
         {"ShowForm_DJCX", "ShowForm_DYPZ", "ShowForm_XTSZ", "ShowForm_D_BillAmt",
          "ShowForm_D_BillCnt", "ShowForm_M_BillAmt", "ShowForm_M_BillCnt", "index.html"})
        emit page->pageBrowser->anchorClicked(QUrl(QString::fromLatin1(link)));
    EXPECT_EQ(captions(), QStringList({"导航窗口", "单据查询"}));
    EXPECT_TRUE(ranCommands.isEmpty());
    EXPECT_EQ(
        boxes.texts,
        QStringList({"操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员"
                     "工资料->打印配置中添加【浏览】权限！",
                     "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员"
                     "工目录->员工资料中勾选管理员标志！"}));

    // Rights are listed with dashes between them. Adding 0101202 is enough to let the print styles
    // run.
    OperatorRights = "0100902-0101202";
    page->RunLink("ShowForm_DYPZ");
    EXPECT_EQ(ranCommands, QStringList({"printStyles"}));
    // a link with its full address runs the same command
    emit page->pageBrowser->anchorClicked(
        QUrl::fromLocalFile(folder.file("Navigator/ShowForm_DYPZ")));
    EXPECT_EQ(ranCommands.size(), 2);
}

// The ribbon's 费用报销开单 and the page's link open the one new-bill window with its frame.
TEST_F(WelcomeTest, TheRibbonAndThePageOpenTheNewBillWindow)
{
    OperatorName = "管理员";
    NavigatorView *page = openNavigator();
    // The operator's name has just been set, so the command states are worked out again.
    // Triggering a disabled action would do nothing, hence the check that follows.
    main->RefreshCommandStates();
    ASSERT_TRUE(main->CommandAction("newClaim")->isEnabled());
    main->CommandAction("newClaim")->trigger();
    WaitForBackgroundThreads(10000);
    QApplication::processEvents();
    EXPECT_EQ(captions(), QStringList({"导航窗口", "费用报销开单"}));
    auto *window = qobject_cast<NewClaimWindow *>(main->ActiveChildWindow());
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->BillFrame);
    // The new code carries the fixture's date, 15 March 2026, and the number 0001.
    EXPECT_EQ(window->BillFrame->billCodeEdit->text(), "BX-20260315-0001");

    page->RunLink("ShowForm_FYBXKD"); // brings the open window forward
    EXPECT_EQ(captions(), QStringList({"导航窗口", "费用报销开单"}));
    EXPECT_TRUE(boxes.texts.isEmpty());
    window->close();
    WaitForBackgroundThreads(10000);
    // processEvents alone may leave a deferred deletion pending, so it is delivered explicitly
    // before the tabs are compared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(captions(), QStringList({"导航窗口"}));
    // After the close the same link must build a new window, not look for the one that is gone.
    page->RunLink("ShowForm_FYBXKD");
    WaitForBackgroundThreads(10000);
    QApplication::processEvents();
    EXPECT_EQ(captions(), QStringList({"导航窗口", "费用报销开单"}));
}

// 打印单据 after a new bill: the main window's hook prints the saved bill with the chosen style.
TEST_F(WelcomeTest, ANewBillSavedWithThePrintTickIsPrinted)
{
    const QDir program(QStringLiteral(QV_PROGRAM_DIR));
    QDir().mkpath(folder.file("Print"));
    // The sample style is copied in under a name the bill printing looks for, as the saved bill
    // needs a style to print with.
    QFile::copy(program.filePath("Print_bak/Sample_Expense_Y.fr3"),
                folder.file("Print/ss_expense_y1.fr3"));
    const QString pdf = folder.file("printer.pdf");
    // Output goes to a PDF file instead of a printer. The setting is taken back below, so it does
    // not carry over to later tests.
    SetPrinterOutputFile(pdf);
    // The seeded rows also have to go because the query at the end reads printqty without a
    // condition and must meet only the saved bill.
    folder.execData("delete from ss_sale"); // the page's figures are not needed here
    OperatorName = "管理员";
    OperatorStaffId = 1;
    // These operator settings are in place before the window opens, since the frame is expected to
    // come up with its print box already ticked.
    OperatorPrintPreview = false;
    OperatorDefaultPrint = true;
    main->show();
    main->RefreshCommandStates();
    main->RunCommand("newClaim");
    WaitForBackgroundThreads(10000);
    QApplication::processEvents();
    auto *window = qobject_cast<NewClaimWindow *>(main->ActiveChildWindow());
    ASSERT_TRUE(window && window->BillFrame);
    ClaimBillFrame *frame = window->BillFrame;
    ASSERT_TRUE(frame->printCheck->isEnabled());
    ASSERT_TRUE(frame->printCheck->isChecked());
    frame->AddLine();
    // Edits in the view are committed before the row is filled through the table, and post then
    // completes the row so that saving takes it.
    frame->linesView->commitEdits();
    MemTable &lines = frame->lines();
    lines.setValue(0, "name", "打车费");
    lines.setValue(0, "price", 12.5);
    lines.post(0);
    frame->SaveBill();
    WaitForBackgroundThreads(10000);
    QApplication::processEvents();
    SetPrinterOutputFile({});
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    DbConnection conn(DataConnectionDefName);
    // The bill counts one print and the log has one entry for it. The empty line table shows that
    // the frame is ready for the next bill.
    EXPECT_EQ(conn.scalarInt("select printqty from ss_sale"), 1);
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_log where opcontent like '%打印%'"), 1);
    EXPECT_EQ(frame->lines().rowCount(), 0);
}

TEST_F(WelcomeTest, TheVersionLineOpensTheUpdateCommand)
{
    NavigatorView *page = openNavigator();
    // The mode is cleared first, so the 1 found afterwards must have been set by the link.
    UpdateStartMode = 0;
    giveRun("onlineUpdate");
    page->RunLink("ShowForm_CheckNewVer");
    EXPECT_EQ(UpdateStartMode, 1);
    EXPECT_EQ(ranCommands, QStringList({"onlineUpdate"}));
}

TEST_F(WelcomeTest, AFailedFigureQueryShowsThePageWithoutFigures)
{
    folder.execData("drop table ss_saledetail");
    folder.execData("drop table ss_sale");
    NavigatorView *page = openNavigator();
    EXPECT_FALSE(page->Figures.valid);
    EXPECT_FALSE(page->pageIndicator->isVisibleTo(page));
    const QString file = pageFile();
    // Unknown amounts appear as two dashes, and the page is still written with no placeholder left
    // in it.
    EXPECT_TRUE(file.contains("今日报销金额<span class=\"Warn_Deeppink\"> -- </span>"));
    EXPECT_FALSE(file.contains("$xt_"));
}

TEST_F(WelcomeTest, ClosingTheWindowWhileItsWorkerRunsIsSafe)
{
    // The window is deleted straight after construction, while its worker may still be busy. The
    // wait then lets the worker finish, so a late access to the deleted window would happen inside
    // this test.
    auto *page = new NavigatorView(main.get());
    delete page;
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    SUCCEED();
}

} // namespace
