/*
 * Tests the idle lock and the change of operator in the main window. Time is a fixed clock that
 * each test moves by hand, and the tick is called directly, so nothing waits for real minutes. A
 * hook takes the place of the login form: it notes the mode asked for (3 for the lock, 2 for a
 * change of operator) and returns a scripted answer. The tests then read what followed from
 * counters for start-up runs and terminations and from the recorded message boxes. The last test
 * goes through the real login form instead.
 */
#include "MainWindowFixture.h"

#include "app/IdleLock.h"
#include "app/ui/LoginForm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace
{

const QDateTime T0(QDate(2026, 3, 15), QTime(9, 0));

TEST(IdleLockRuleTest, LocksAfterTheOperatorsIdleMinutes)
{
    struct Case {
        int minutes;
        int idleSeconds;
        bool due;
    };
    // The limit itself counts as due: 5 minutes are 300 s, so 299 is not due and 300 is. Zero or
    // negative minutes never lock, and neither does a clock that was set back (-3600).
    const Case cases[] = {
        {0, 100000, false}, {-1, 100000, false}, {5, 299, false}, {5, 300, true},
        {5, 310, true},     {1, 59, false},      {1, 60, true},   {5, -3600, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 min, %2 s").arg(c.minutes).arg(c.idleSeconds).toStdString());
        EXPECT_EQ(IdleLockDue(c.minutes, T0, T0.addSecs(c.idleSeconds)), c.due);
    }
    // Part seconds are dropped: 299.999 s counts as 299, so a 5 minute limit is not reached early
    // by rounding.
    EXPECT_EQ(IdleSeconds(T0, T0.addMSecs(299999)), 299);
}

class IdleLockTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        MainHooks.showLogin = [this](MainWindow &m, int mode) {
            loginModes << mode;
            // Sampled while the form would be on the screen, which a check after the call could
            // not show.
            lockWasRunning << m.IdleLockEnabled();
            return nextLogins.isEmpty() ? true : nextLogins.takeFirst();
        };
        // The clock is set before the touch, so that idle time counts from T0.
        SetFixedNow(T0);
        main->InputRecorder()->touch();
        main->SetIdleLockEnabled(true);
    }
    // The seconds count from T0, not from the previous call.
    void tickAt(int seconds)
    {
        SetFixedNow(T0.addSecs(seconds));
        main->idleLockTick();
    }
    QList<int> loginModes;
    QList<bool> lockWasRunning;
    // Answers are used up from the front; once none are left, each login succeeds.
    QList<bool> nextLogins;
};

TEST_F(IdleLockTest, TheTimerTicksEveryTenSeconds)
{
    EXPECT_EQ(main->idleLockTimer()->interval(), 10000);
    // A second window is needed because SetUp() has already enabled the lock on main.
    MainWindow fresh;
    EXPECT_FALSE(fresh.IdleLockEnabled()); // until the start-up run arms it
}

TEST_F(IdleLockTest, NeverLocksWithoutIdleMinutes)
{
    OperatorIdleMinutes = 0;
    tickAt(24 * 3600);
    EXPECT_TRUE(loginModes.isEmpty());
    EXPECT_TRUE(main->IdleLockEnabled());
}

TEST_F(IdleLockTest, LocksAtTheFirstTickPastTheIdleTime)
{
    OperatorIdleMinutes = 5;
    tickAt(290);
    tickAt(299);
    EXPECT_TRUE(loginModes.isEmpty());
    tickAt(305);
    EXPECT_EQ(loginModes, QList<int>({3}));
    // The lock is off while its form is up, so a further tick cannot ask for a second one.
    EXPECT_EQ(lockWasRunning, QList<bool>({false}));
    EXPECT_EQ(main->ReLogin, 1);
    EXPECT_EQ(startupRuns, 1);
    // the run re-arms the timer; the idle time starts afresh after the login
    main->SetIdleLockEnabled(true);
    // 310 s after T0 is past the limit of 300, but only 5 s after the login at 305.
    tickAt(310);
    EXPECT_EQ(loginModes.size(), 1);
}

TEST_F(IdleLockTest, InputOfTheOperatorPostponesTheLock)
{
    OperatorIdleMinutes = 1;
    main->show();
    auto *edit = new QLineEdit;
    main->AddChildTab(edit);
    SetFixedNow(T0.addSecs(50));
    QTest::keyClick(edit, Qt::Key_A);
    // 100 s after T0 but 50 s after the key press, under the limit of 60.
    tickAt(100);
    EXPECT_TRUE(loginModes.isEmpty());
    SetFixedNow(T0.addSecs(105));
    QTest::mouseMove(edit, QPoint(5, 5));
    QTest::mouseClick(edit, Qt::LeftButton);
    // Counted from the mouse input at 105: 164 makes 59 s idle, 165 makes 60 and locks.
    tickAt(164);
    EXPECT_TRUE(loginModes.isEmpty());
    tickAt(165);
    EXPECT_EQ(loginModes, QList<int>({3}));
}

TEST_F(IdleLockTest, TheLockEndsInALoginOrTheExit)
{
    // a lock form left without the password, whichever way, ends the program
    nextLogins = {false};
    main->lockScreen();
    EXPECT_EQ(loginModes, QList<int>({3}));
    // The exit works on a background thread, so the counters are read only after it has finished.
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_TRUE(main->ExitStarted());
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(startupRuns, 0);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(IdleLockTest, TheLockFormsExitButtonRunsTheExitOnce)
{
    // the lock form's exit button: the exit thread, without a second question
    MainHooks.showLogin = [this](MainWindow &m, int mode) {
        loginModes << mode;
        // The hook both starts the exit and returns false, which by itself ends the program too;
        // the single termination below shows that the two do not add up.
        m.StartExitWorker();
        return false;
    };
    main->lockScreen();
    EXPECT_EQ(loginModes, QList<int>({3}));
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(startupRuns, 0);
}

TEST_F(IdleLockTest, ChangeOfOperatorNeedsAtMostOneChildWindow)
{
    giveChild("billQuery", "单据查询");
    // With the navigation window this makes two child windows, so the change is refused before any
    // login is asked for.
    main->OpenNavigationWindow();
    main->RunCommand("billQuery");
    main->RunCommand("changeOperator");
    EXPECT_EQ(boxes.texts, QStringList({"请先关闭除【导航窗口】外的所有子窗口！"}));
    EXPECT_TRUE(loginModes.isEmpty());
    EXPECT_TRUE(main->IdleLockEnabled());

    // The last child is the query window, opened after the navigation window, which may stay.
    main->ChildWindows().last()->close();
    settle();
    main->RunCommand("changeOperator");
    EXPECT_EQ(loginModes, QList<int>({2}));
    EXPECT_EQ(lockWasRunning, QList<bool>({false}));
    EXPECT_EQ(main->ReLogin, 1);
    EXPECT_EQ(startupRuns, 1);
    EXPECT_EQ(captions(), QStringList({"导航窗口"}));
}

TEST_F(IdleLockTest, AnAbandonedChangeKeepsTheOperatorAndTheLock)
{
    OperatorRightsKind = "其他权限";
    // In mode 2 a refused login leaves the program running with the same operator, unlike in mode
    // 3.
    nextLogins = {false};
    main->RunCommand("changeOperator");
    EXPECT_EQ(loginModes, QList<int>({2}));
    EXPECT_EQ(main->ReLogin, 0);
    EXPECT_EQ(startupRuns, 0);
    EXPECT_TRUE(main->IdleLockEnabled());
}

TEST_F(IdleLockTest, ANewOperatorGetsTheirOwnCommands)
{
    giveChild("billQuery", "单据查询");
    main->RefreshCommandStates();
    EXPECT_TRUE(main->CommandAction("billQuery")->isEnabled());
    // Sets the operator's globals as a login would, with rights that do not cover billQuery.
    MainHooks.showLogin = [](MainWindow &, int) {
        OperatorName = "李四";
        OperatorRightsKind = "其他权限";
        OperatorRights = "0101002";
        return true;
    };
    main->RunCommand("changeOperator");
    main->RunCommand("billQuery");
    EXPECT_EQ(boxes.texts, QStringList({main->Command("billQuery")->refusal}));
    EXPECT_TRUE(main->ChildWindows().isEmpty());
}

// The lock over the real login form: the locked operator's password, or the form's exit.
TEST_F(MainWindowTest, TheLockUsesTheLoginForm)
{
    OperatorStaffId = 1; // the administrator of the data file, without a password
    QStringList modes;
    SetModalDialogHandler([&](QDialog *dialog) {
        auto *login = qobject_cast<LoginForm *>(dialog);
        EXPECT_TRUE(login);
        modes << QString::number(login->LoginMode);
        login->show();
        QTest::mouseClick(login->loginButton, Qt::LeftButton);
        // The login is answered by a worker, so the result is read only once the form has closed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !login->isVisible(); }, 10000));
        return login->result();
    });
    main->lockScreen();
    EXPECT_EQ(modes, QStringList({"3"}));
    EXPECT_EQ(main->ReLogin, 1);
    EXPECT_EQ(startupRuns, 1);

    SetModalDialogHandler([&](QDialog *dialog) {
        auto *login = static_cast<LoginForm *>(dialog);
        login->show();
        QTest::mouseClick(login->exitButton, Qt::LeftButton); // 退出, answered yes
        return login->result();
    });
    main->lockScreen();
    // Removed before the ASSERT below, which can leave the test early, so the handler does not
    // stay behind for later tests.
    SetModalDialogHandler({});
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_TRUE(main->ExitStarted());
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(boxes.texts, QStringList({"是否确定退出系统？"})); // the form's question only
    EXPECT_EQ(startupRuns, 1);
}

} // namespace
