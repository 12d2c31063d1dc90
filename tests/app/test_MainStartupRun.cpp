// A start-up run of the main window over a plain window, and the login form of the main
// window's idle lock and change of operator.

#include "BoxRecorder.h"
#include "ProgramFolder.h"

#include "app/ui/LoginForm.h"
#include "app/ui/MainStartupRun.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

// The closures of a run write into this fixture's steps and texts, so a test that starts a run
// waits for the background threads before it ends.
class MainStartupRunTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetFixedNow(QDateTime(QDate(2024, 2, 10), QTime(9, 0)));
        OperatorName = "管理员";
        OperatorRightsKind = "管理员权限";
        main.show();
    }
    MainStartupRunSteps recordingSteps()
    {
        // Each step only appends its name, so comparing the list checks the order and also shows a
        // step that was left out.
        return {[this] { steps << "navigation"; },
                [this](const StatusBarTexts &t) {
                    steps << "status";
                    texts = t;
                },
                [this] { steps << "idle lock"; }};
    }
    void runAndWait(bool firstRun, MainStartupRunSteps runSteps)
    {
        StartMainStartupRun(&main, firstRun, std::move(runSteps));
        // The busy state is already on when the start returns. A failed ASSERT below leaves only
        // this helper, and the calling test goes on.
        EXPECT_TRUE(IsBusy());
        ASSERT_TRUE(WaitForBackgroundThreads(10000));
        EXPECT_FALSE(IsBusy());
    }

    ProgramFolder folder;
    QWidget main;
    QStringList steps;
    StatusBarTexts texts;
};

TEST_F(MainStartupRunTest, FirstRunLoadsOpensTheNavigationAndFillsTheStatusBar)
{
    folder.execData("update xt_accountset set cfgvalues='25' where cfgkey='pagesize'");
    folder.execData("update xt_accountset set cfgvalues='我的报销' where cfgkey='softname'");
    runAndWait(true, recordingSteps());
    EXPECT_EQ(steps, QStringList({"navigation", "status", "idle lock"}));
    EXPECT_EQ(PageSize, 25);
    EXPECT_EQ(CompanyNameCopy(), "Quorvane费用报销管理软件");
    EXPECT_EQ(DefaultCashier, "管理员");
    EXPECT_EQ(texts.caption, "我的报销");
    // SetUp fixes the clock at 2024-02-10, the first day of a lunar year, so one text checks date,
    // weekday, dragon year and 正月初一.
    EXPECT_EQ(texts.today, "今天是：2024-02-10 星期六 甲辰年(龙) 正月初一");
}

TEST_F(MainStartupRunTest, ReloginRunSkipsDefaultsAndNavigation)
{
    // This differs from the operator's name, which the first run stores as cashier, so a run that
    // set the defaults again would show.
    DefaultCashier = "之前的出纳";
    runAndWait(false, recordingSteps());
    EXPECT_EQ(steps, QStringList({"status", "idle lock"}));
    EXPECT_EQ(DefaultCashier, "之前的出纳");
}

TEST_F(MainStartupRunTest, FailedStepIsLoggedAndTheRestRuns)
{
    folder.execData("drop table xt_userinfo");
    MainStartupRunSteps failing = recordingSteps();
    // The replacement throws instead of recording, so "navigation" is missing from the steps while
    // the two later ones still run. The exception's text must end up in the log behind the step's
    // name.
    failing.openNavigationWindow = [] { throw std::runtime_error("no page"); };
    runAndWait(true, failing);
    EXPECT_EQ(steps, QStringList({"status", "idle lock"}));
    const QString log = folder.errorLogText();
    EXPECT_TRUE(log.contains("[Main_10000] [0_-1_0] 打开导航窗口：no page"));
    EXPECT_TRUE(log.contains("[A_10000]"));
}

TEST_F(MainStartupRunTest, WindowClosedDuringTheRunIsNotTouched)
{
    auto *doomed = new QWidget;
    doomed->show();
    StartMainStartupRun(doomed, true, recordingSteps());
    // The window goes before the run has been waited for, so a step that comes due afterwards must
    // notice this and not be called.
    delete doomed;
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_TRUE(steps.isEmpty());
}

TEST_F(MainStartupRunTest, LockLoginAndItsExit)
{
    OperatorStaffId = 1;
    BoxRecorder boxes;
    int exits = 0;
    SetModalDialogHandler([](QDialog *dialog) {
        auto *login = static_cast<LoginForm *>(dialog);
        login->show();
        QTest::mouseClick(login->exitButton, Qt::LeftButton); // 退出, answered yes
        return login->result();
    });
    EXPECT_FALSE(ShowLoginForm(&main, 3, [&] { ++exits; }));
    EXPECT_EQ(exits, 1);

    SetModalDialogHandler([](QDialog *dialog) {
        auto *login = static_cast<LoginForm *>(dialog);
        login->show();
        QTest::mouseClick(login->loginButton, Qt::LeftButton); // the administrator has no password
        // The login goes on after the click has returned, so the result is read only once the form
        // has hidden itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !login->isVisible(); }, 10000));
        return login->result();
    });
    EXPECT_TRUE(ShowLoginForm(&main, 3, [&] { ++exits; }));
    EXPECT_EQ(exits, 1);
    // The handler is global and would otherwise serve the dialogs of later tests.
    SetModalDialogHandler({});
}

} // namespace
