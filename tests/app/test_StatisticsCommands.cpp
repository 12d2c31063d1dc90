// The ribbon's statistics commands open the real windows as tabs of the main window; a second
// click brings the open one back; closing the tab while its first run works is safe.
#include "MainWindowFixture.h"

#include "common/ui/BusyState.h"
#include "statistics/ui/DetailStatisticsWindow.h"
#include "statistics/ui/SummaryStatisticsWindow.h"

TEST_F(MainWindowTest, StatisticsCommandsOpenTheirWindows)
{
    main->show();
    main->RunCommand("detailStatistics");
    main->RunCommand("summaryStatistics");
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(captions(), QStringList({"单据明细统计", "单据汇总统计"}));
    EXPECT_NE(qobject_cast<SummaryStatisticsWindow *>(main->ActiveChildWindow()), nullptr);

    main->RunCommand("detailStatistics");
    auto *detail = qobject_cast<DetailStatisticsWindow *>(main->ActiveChildWindow());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(main->ChildWindows().size(), 2);
    EXPECT_FALSE(IsBusy());
    EXPECT_TRUE(boxes.texts.isEmpty()) << qPrintable(boxes.texts.join('|'));

    // Esc closes the window and its tab.
    QTest::keyClick(detail->grid()->view(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(captions(), QStringList({"单据汇总统计"}));

    // Closed from the main window during its first run.
    main->RunCommand("detailStatistics");
    main->closeAllTabs();
    settle();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    settle();
    EXPECT_TRUE(main->ChildWindows().isEmpty());
    EXPECT_FALSE(IsBusy());
}
