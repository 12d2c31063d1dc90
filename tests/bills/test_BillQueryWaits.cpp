// What the clerk waits for in the bill query: quick loads show no wait box, a load that runs on
// shows it after the delay until its rows come, and the rows of a long list show before the count
// of all of them.

#include "BillQueryFixture.h"
#include "WaitBoxes.h"

#include "HoldGate.h"
#include "common/WaitOverlay.h"
#include "grids/ui/DateFilterTree.h"

#include <QPushButton>

using namespace billquery;

namespace
{

// Holds the page worker's read of the rows or of the count until released.
class HeldPageRead
{
  public:
    enum class Part { Rows, Count };
    explicit HeldPageRead(Part part)
    {
        if (part == Part::Rows)
            BillQueryWindow::ReadPageRows = [this](const GridPageQuery &query) {
                hold();
                return LoadGridPageRows(query);
            };
        else
            BillQueryWindow::CountPageRows = [this](const GridPageQuery &query,
                                                    GridPageResult &page) {
                hold();
                CountGridPage(query, page);
            };
    }
    ~HeldPageRead()
    {
        release();
        WaitForBackgroundThreads(30000);
        BillQueryWindow::ReadPageRows = LoadGridPageRows;
        BillQueryWindow::CountPageRows = CountGridPage;
    }
    HeldPageRead(const HeldPageRead &) = delete;
    HeldPageRead &operator=(const HeldPageRead &) = delete;

    void release() { gate_.open(); }
    // The reads that reached the hold.
    int reads() { return gate_.count(reads_); }

  private:
    void hold() { gate_.pass(reads_); }
    HoldGate gate_;
    int reads_ = 0;
};

// Counts the wait boxes that come on screen.
class WaitBoxWatch : public QObject
{
  public:
    WaitBoxWatch() { qApp->installEventFilter(this); }
    ~WaitBoxWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<WaitBox *>(watched))
            ++shown;
        return false;
    }
};

class BillQueryWaitTest : public BillQueryTest
{
  protected:
    void TearDown() override
    {
        BillQueryTest::TearDown();
        SetWaitBoxDelay(WaitBoxDelayMs);
    }
    // A click on a node of the date tree, as the clerk gives it; nothing waited for.
    void clickNode(int absoluteIndex)
    {
        window->dateTree->selectAbsoluteIndex(absoluteIndex);
        const QRect at = window->dateTree->visualItemRect(window->dateTree->currentItem());
        QTest::mouseClick(window->dateTree->viewport(), Qt::LeftButton, {}, at.center());
    }
    QStringList counters() const
    {
        GridPagingBar *bar = window->billGrid->pagingBar();
        return {bar->recordText(), bar->pageCountText(), bar->currentPageText()};
    }
    bool anyPagerButtonOn() const
    {
        GridPagingBar *bar = window->billGrid->pagingBar();
        for (QPushButton *b : {bar->firstButton(), bar->previousButton(), bar->nextButton(),
                               bar->lastButton(), bar->allButton()})
            if (b->isEnabled())
                return true;
        return false;
    }
};

// Opening, the date nodes and the pager all end long before the delay: no wait box comes on
// screen, however briefly.
TEST_F(BillQueryWaitTest, QuickLoadsShowNoWaitBox)
{
    SetWaitBoxDelay(60000); // longer than any of these loads takes on the slowest machine
    addTodaysBills(31);
    addBill({40, "BX-OLD", "2025-01-02"});
    WaitBoxWatch watch;
    openWindow();
    EXPECT_EQ(bills()->recordCount(), 30);
    clickNode(0); // 全部
    settle();
    EXPECT_EQ(listedCodes().value(0), "BX-OLD");
    QTest::mouseClick(window->billGrid->pagingBar()->nextButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(listedCodes(), QStringList({"BX0002", "BX0001"}));
    EXPECT_FALSE(IsBusy());
    EXPECT_EQ(watch.shown, 0);
    EXPECT_TRUE(window->findChildren<WaitBox *>().isEmpty());
}

// A page that is still being read when the delay has passed shows the wait box over the window;
// the box goes when the rows come.
TEST_F(BillQueryWaitTest, ALoadThatRunsOnShowsTheBoxAfterTheDelayUntilItsRowsCome)
{
    addTodaysBills(3);
    addBill({10, "BX-OLD", "2025-01-02"});
    openWindow();
    HeldPageRead held(HeldPageRead::Part::Rows);
    clickNode(0);
    EXPECT_TRUE(IsBusy());
    EXPECT_FALSE(WaitMessageBox); // not before the delay
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    ASSERT_TRUE(WaitBoxShows());
    EXPECT_EQ(WaitMessageBox->messageLabel->text(), WaitTextLoading);
    EXPECT_EQ(WaitCover->geometry(), window->rect());

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !IsBusy(); }, 10000));
    EXPECT_FALSE(WaitMessageBox);
    EXPECT_TRUE(window->findChildren<WaitBox *>().isEmpty());
    EXPECT_EQ(listedCodes(), QStringList({"BX-OLD", "BX0003", "BX0002", "BX0001"}));
}

// 全部 over more bills than a page: the first page shows, and the window takes the clerk's
// clicks, while every bill is still counted; the pager's counters and buttons follow the count.
TEST_F(BillQueryWaitTest, TheFirstPageShowsBeforeTheCountOfEveryBill)
{
    addTodaysBills(31);
    addBill({40, "BX-OLD", "2025-01-02"});
    openWindow();
    ASSERT_EQ(counters(), QStringList({"总记录：31", "总页数：2", "当前页：1"}));
    HeldPageRead held(HeldPageRead::Part::Count);
    clickNode(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !IsBusy() && bills()->recordCount() == 30; }, 10000));
    EXPECT_EQ(listedCodes().value(0), "BX-OLD");
    EXPECT_FALSE(anyPagerButtonOn()); // no page to go to is known yet
    EXPECT_EQ(window->focusedSaleId(), 40);

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counters().value(0) == "总记录：32"; }, 10000));
    EXPECT_EQ(counters(), QStringList({"总记录：32", "总页数：2", "当前页：1"}));
    GridPagingBar *bar = window->billGrid->pagingBar();
    EXPECT_TRUE(bar->nextButton()->isEnabled());
    EXPECT_TRUE(bar->lastButton()->isEnabled());
    EXPECT_FALSE(bar->firstButton()->isEnabled());
    QTest::mouseClick(bar->lastButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(listedCodes(), QStringList({"BX0002", "BX0001"}));
    EXPECT_EQ(counters(), QStringList({"总记录：32", "总页数：2", "当前页：2"}));
}

// A count overtaken by a newer load is dropped: the counters are those of the newer list.
TEST_F(BillQueryWaitTest, ACountOvertakenByAnotherNodeIsDropped)
{
    addTodaysBills(31);
    addBill({40, "BX-OLD", "2025-01-02"});
    openWindow();
    {
        HeldPageRead held(HeldPageRead::Part::Count);
        clickNode(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !IsBusy(); }, 10000));
        BillQueryWindow::CountPageRows = CountGridPage; // the next load counts at once
        clickNode(1);                                   // 今日
        ASSERT_TRUE(QTest::qWaitFor([&] { return counters().value(0) == "总记录：31"; }, 10000));
    } // the count of every bill ends now
    settle();
    EXPECT_EQ(listedCodes().value(0), "BX0031");
    EXPECT_EQ(counters(), QStringList({"总记录：31", "总页数：2", "当前页：1"}));
}

} // namespace
