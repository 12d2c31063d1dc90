/*
 * Runs the tool commands of the main window (clock refresh, data maintenance and compaction) with
 * the engines, the clock setter and the time server replaced by local ones. A test installs its
 * replacement, runs the command, waits for the background threads and then reads what was
 * recorded. One record is taken from inside the work, the other whenever a message box opens, and
 * together they show when the busy state and the idle lock change. The replacements are globals,
 * so TearDown puts them back after each test.
 */
#include "LocalServers.h"
#include "MainWindowFixture.h"
#include "WaitBoxes.h"

#include "common/ui/BusyState.h"

#include <QLabel>

#include "app/SntpClient.h"
#include "app/ui/MainTools.h"

namespace
{

// Records, for each message box, whether the busy state and the idle lock were on.
class MainToolsTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SetMessageBoxAnswerer(
            [this](const QString &caption, const QString &text, QMessageBox::StandardButtons) {
                // One call fills all four lists, so entries at the same index describe the same
                // box.
                boxTexts << text;
                boxCaptions << caption;
                busyAtBox << main->IsBusy();
                lockAtBox << main->IdleLockEnabled();
                return QMessageBox::Ok;
            });
        main->show();
        // The lock starts off, so finding it on after a command shows that the command switched it
        // on, and finding it off shows that it was left alone.
        main->SetIdleLockEnabled(false);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        // The engines and the clock setter may hold lambdas that refer to locals of the finished
        // test, so they are dropped here.
        RunDataMaintenanceEngine = nullptr;
        CompactDataFileEngine = nullptr;
        SetSystemClockSetter({});
        TimeServerHost = "ntp.aliyun.com";
        TimeServerPort = 123;
    }
    // The state of the window while the work runs (read on the main thread), and the wait box
    // it shows once the work has outlasted the delay.
    void recordDuringWork()
    {
        // Called by the replaced engine or clock setter on the working thread, so window state is
        // fetched through the main thread. The replacement returns only after the wait text has
        // been read, which keeps the work going until then.
        RunOnMainThread([this] {
            busyDuringWork = main->IsBusy();
            lockDuringWork = main->IdleLockEnabled();
        });
        waitText = WaitTextOnceShown();
    }
    QStringList boxTexts;
    QStringList boxCaptions;
    QList<bool> busyAtBox;
    QList<bool> lockAtBox;
    // Both flags start at the opposite of what the tests expect, so a replacement that was not
    // called cannot pass unnoticed.
    bool busyDuringWork = false;
    bool lockDuringWork = true;
    QString waitText;
};

TEST_F(MainToolsTest, ClockRefreshRunsItsSixSteps)
{
    LocalSntpServer server;
    TimeServerHost = "127.0.0.1";
    TimeServerPort = server.port();
    QList<QDateTime> setTimes;
    SetSystemClockSetter([&](const QDateTime &time) {
        recordDuringWork();
        setTimes << time;
        return true;
    });
    main->RunCommand("refreshClock");
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(setTimes.size(), 1);
    EXPECT_TRUE(busyDuringWork);
    EXPECT_FALSE(lockDuringWork);
    EXPECT_EQ(waitText, "正在刷新，请稍候......");
    EXPECT_EQ(boxTexts, QStringList({"刷新成功！"}));
    EXPECT_EQ(boxCaptions, QStringList({"提示"}));
    // With the checks below this fixes the order at the end: busy state off, then the box, and the
    // idle lock on only after it.
    EXPECT_EQ(busyAtBox, QList<bool>({false}));
    EXPECT_EQ(lockAtBox, QList<bool>({false}));
    EXPECT_TRUE(main->IdleLockEnabled()); // also when it was off before
}

TEST_F(MainToolsTest, ClockRefreshWithoutThePrivilegeFails)
{
    LocalSntpServer server;
    TimeServerHost = "127.0.0.1";
    TimeServerPort = server.port();
    // A setter that returns false is enough for the failure text; no exception is involved. The
    // idle lock must come back on this path too.
    SetSystemClockSetter([](const QDateTime &) { return false; });
    main->RunCommand("refreshClock");
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(boxTexts, QStringList({"刷新失败！"}));
    EXPECT_TRUE(main->IdleLockEnabled());
}

TEST_F(MainToolsTest, MaintenanceCommandsPassTheirModeToTheEngine)
{
    QList<int> modes;
    RunDataMaintenanceEngine = [&](int mode) {
        recordDuringWork();
        modes << mode;
        // The engine's return value is the text of the box, so the two wordings show that it is
        // passed through.
        return mode == 2 ? QStringLiteral("修复成功！") : QStringLiteral("刷新成功！");
    };
    main->RefreshCommandStates();
    OperatorRightsKind = "其他权限"; // no right is tested
    for (const char *command : {"refreshKeys", "refreshInitials", "repairData"}) {
        EXPECT_TRUE(main->CommandAction(command)->isEnabled()) << command;
        main->RunCommand(command);
        ASSERT_TRUE(WaitForBackgroundThreads(10000));
        EXPECT_TRUE(busyDuringWork);
        EXPECT_EQ(waitText, "正在处理，请稍候......");
    }
    EXPECT_EQ(modes, QList<int>({0, 1, 2}));
    EXPECT_EQ(main->MaintenanceMode, 2);
    EXPECT_EQ(boxTexts, QStringList({"刷新成功！", "刷新成功！", "修复成功！"}));
    EXPECT_EQ(busyAtBox, QList<bool>({false, false, false}));
    EXPECT_TRUE(main->IdleLockEnabled());
}

TEST_F(MainToolsTest, AFailingEngineShowsTheFailureText)
{
    // The exception's own text is not shown. The command decides the wording: 修复失败 for the repair,
    // 刷新失败 for the key refresh.
    RunDataMaintenanceEngine = [](int) -> QString { throw std::runtime_error("locked"); };
    main->RunCommand("repairData");
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    main->RunCommand("refreshKeys");
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(boxTexts, QStringList({"修复失败！", "刷新失败！"}));
    EXPECT_FALSE(main->IsBusy());
}

TEST_F(MainToolsTest, CompactionNeedsItsRight)
{
    int compactions = 0;
    CompactDataFileEngine = [&] {
        recordDuringWork();
        ++compactions;
        return QStringLiteral("压缩成功！");
    };
    OperatorRightsKind = "其他权限";
    OperatorRights = "0101403";
    main->RefreshCommandStates();
    EXPECT_TRUE(main->CommandAction("compactData")->isEnabled()); // the click gets the refusal
    main->CommandAction("compactData")->trigger();
    // The refusal is decided in the click itself, before a thread starts, so there is nothing to
    // wait for here.
    EXPECT_EQ(RunningBackgroundThreads(), 0);
    EXPECT_FALSE(main->IsBusy());
    EXPECT_FALSE(main->IdleLockEnabled()); // untouched
    EXPECT_EQ(boxTexts,
              QStringList({"操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员"
                           "工目录->员工资料->数据压缩中添加【新增】权限！"}));
    EXPECT_EQ(compactions, 0);

    // Codes in the list are joined by a dash. 0101403 alone was refused above, so it is 0101503
    // that permits the compaction.
    OperatorRights = "0101403-0101503";
    main->RunCommand("compactData");
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(compactions, 1);
    EXPECT_EQ(waitText, "正在压缩，请稍候......");
    // The refusal from the first half is still at the front of the list, hence last().
    EXPECT_EQ(boxTexts.last(), "压缩成功！");
    EXPECT_TRUE(main->IdleLockEnabled());
}

} // namespace
