// The bill query window over a real data file on a fixed clock: the first load, paging, the
// date tree, the field chooser, the lines of the focused bill, and the refresh of one row.

#include "BillQueryFixture.h"

#include "grids/DateTreeFilter.h"
#include "grids/ui/DateFilterTree.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

using namespace billquery;

namespace
{

// Works the bill query window through its own widgets, with mouse clicks and keys, and compares
// the lists, the pager and the loaded tables with what the stored bills should give. Tests store
// their bills before the window opens, because opening already runs the first query. Loads finish
// later than the action that starts them, so a test calls settle() between acting and checking,
// except where it looks at the state in between. The small helpers turn the pager into plain
// values that one EXPECT_EQ can compare.
struct PagerLook {
    bool first, previous, next, last, all;
    bool operator==(const PagerLook &) const = default;
};

// The values must follow the order of the fields in PagerLook. All five are bool, so the compiler
// would not notice two of them swapped.
PagerLook pagerLook(BillQueryWindow *w)
{
    GridPagingBar *bar = w->billGrid->pagingBar();
    return {bar->firstButton()->isEnabled(), bar->previousButton()->isEnabled(),
            bar->nextButton()->isEnabled(), bar->lastButton()->isEnabled(),
            bar->allButton()->isEnabled()};
}

QStringList counters(BillQueryWindow *w)
{
    GridPagingBar *bar = w->billGrid->pagingBar();
    return {bar->recordText(), bar->pageCountText(), bar->currentPageText()};
}

// Does not wait for what the click starts; a caller that checks the result needs settle() first.
void click(QPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

class BillQueryWindowTest : public BillQueryTest
{
  protected:
    // Selecting the node only moves the current item and starts no query. It gives visualItemRect
    // the place of the node, and the real click there then loads its bills. Index 0 is 全部 and 1 is
    // 今日.
    void clickTreeNode(int absoluteIndex)
    {
        window->dateTree->selectAbsoluteIndex(absoluteIndex);
        QTreeWidgetItem *node = window->dateTree->currentItem();
        const QRect at = window->dateTree->visualItemRect(node);
        QTest::mouseClick(window->dateTree->viewport(), Qt::LeftButton, {}, at.center());
        settle();
    }
    // setCurrentIndex does not emit activated, so choosing the item here starts nothing by itself;
    // the query comes from the button alone.
    void runQuery(int item, const QString &text)
    {
        window->fieldBox->setCurrentIndex(item);
        window->conditionEdit->setText(text);
        click(window->queryButton);
        settle();
    }
};

TEST_F(BillQueryWindowTest, OpensOnTodaysBillsWithTheLinesOfTheFirst)
{
    addBill({1, "BX-TODAY-1"});
    addBill({2, "BX-TODAY-2"});
    addBill({3, "BX-YESTERDAY", "2026-03-17"});
    addLines(2, {"打车费", "住宿费"}, 10);
    addLines(1, {"餐费"}, 20);
    openWindow();
    EXPECT_EQ(window->fieldBox->currentText(), "模糊查询");
    EXPECT_EQ(window->dateTree->currentItem()->text(0), "今日");
    // With no field query yet, the condition is the neutral 1=1 joined to the date term of the
    // node.
    EXPECT_EQ(window->QueryCondition, "1=1 and " + DateTreeTerm("今日", "billdate"));
    EXPECT_EQ(listedCodes(), QStringList({"BX-TODAY-2", "BX-TODAY-1"})); // newest first
    EXPECT_EQ(window->focusedSaleId(), 2);
    EXPECT_EQ(lineNames(), QStringList({"打车费", "住宿费"}));
    EXPECT_FALSE(window->linesLoading());
    EXPECT_FALSE(IsBusy());
    EXPECT_TRUE(window->MasterFieldList.startsWith("saleid,billtype,"));
    EXPECT_TRUE(window->MasterFieldList.split(',').contains("zf_name"));
    EXPECT_TRUE(window->DetailFieldList.startsWith("saleid,saledetailid,"));
    EXPECT_TRUE(window->printButton->isEnabled());
    EXPECT_FALSE(window->attachmentsAction->isEnabled());

    // Row 1 is bill 1, as the newer bill 2 stands first; moving the focus must replace the lines
    // below.
    focusRow(1);
    settle();
    EXPECT_EQ(lineNames(), QStringList({"餐费"}));
}

TEST_F(BillQueryWindowTest, ThirtyOneBillsMakeTwoPagesAndAllShowsEveryBill)
{
    addTodaysBills(31);
    openWindow();
    // A page holds 30 bills, so 31 bills leave one for the second page: BX0001, the oldest.
    EXPECT_EQ(bills()->recordCount(), 30);
    EXPECT_EQ(counters(window), QStringList({"总记录：31", "总页数：2", "当前页：1"}));
    EXPECT_EQ(pagerLook(window), PagerLook({false, false, true, true, true}));

    click(window->billGrid->pagingBar()->nextButton());
    settle();
    EXPECT_EQ(listedCodes(), QStringList({"BX0001"}));
    EXPECT_EQ(counters(window), QStringList({"总记录：31", "总页数：2", "当前页：2"}));
    // On the last page there is nothing further to go to, but the button for all bills stays on
    // while some bills are still off the page.
    EXPECT_EQ(pagerLook(window), PagerLook({true, true, false, false, true}));

    click(window->billGrid->pagingBar()->allButton());
    settle();
    EXPECT_EQ(bills()->recordCount(), 31);
    EXPECT_EQ(counters(window), QStringList({"总记录：31", "总页数：1", "当前页：1"}));
    EXPECT_EQ(pagerLook(window), PagerLook({false, false, false, false, false}));
    window->refreshAction->trigger(); // 刷新 keeps every row
    settle();
    EXPECT_EQ(bills()->recordCount(), 31);

    // BX003 fits only BX0030 and BX0031. Two bills fill less than a page, so no pager button has
    // anything to do.
    runQuery(1, "BX003"); // a new query pages again
    EXPECT_EQ(listedCodes(), QStringList({"BX0031", "BX0030"}));
    EXPECT_EQ(pagerLook(window), PagerLook({false, false, false, false, false}));
}

TEST_F(BillQueryWindowTest, TheTickBoxOfTheHeaderTicksAndClearsEveryBill)
{
    addTodaysBills(3);
    openWindow();
    QHeaderView *header = window->billGrid->view()->header();
    // The tick box lies in section 0, a few pixels from its left edge.
    const QPoint box(header->sectionViewportPosition(0) + 8, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(bills()->checkedRows().size(), 3);
    EXPECT_EQ(bills()->headerCheckState(), Qt::Checked);
    EXPECT_EQ(window->tickedBills().size(), 3);
    // Row numbers count from 1, unlike the row indexes of the model.
    EXPECT_EQ(window->tickedBills().first().rowNumber, 1);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, box);
    EXPECT_TRUE(bills()->checkedRows().isEmpty());
    EXPECT_FALSE(header->grab().isNull()); // the header paints its box
}

// Scrolled to 打印次数, 单据状态 and 作废人, the indicator with its boxes stays at the left edge
// and still ticks.
TEST_F(BillQueryWindowTest, IndicatorColumnStaysInViewScrolledToTheLastColumns)
{
    addTodaysBills(3);
    openWindow();
    GridView *view = window->billGrid->view();
    view->setColumnWidth(1, 2000); // however wide the layout, the grid scrolls right
    // The scroll range follows the new width only after the view has laid itself out again, so the
    // test waits for it before scrolling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->horizontalScrollBar()->maximum() > 0; }, 20000));
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    QHeaderView *header = view->header();
    // The point is fixed at the left edge of the viewport and not taken from the section's
    // position, so it hits the box only if the column did not scroll away.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(8, header->height() / 2));
    EXPECT_EQ(bills()->headerCheckState(), Qt::Checked);
    const QRect second = view->visualRect(bills()->index(1, 0));
    EXPECT_EQ(second.left(), 0);
    // All three bills were ticked from the header, so this click clears the second one and leaves
    // 3 - 1 = 2.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(8, second.center().y()));
    EXPECT_EQ(window->tickedBills().size(), 2);
    // recordOrder turns a place in the list into the row of the loaded table, which is what
    // isChecked takes.
    EXPECT_FALSE(bills()->isChecked(bills()->recordOrder().at(1)));
}

TEST_F(BillQueryWindowTest, AQueryThatFindsNothingEmptiesBothLists)
{
    addBill({1, "BX-1"});
    addLines(1, {"餐费"}, 10);
    openWindow();
    ASSERT_EQ(lineNames(), QStringList({"餐费"}));
    runQuery(1, "nothing");
    EXPECT_EQ(bills()->recordCount(), 0);
    EXPECT_EQ(lines()->recordCount(), 0);
    // An empty result has no pages, yet the current page still reads 1.
    EXPECT_EQ(counters(window), QStringList({"总记录：0", "总页数：0", "当前页：1"}));
    EXPECT_EQ(pagerLook(window), PagerLook({false, false, false, false, false}));
}

TEST_F(BillQueryWindowTest, EveryNodeOfTheDateTreeListsItsBills)
{
    // Today is Wednesday 2026-03-18; weeks run from Sunday.
    const QList<TestBill> stored = {
        {1, "T", "2026-03-18"},   {2, "Y", "2026-03-17"},  {3, "W", "2026-03-15"},
        {4, "LW", "2026-03-10"},  {5, "M", "2026-03-02"},  {6, "LM", "2026-02-20"},
        {7, "J", "2026-01-05"},   {8, "LY", "2025-06-01"}, {9, "V", "2024-01-01", 2},
        {10, "NY", "2027-01-05"},
    };
    for (const TestBill &b : stored)
        addBill(b);
    openWindow();
    // The codes run from the highest id down, not by date: in node 7, J with id 7 comes first
    // although it has the earliest date.
    const struct {
        int node;
        QStringList codes;
    } cases[] = {
        {0, {"NY", "V", "LY", "J", "LM", "M", "LW", "W", "Y", "T"}},
        {1, {"T"}},
        {2, {"Y"}},
        {3, {"W", "Y", "T"}},
        {4, {"LW"}},
        {5, {"M", "LW", "W", "Y", "T"}},
        {6, {"LM"}},
        {7, {"J", "LM", "M", "LW", "W", "Y", "T"}},
        {8, {"LY"}},
        {9, {"V"}},
    };
    for (const auto &c : cases) {
        clickTreeNode(c.node);
        EXPECT_EQ(listedCodes(), c.codes) << c.node;
    }
}

TEST_F(BillQueryWindowTest, EveryFieldOfTheChooserFindsItsBill)
{
    // The two bills differ in every column searched below, so a text that finds the first cannot
    // find the second. The name O'Brien is there to check that a quote in the condition is
    // escaped.
    folder.execData(
        "insert into ss_sale(saleid,billcode,billdate,op_name,zg_name,kj_name,skr_name,ywy_name,"
        "department_name,skfs_name,zfdate,zf_name,m_remark,billstate) values"
        "(1,'BX-TARGET','2025-11-11','开单甲','主管甲','会计甲','出纳甲','O''Brien','部门甲',"
        "'支付甲','2025-12-24 08:00:00','作废甲','备注甲',2),"
        "(2,'BX-OTHER','2026-01-02','开单乙','主管乙','会计乙','出纳乙','报销乙','部门乙',"
        "'支付乙',null,'','备注乙',0)");
    // Both lines of bill 1 hold the text searched last, and the bill must still be listed once;
    // the exists condition checked below gives that, where a plain join would repeat it.
    addLines(1, {"目标项目", "目标项目二"}, 10);
    addLines(2, {"其他项目"}, 20);
    folder.execData("update ss_saledetail set tablecode='TC-TARGET' where saleid=1");
    openWindow();
    // Neither bill is dated on the fixed today, so the node 今日 would hide both.
    clickTreeNode(0);
    // Item 0 finds the bill by its remark, while items 13 and 14 search the lines of the bill
    // instead of its own columns.
    const struct {
        int item;
        const char *text;
    } cases[] = {
        {0, "备注甲"}, {1, "TARGET"},  {2, "2025-11"}, {3, "开单甲"},  {4, "主管甲"},
        {5, "会计甲"}, {6, "出纳甲"},  {7, "O'Brien"}, {8, "部门甲"},  {9, "支付甲"},
        {10, "12-24"}, {11, "作废甲"}, {12, "备注甲"}, {13, "TC-TAR"}, {14, "目标项目"},
    };
    for (const auto &c : cases) {
        runQuery(c.item, QString::fromUtf8(c.text));
        EXPECT_EQ(listedCodes(), QStringList({"BX-TARGET"})) << c.item;
    }
    EXPECT_EQ(window->QueryCondition,
              " exists (select 1 from ss_saledetail x where a.saleid=x.saleid and x.name like "
              "'%目标项目%')");

    // An empty box lists every bill of the node whatever the item; "显示全部" with a text does
    // nothing, without it the list reloads with the node alone.
    runQuery(14, "");
    EXPECT_EQ(listedCodes(), QStringList({"BX-OTHER", "BX-TARGET"}));
    runQuery(7, "O'Brien");
    // The list must stay as the query before left it, with the one bill of O'Brien.
    runQuery(ShowAllBillsItem, "O'Brien");
    EXPECT_EQ(listedCodes(), QStringList({"BX-TARGET"}));
    window->fieldBox->setCurrentIndex(ShowAllBillsItem);
    // Only a user's choice emits activated, so the signal is sent by hand to play the clerk
    // picking the item.
    emit window->fieldBox->activated(ShowAllBillsItem);
    settle();
    EXPECT_EQ(listedCodes(), QStringList({"BX-OTHER", "BX-TARGET"}));
}

TEST_F(BillQueryWindowTest, AFieldQueryKeepsTheNodeAndATreeClickDropsTheQuery)
{
    addBill({1, "BX-A", "2026-03-18", 0, "张三"});
    addBill({2, "BX-B", "2026-03-18", 0, "李四"});
    addBill({3, "BX-C", "2026-03-01", 0, "张三"});
    openWindow();
    // 张三 has two bills, but BX-C is dated 2026-03-01 and the node 今日 leaves it out.
    runQuery(7, "张三");
    EXPECT_EQ(listedCodes(), QStringList({"BX-A"})); // 今日 still applies
    // The same node is clicked again, so the return of BX-B can only come from the dropped field
    // query.
    clickTreeNode(1);
    EXPECT_EQ(listedCodes(), QStringList({"BX-B", "BX-A"}));
}

TEST_F(BillQueryWindowTest, F5ReloadsWithTheNodeSelectedNowAndEscClosesTheWindow)
{
    addBill({1, "BX-TODAY"});
    addBill({2, "BX-OLD", "2025-01-01"});
    openWindow();
    window->dateTree->selectAbsoluteIndex(0); // moved by the keys: no query yet
    EXPECT_EQ(listedCodes(), QStringList({"BX-TODAY"}));
    window->activateWindow();
    // The key goes to the grid, not to the window itself, as it would while the clerk works in the
    // list.
    window->billGrid->view()->setFocus();
    QTest::keyClick(window->billGrid->view(), Qt::Key_F5);
    settle();
    EXPECT_EQ(listedCodes(), QStringList({"BX-OLD", "BX-TODAY"}));
    QTest::keyClick(window->billGrid->view(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(BillQueryWindowTest, TheLinesOfTheBillSelectedLastWin)
{
    // Bill 1's lines take far longer to read than bill 2's, so its answer comes last.
    addBill({1, "BX-BIG"});
    addBill({2, "BX-SMALL"});
    QStringList many;
    for (int i = 0; i < 20000; ++i)
        many << QString("大项目%1").arg(i);
    addLines(1, many, 1000);
    addLines(2, {"小项目"}, 10);
    openWindow();
    // There is no settle() between the two moves, so the second load is asked for before the first
    // has been answered.
    focusRow(1); // bill 1: its load starts
    focusRow(0); // bill 2, at once
    EXPECT_TRUE(window->linesLoading());
    settle();
    // The list must hold this one name and nothing else; lines of bill 1 arriving late may neither
    // replace it nor be added to it.
    EXPECT_EQ(lineNames(), QStringList({"小项目"}));
    EXPECT_FALSE(window->linesLoading());
}

TEST_F(BillQueryWindowTest, ClosingTheWindowWhileLinesLoadTouchesNothing)
{
    addBill({1, "BX-1"});
    QStringList many;
    for (int i = 0; i < 20000; ++i)
        many << QString("项目%1").arg(i);
    addLines(1, many, 1000);
    window = new BillQueryWindow;
    window->show();
    settle();
    // The load is started and the window deleted in the next statement, so the answer finds its
    // window gone. The settle() after it gives a late answer time to arrive, and the busy state
    // must have ended all the same.
    window->StartBillLinesLoad();
    delete window.data();
    settle();
    EXPECT_FALSE(IsBusy());
}

TEST_F(BillQueryWindowTest, ARefreshedBillThatVanishedEmptiesItsRow)
{
    addBill({1, "BX-1"});
    addBill({2, "BX-2"});
    addLines(2, {"餐费"}, 10);
    openWindow();
    // Changed directly in the data file, so the list can learn of it only through the refresh of
    // the focused row.
    folder.execData("update ss_sale set ywy_name='新名字' where saleid=1");
    focusRow(1);
    window->StartBillRowRefresh();
    settle();
    EXPECT_EQ(bills()->table().text(bills()->recordOrder().at(1), "ywy_name"), "新名字");

    // After this refresh the row keeps its place but its values are null, and the lines below it
    // are cleared. Code that walks the list must therefore expect a row without a saleid.
    folder.execData("delete from ss_saledetail where saleid=2; delete from ss_sale where saleid=2");
    focusRow(0);
    window->StartBillRowRefresh();
    settle();
    const int row = bills()->recordOrder().at(0);
    EXPECT_TRUE(bills()->table().value(row, "saleid").isNull());
    EXPECT_TRUE(bills()->table().value(row, "billcode").isNull());
    EXPECT_EQ(lines()->recordCount(), 0);
    EXPECT_EQ(bills()->recordCount(), 2); // the page is not reloaded
}

TEST_F(BillQueryWindowTest, VoidedBillsAreGreyAndStruckThroughAndZeroTotalsGrey)
{
    addBill({1, "BX-VOID", "2026-03-18", 2});
    addBill({2, "BX-ZERO"});
    folder.execData("update ss_sale set totalamt=0 where saleid=2");
    openWindow();
    GridView *view = window->billGrid->view();
    // Asks the delegate for the style it would paint with, so no pixels need comparing. The place
    // in the list is first turned into a row of the loaded table and then into the index the view
    // uses.
    auto cellStyle = [&](int position, const QString &field) {
        const int source = bills()->recordOrder().at(position);
        return view->cellDelegate()->styleFor(
            bills()->indexOfSourceRow(source, bills()->columnOfField(field)), view);
    };
    // Position 1 is BX-VOID, since BX-ZERO has the higher id. The two greys differ, 140 for a
    // voided bill and 128 for a zero total, so the check also tells which rule was applied.
    const QStyleOptionViewItem voided = cellStyle(1, "billcode");
    EXPECT_TRUE(voided.font.strikeOut());
    EXPECT_FALSE(voided.font.bold());
    EXPECT_EQ(voided.palette.color(QPalette::Text), QColor(140, 140, 140));
    const QStyleOptionViewItem zero = cellStyle(0, "totalamt");
    EXPECT_FALSE(zero.font.strikeOut());
    EXPECT_EQ(zero.palette.color(QPalette::Text), QColor(128, 128, 128));
    // A zero total changes the look of its amount only; the bill is valid, so its number is not
    // struck through.
    EXPECT_FALSE(cellStyle(0, "billcode").font.strikeOut());
}

} // namespace
