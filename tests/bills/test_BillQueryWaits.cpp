// What the clerk waits for in the bill query: quick loads show no wait box, a load that runs on
// shows it after the delay until its rows come, the rows of a long list show before the count
// of all of them, and what the clerk types or clicks meanwhile is kept.

#include "BillQueryFixture.h"
#include "WaitBoxes.h"

#include "HoldGate.h"
#include "common/WaitOverlay.h"
#include "common/ui/HeldInput.h"
#include "grids/ui/DateFilterTree.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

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

// A page that is still being counted stands under no count, never under the list's before it.
class ClerkReadsCountsOfALongList : public BillQueryWaitTest
{
};

TEST_F(ClerkReadsCountsOfALongList, NewRowsStandUnderNoCountUntilTheirsComes)
{
    addTodaysBills(31);
    addBill({40, "BX-OLD", "2025-01-02"});
    openWindow();
    ASSERT_EQ(counters(), QStringList({"总记录：31", "总页数：2", "当前页：1"}));
    HeldPageRead held(HeldPageRead::Part::Count);
    clickNode(0); // 全部
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedCodes().value(0) == "BX-OLD"; }, 10000));
    EXPECT_EQ(counters(), QStringList({"总记录：", "总页数：", "当前页：1"}));
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counters().value(0) == "总记录：32"; }, 10000));
    EXPECT_EQ(counters(), QStringList({"总记录：32", "总页数：2", "当前页：1"}));
}

// What the clerk types and clicks while a page loads, before any wait box: keys go to the focused
// field, a click on another date node replaces the load, the busy cursor shows at once, and the
// commands on the rows being replaced wait for the rows that replace them.
class InputKeptWhileBusyBillQuery : public BillQueryWaitTest
{
  protected:
    void SetUp() override
    {
        BillQueryWaitTest::SetUp();
        // The box, once shown, takes the clicks: it must not come while the test clicks.
        SetWaitBoxDelay(60000);
    }
    void openActiveWindow()
    {
        openWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    static Qt::CursorShape cursorShown()
    {
        const QCursor *cursor = QApplication::overrideCursor();
        return cursor ? cursor->shape() : Qt::ArrowCursor;
    }
};

TEST_F(InputKeptWhileBusyBillQuery, KeysTypedDuringAQueryStayInTheFocusedField)
{
    addTodaysBills(3);
    addBill({10, "QQ-1"});
    openActiveWindow();
    HeldPageRead held(HeldPageRead::Part::Rows);
    window->conditionEdit->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "BX");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // 查询
    ASSERT_TRUE(IsBusy());
    EXPECT_EQ(cursorShown(), Qt::BusyCursor);
    QTest::keyClicks(QApplication::focusWidget(), "QQ");
    EXPECT_EQ(window->conditionEdit->text(), "BXQQ");

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !IsBusy(); }, 10000));
    EXPECT_EQ(listedCodes(), QStringList({"BX0003", "BX0002", "BX0001"})); // the query of "BX"
    EXPECT_EQ(QApplication::focusWidget(), window->conditionEdit) << "the clerk types on";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(listedCodes(), QStringList()) << "no bill number holds BXQQ";
}

// Once the wait box of a query shows, keys typed into the condition box still go there and
// start nothing; a click on the box where 删除 lies waits, and its "X" gives the
// window back its input while the query runs on: the click then reaches 删除, which asks.
TEST_F(InputKeptWhileBusyBillQuery, KeysTypedUnderTheWaitBoxStayInTheFocusedField)
{
    addTodaysBills(3);
    addBill({10, "QQ-1"});
    openActiveWindow();
    tickRows({0});
    SetWaitBoxDelay(0); // the box shows as the query begins
    HeldPageRead held(HeldPageRead::Part::Rows);
    window->conditionEdit->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "BX");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // 查询
    ASSERT_TRUE(WaitBoxShows());
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    QTest::keyClicks(QApplication::focusWidget(), "QQ");
    EXPECT_EQ(window->conditionEdit->text(), "BXQQ");
    EXPECT_EQ(QApplication::focusWidget(), window->conditionEdit);
    // A click where 删除 lies lands on what lies on top there.
    const QPoint deleteAt =
        window->deleteButton->mapTo(window, window->deleteButton->rect().center());
    QWidget *onTop = window->childAt(deleteAt);
    ASSERT_NE(onTop, nullptr);
    QTest::mouseClick(onTop, Qt::LeftButton, {}, onTop->mapFrom(window, deleteAt));
    QApplication::processEvents();
    EXPECT_TRUE(boxes.texts.isEmpty()) << "删除 under the box";
    EXPECT_EQ(QApplication::focusWidget(), window->conditionEdit) << "the click took no focus";

    boxes.answerWith(QMessageBox::No);
    QTest::mouseClick(WaitMessageBox->cancelButton, Qt::LeftButton); // "X"
    EXPECT_FALSE(WaitMessageBox->isVisible());
    EXPECT_TRUE(IsBusy());
    ASSERT_TRUE(QTest::qWaitFor([] { return !IsInputHeld(); }, 10000));
    EXPECT_EQ(boxes.texts, QStringList({"是否确定删除？"})) << "the click reached 删除";
    window->conditionEdit->setFocus(); // the clerk goes back to the condition
    QTest::keyClicks(QApplication::focusWidget(), "1");
    EXPECT_EQ(window->conditionEdit->text(), "BXQQ1");
    EXPECT_EQ(held.reads(), 1) << "the keys started no other query";

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !IsBusy(); }, 10000));
    settle();
    EXPECT_EQ(listedCodes(), QStringList({"BX0003", "BX0002", "BX0001"})); // the query of "BX"
    EXPECT_EQ(QApplication::focusWidget(), window->conditionEdit) << "the clerk types on";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(scalar("select count(*) from ss_sale"), 4);
}

TEST_F(InputKeptWhileBusyBillQuery, AnotherDateNodeClickedDuringALoadReplacesItsRows)
{
    addTodaysBills(2);
    addBill({10, "BX-OLD", "2025-01-02"});
    openActiveWindow();
    HeldPageRead held(HeldPageRead::Part::Rows);
    clickNode(0); // 全部
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    EXPECT_EQ(cursorShown(), Qt::BusyCursor);
    clickNode(1); // 今日, before the rows of 全部 came
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 2; }, 10000));

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !IsBusy(); }, 10000));
    settle();
    EXPECT_EQ(listedCodes(), QStringList({"BX0002", "BX0001"}));
    EXPECT_EQ(counters(), QStringList({"总记录：2", "总页数：1", "当前页：1"}));
    EXPECT_EQ(window->dateTree->currentItem()->text(0), "今日");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// 删除 clicked while the rows are being replaced would act on rows the clerk no longer sees: it
// is kept from them, under the busy cursor, and works once the rows have come.
TEST_F(InputKeptWhileBusyBillQuery, TheCommandsOnTheRowsWaitForTheLoad)
{
    addTodaysBills(2);
    openActiveWindow();
    tickRows({0});
    HeldPageRead held(HeldPageRead::Part::Rows);
    clickNode(1); // 今日 again
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    QTest::mouseClick(window->deleteButton, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_TRUE(IsBusy());
    EXPECT_EQ(HeldInputCount(), 2) << "the click waits";
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !IsBusy() && !IsInputHeld(); }, 10000));
    settle();
    EXPECT_EQ(boxes.texts, QStringList({"是否确定删除？"})) << "删除 works once the rows have come";
    EXPECT_EQ(scalar("select count(*) from ss_sale"), 2) << "no row of the new list is ticked";
    tickRows({0});
    QTest::mouseClick(window->deleteButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(scalar("select count(*) from ss_sale"), 1);
}

} // namespace
