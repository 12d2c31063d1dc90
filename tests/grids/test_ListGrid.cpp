// A real grid over a real SQLite table: the layout of the grid-configuration file applied,
// formats, colours, ticks, grouping with summaries, footer totals and the paging counters.
#include "DamagedTablePage.h"
#include "GridReading.h"
#include "ProgramFolder.h"
#include "QtPrinters.h"

#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/GridLayout.h"
#include "grids/ui/ListGrid.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

const QString gridName = QStringLiteral("测试单据列表");

void addDefault(int colno, int shown, const QString &caption, const QString &field, int kind,
                int width, const QString &format = {}, int footer = 0, int groupFooter = 0)
{
    DbConnection conn(GridConfigConnectionDefName);
    conn.exec("insert into xt_gridcfg(gridname,m_colno,m_showflag,m_colcaption,d_colcaption,"
              "s_truecolname,d_colproperties,m_colwidth,d_coldisplayformat,d_decimalplaces,"
              "d_footer,d_totalfooterkind,d_groupfooter,d_groupfooterkind)"
              "values(?,?,?,?,?,?,?,?,?,2,?,?,?,?)",
              {gridName, colno, shown, caption, caption, field, kind, width, format, footer ? 1 : 0,
               footer, groupFooter ? 1 : 0, groupFooter});
}

class ListGridTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        OperatorStaffId = 1;
        NumberDisplaySettings = {2, 2, 2, 1, 1, 1};
        folder.execData("create table t_claims(saleid integer primary key, billcode text, "
                        "ywy_name text, billdate text, qty real, amt real, billstate integer, "
                        "memo text)");
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        const QStringList people = {"张三", "李四", "王五"};
        for (int i = 1; i <= 75; ++i)
            conn.exec("insert into t_claims values(?,?,?,?,?,?,?,?)",
                      {i, QString("BX%1").arg(i, 4, 10, QChar('0')), people[i % 3],
                       QString("2026-01-%1").arg(1 + i % 28, 2, 10, QChar('0')), i % 5 - 1.0,
                       i * 1000.5 * (i % 7 == 0 ? -1 : 1), i % 3, QString("备注%1").arg(i)});
        tx.commit();
        addDefault(1, 1, "单号", "billcode", 0, 100);
        addDefault(2, 1, "报销人", "ywy_name", 0, 80);
        addDefault(3, 1, "日期", "billdate", 6, 90);
        addDefault(4, 1, "数量", "qty", 4, 60, "#.##", 5, 5);
        addDefault(5, 1, "金额", "amt", 4, 90, "#.####", 5, 5);
        addDefault(6, 1, "状态", "billstate", 3, 60);
        addDefault(7, 0, "备注", "memo", 0, 120);
        grid.resize(900, 500);
        grid.show();
        tester = std::make_unique<QAbstractItemModelTester>(
            grid.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override { NumberDisplaySettings = {}; }

    // The load of a list window: layout, columns, then one page of rows.
    void load(int page, QStringList groups = {})
    {
        GridLayout layout = LoadGridColumnConfig(gridName);
        GridBuildOptions options;
        options.keyFields = "saleid";
        options.summaries = true;
        options.imageComboItems = true;
        options.ensureBillState = true;
        options.groupFields = groups;
        set = BuildGridColumns(layout.rows, options);
        grid.applyColumns(set);
        showPage(page);
    }
    void showPage(int page)
    {
        grid.showPage(
            LoadGridPage({"t_claims", set.fieldList, "saleid asc", "saleid", "1=1", page}));
    }
    QString cell(int row, const QString &field)
    {
        return grid.model()->index(row, grid.model()->columnOfField(field)).data().toString();
    }

    ProgramFolder folder;
    ListGrid grid;
    GridColumnSet set;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ListGridTest, LayoutAppliedWithHiddenColumnsAndFormats)
{
    load(1);
    EXPECT_EQ(set.fieldList, "saleid,billcode,ywy_name,billdate,qty,amt,billstate");
    GridModel *m = grid.model();
    EXPECT_EQ(m->columnCount(), 7);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "序号");
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "报销人");
    EXPECT_EQ(grid.view()->columnWidth(1), 100);
    EXPECT_EQ(grid.view()->columnWidth(5), 90);
    EXPECT_EQ(m->columnOfField("memo"), -1) << "hidden layout rows never reach the grid";
    EXPECT_EQ(m->rowCount(), 30);
    EXPECT_EQ(cell(0, "billcode"), "BX0001");
    EXPECT_EQ(cell(0, "amt"), "1,000.50");
    EXPECT_EQ(cell(6, "amt"), "-7,003.50");
    EXPECT_EQ(cell(0, "qty"), "0.00");
    EXPECT_EQ(cell(1, "billstate"), "已作废");
    EXPECT_EQ(cell(0, "billstate"), "");
    EXPECT_EQ(cell(0, "billdate"), "2026-01-02");
    EXPECT_EQ(m->index(0, 0).data().toString(), "1");
    EXPECT_EQ(m->index(29, 0).data().toString(), "30");
}

TEST_F(ListGridTest, ValueColoursAndBoldNumbers)
{
    load(1);
    GridModel *m = grid.model();
    auto *d = grid.view()->cellDelegate();
    const QWidget *w = grid.view()->viewport();
    const int amt = m->columnOfField("amt");
    // Amounts: negative red (211, 47, 47), positive the theme's dark text, always bold.
    const QStyleOptionViewItem negative = d->styleFor(m->index(6, amt), w);
    EXPECT_EQ(negative.palette.color(QPalette::Text), QColor(211, 47, 47));
    EXPECT_TRUE(negative.font.bold());
    const QStyleOptionViewItem positive = d->styleFor(m->index(0, amt), w);
    EXPECT_EQ(positive.palette.color(QPalette::Text), QColor(33, 33, 33));
    // A zero quantity keeps the grid's look; the bill state is coloured whatever it is.
    const int qty = m->columnOfField("qty");
    EXPECT_FALSE(d->styleFor(m->index(0, qty), w).font.bold());
    const int state = m->columnOfField("billstate");
    EXPECT_EQ(d->styleFor(m->index(1, state), w).palette.color(QPalette::Text),
              QColor(140, 140, 140));
    EXPECT_FALSE(d->styleFor(m->index(0, 1), w).font.bold()) << "texts keep the grid's font";
    // A grid that greys its zeros uses the one grey, also in a selected row.
    GreyZeros(grid.view());
    const QStyleOptionViewItem zero = d->styleFor(m->index(0, qty), w);
    EXPECT_EQ(zero.palette.color(QPalette::Text), QColor(128, 128, 128));
    EXPECT_EQ(zero.palette.color(QPalette::HighlightedText), QColor(128, 128, 128));
}

// The five buttons as the operator meets them, each load asked for by the grid's own pager.
TEST_F(ListGridTest, PagerButtonsFollowEachLoad)
{
    QVector<PagerAction> clicked;
    QObject::connect(&grid, &ListGrid::pageRequested, [&](PagerAction action) {
        clicked << action;
        grid.pager().request(action);
        showPage(grid.pager().queryPage());
    });
    load(1);
    GridPagingBar *bar = grid.pagingBar();
    auto state = [&] { return PagerState(bar); };
    EXPECT_EQ(state(), "00111 总记录：75 总页数：3 当前页：1");
    QTest::mouseClick(bar->nextButton(), Qt::LeftButton);
    EXPECT_EQ(state(), "11111 总记录：75 总页数：3 当前页：2");
    EXPECT_EQ(cell(0, "billcode"), "BX0031");
    EXPECT_EQ(grid.model()->index(0, 0).data().toString(), "1") << "each page counts from 1";
    QTest::mouseClick(bar->lastButton(), Qt::LeftButton);
    EXPECT_EQ(state(), "11001 总记录：75 总页数：3 当前页：3");
    EXPECT_EQ(grid.model()->rowCount(), 15);
    QTest::mouseClick(bar->previousButton(), Qt::LeftButton);
    EXPECT_EQ(state(), "11111 总记录：75 总页数：3 当前页：2");
    QTest::mouseClick(bar->firstButton(), Qt::LeftButton);
    EXPECT_EQ(state(), "00111 总记录：75 总页数：3 当前页：1");
    QTest::mouseClick(bar->allButton(), Qt::LeftButton);
    EXPECT_EQ(grid.model()->rowCount(), 75);
    EXPECT_EQ(state(), "00000 总记录：75 总页数：1 当前页：1");
    EXPECT_EQ(clicked,
              QVector<PagerAction>({PagerAction::Next, PagerAction::Last, PagerAction::Prior,
                                    PagerAction::First, PagerAction::All}));

    // A list of one page, and 全部 over no rows: nothing to page to, 全部 included.
    for (const char *condition : {"saleid<=30", "1=0"}) {
        grid.pager().restart();
        grid.showPage(LoadGridPage({"t_claims", set.fieldList, "saleid asc", "saleid",
                                    QString::fromLatin1(condition), grid.pager().queryPage()}));
        EXPECT_EQ(state().left(5), "00000") << condition;
        grid.pager().request(PagerAction::All);
        grid.showPage(LoadGridPage({"t_claims", set.fieldList, "saleid asc", "saleid",
                                    QString::fromLatin1(condition), grid.pager().queryPage()}));
        EXPECT_EQ(state().left(5), "00000") << condition;
        EXPECT_EQ(bar->currentPageText(), "当前页：1") << condition;
    }
    EXPECT_EQ(state(), "00000 总记录：0 总页数：0 当前页：1");
}

// A page read before its count, then counted where its rows do not tell the count, gives what
// the page read with its count gives; only a full page and an empty one past the first need the
// count. Shown before the count, a page leaves every pager button off until the count comes.
TEST_F(ListGridTest, APageReadBeforeItsCountEndsAsThePageReadWithIt)
{
    load(1);
    struct Case {
        const char *condition;
        int page;
        bool countedByRows;
    } cases[] = {
        {"1=1", 1, false},
        {"1=1", 2, false},
        {"1=1", 3, true},
        {"1=1", 4, false},
        {"1=1", GridPager::AllRows, true},
        {"1=0", 1, true},
        {"saleid<=30", 1, false},
        {"saleid<=29", 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " page " + std::to_string(c.page));
        const GridPageQuery query{
            "t_claims", set.fieldList, "saleid asc", "saleid", QString::fromLatin1(c.condition),
            c.page};
        GridPageResult early = LoadGridPageRows(query);
        EXPECT_EQ(early.counted, c.countedByRows);
        if (!early.counted)
            CountGridPage(query, early);
        const GridPageResult whole = LoadGridPage(query);
        EXPECT_EQ(early.recordCount, whole.recordCount);
        EXPECT_EQ(early.pageCount, whole.pageCount);
        ASSERT_EQ(early.rows.rowCount(), whole.rows.rowCount());
        for (int r = 0; r < whole.rows.rowCount(); ++r)
            EXPECT_EQ(early.rows.text(r, "billcode"), whole.rows.text(r, "billcode"));
    }

    GridPagingBar *bar = grid.pagingBar();
    grid.pager().restart();
    const GridPageQuery first{"t_claims", set.fieldList, "saleid asc", "saleid", "1=1", 1};
    GridPageResult page = LoadGridPageRows(first);
    grid.showPage(page);
    EXPECT_EQ(grid.model()->rowCount(), 30);
    EXPECT_EQ(PagerState(bar).left(5), "00000");
    CountGridPage(first, page);
    grid.showCount(page);
    EXPECT_EQ(PagerState(bar), "00111 总记录：75 总页数：3 当前页：1");
}

// Rows leaving the list (a deletion) or joining it (an editor) change the counters with them;
// the buttons keep to the pages there are, and after 全部 all stay off.
TEST_F(ListGridTest, CountersFollowTheRowsThatComeAndGo)
{
    load(1);
    GridPagingBar *bar = grid.pagingBar();
    MemTable fewer = grid.model()->table();
    fewer.deleteRow(0);
    fewer.deleteRow(0);
    fewer.acceptChanges();
    grid.model()->setTable(fewer);
    EXPECT_EQ(bar->recordText(), "总记录：73");
    EXPECT_EQ(bar->pageCountText(), "总页数：3");
    EXPECT_FALSE(bar->firstButton()->isEnabled());
    EXPECT_TRUE(bar->nextButton()->isEnabled());

    grid.pager().request(PagerAction::All);
    showPage(grid.pager().queryPage());
    MemTable more = grid.model()->table();
    more.deleteRow(3);
    more.appendRow();
    more.appendRow();
    grid.model()->setTable(more);
    EXPECT_EQ(bar->recordText(), "总记录：76");
    EXPECT_EQ(bar->pageCountText(), "总页数：1");
    EXPECT_EQ(bar->currentPageText(), "当前页：1");
    for (QPushButton *b : {bar->firstButton(), bar->previousButton(), bar->nextButton(),
                           bar->lastButton(), bar->allButton()})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString() << " after 全部";
}

// Enabled pager buttons read blue; disabled ones grey, so they never look clickable.
TEST_F(ListGridTest, PagerButtonsLookDisabled)
{
    load(1);
    GridPagingBar *bar = grid.pagingBar();
    EXPECT_GT(BluePixels(bar->nextButton()), 0);
    EXPECT_EQ(BluePixels(bar->firstButton()), 0);
    EXPECT_EQ(BluePixels(bar->previousButton()), 0);
}

TEST_F(ListGridTest, FooterTotalsAndLabel)
{
    load(GridPager::AllRows);
    ASSERT_TRUE(grid.footer()->isVisible());
    GridModel *m = grid.model();
    EXPECT_EQ(grid.footer()->cellText(1), "合计");
    double amt = 0;
    for (int i = 1; i <= 75; ++i)
        amt += i * 1000.5 * (i % 7 == 0 ? -1 : 1);
    EXPECT_DOUBLE_EQ(m->footerValue(m->columnOfField("amt")).toDouble(), amt);
    EXPECT_EQ(grid.footer()->cellText(m->columnOfField("amt")), "2,081,040.00");
    EXPECT_EQ(grid.footer()->cellText(m->columnOfField("ywy_name")), "");
}

TEST_F(ListGridTest, GroupingWithSummariesAndNumbering)
{
    load(GridPager::AllRows, {"ywy_name"});
    GridModel *m = grid.model();
    ASSERT_EQ(m->rowCount(), 3);
    const QModelIndex first = m->index(0, 0);
    EXPECT_EQ(first.data().toString(), "(1+)");
    EXPECT_TRUE(grid.view()->isExpanded(first));
    EXPECT_TRUE(m->groupRowText(first).startsWith("报销人：张三"));
    // 张三 has the claims i % 3 == 0: 25 rows, then the group footer.
    ASSERT_EQ(m->rowCount(first), 26);
    EXPECT_EQ(m->index(0, 0, first).data().toString(), "1");
    EXPECT_EQ(m->index(24, 0, first).data().toString(), "25");
    const QModelIndex footer = m->index(25, 0, first);
    EXPECT_EQ(m->rowKind(footer), GridModel::RowKind::GroupFooter);
    EXPECT_EQ(m->index(25, 1, first).data().toString(), "小计");
    double qty = 0;
    for (int i = 3; i <= 75; i += 3)
        qty += i % 5 - 1.0;
    EXPECT_EQ(m->index(25, m->columnOfField("qty"), first).data().toString(),
              QString::number(qty, 'f', 2));
    EXPECT_EQ(grid.footer()->cellText(1), "合计");
    // Collapsing a group leaves its records in the model.
    grid.view()->collapse(first);
    EXPECT_EQ(m->recordCount(), 75);
}

TEST_F(ListGridTest, TicksThroughTheIndicatorColumn)
{
    load(1);
    GridModel *m = grid.model();
    m->setRowChecksVisible(true);
    QHeaderView *header = grid.view()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(m->headerCheckState(), Qt::Checked) << "the header tick ticks every row";
    EXPECT_EQ(m->checkedRows().size(), 30);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(m->headerCheckState(), Qt::Unchecked);
    EXPECT_TRUE(m->setData(m->index(3, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(m->checkedRows(), QVector<int>{3});
}

// The indicator's header reads "序号" beside the tick box that ticks every row, and the numbers
// of the ticked rows are blue and bold.
TEST_F(ListGridTest, IndicatorColumnCaptionAndTickedNumbers)
{
    load(1);
    GridModel *m = grid.model();
    GridView *view = grid.view();
    for (bool ticks : {false, true}) {
        m->setRowChecksVisible(ticks);
        QHeaderView *header = view->header();
        const QImage caption = header->grab().toImage();
        const int width = header->sectionSize(0);
        const int box =
            ticks ? view->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) + 4 : 0;
        EXPECT_GT(
            PixelsNear(caption, QRect(box, 2, width - box - 1, header->height() - 4), Qt::black),
            10)
            << "the caption is drawn, ticks " << ticks;
        EXPECT_GE(width, box + header->fontMetrics().horizontalAdvance("序号"))
            << "the caption is not cut, ticks " << ticks;
    }
    m->setChecked(m->recordOrder()[1], true);
    m->setChecked(m->recordOrder()[3], true);
    view->selectionModel()->clear();
    QApplication::processEvents();
    const QImage rows = view->viewport()->grab().toImage();
    const QColor blue(24, 144, 255);
    for (int r = 0; r < 5; ++r) {
        const QRect cell = view->visualRect(m->index(r, 0)).intersected(rows.rect());
        const bool ticked = r == 1 || r == 3;
        EXPECT_EQ(PixelsNear(rows, cell, blue) > 0, ticked) << "row " << r + 1;
    }
}

// Scrolled to the last columns, the grid keeps its indicator column at the left edge: it looks
// the same, and its tick boxes and the header's box still tick.
TEST_F(ListGridTest, IndicatorColumnStaysInViewWhenScrolledRight)
{
    load(1);
    GridModel *m = grid.model();
    GridView *view = grid.view();
    m->setRowChecksVisible(true);
    m->setChecked(m->recordOrder()[2], true);
    view->setColumnWidth(1, 1500); // wider than the grid: the grid scrolls right
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->horizontalScrollBar()->maximum() > 0; }, 20000));
    view->selectionModel()->clear();
    view->setCurrentIndex({});
    const int width = view->columnWidth(0);
    auto indicator = [&] {
        QApplication::processEvents();
        return std::pair{
            view->viewport()->grab(QRect(0, 0, width, view->viewport()->height())).toImage(),
            view->header()->grab(QRect(0, 0, width, view->header()->height())).toImage()};
    };
    const auto before = indicator();
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    const auto after = indicator();
    EXPECT_TRUE(after.first == before.first) << "the row numbers and boxes stay";
    EXPECT_TRUE(after.second == before.second) << "the caption and its box stay";

    const QRect third = view->visualRect(m->index(3, 0));
    EXPECT_EQ(third.left(), 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(8, third.center().y()));
    EXPECT_TRUE(m->isChecked(m->recordOrder()[3])) << "the box under the pointer ticks";
    QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {},
                      QPoint(8, view->header()->height() / 2));
    EXPECT_EQ(m->headerCheckState(), Qt::Checked) << "the header's box ticks every row";
    EXPECT_FALSE(view->header()->isSortIndicatorShown())
        << "no column beneath the indicator was sorted";
}

// A click on a caption sorts by it, a second click the other way; a new page comes in the
// query's order, and the next click on that caption sorts ascending again.
TEST_F(ListGridTest, ANewPageForgetsTheSortOfTheLastOne)
{
    load(1);
    GridView *view = grid.view();
    const int amounts = grid.model()->columnOfField("amt");
    const auto clickCaption = [&] {
        const int x = view->header()->sectionViewportPosition(amounts) + 5;
        QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {},
                          QPoint(x, view->header()->height() / 2));
    };
    // Page 1 holds the claims 1 to 30: the smallest amount is -28,014 (claim 28), the largest
    // 30,015 (claim 30), the first in the query's order 1,000.5 (claim 1).
    const auto firstBill = [&] { return cell(0, "billcode"); };
    const QString queryFirst = firstBill();
    EXPECT_EQ(queryFirst, "BX0001");
    const std::pair<Qt::SortOrder, const char *> clicks[] = {
        {Qt::AscendingOrder, "BX0028"},
        {Qt::DescendingOrder, "BX0030"},
        {Qt::AscendingOrder, "BX0028"},
    };
    for (const auto &[order, first] : clicks) {
        clickCaption();
        EXPECT_EQ(view->header()->sortIndicatorOrder(), order);
        EXPECT_EQ(firstBill(), first);
    }

    showPage(1);
    EXPECT_FALSE(view->header()->isSortIndicatorShown());
    EXPECT_EQ(firstBill(), queryFirst) << "the query's order";
    clickCaption();
    EXPECT_EQ(view->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(firstBill(), "BX0028");
}

// Every row has the height of the grid's font, whatever the first row holds (a picture, empty
// texts) and however often the list is loaded.
TEST_F(ListGridTest, RowsKeepOneHeightForTheFont)
{
    folder.execData("insert into t_claims(saleid) values (0)"); // a row of empty texts
    auto heights = [&] {
        QApplication::processEvents();
        QSet<int> seen;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            seen << grid.view()->visualRect(grid.model()->index(r, 1)).height();
        return seen;
    };
    const int expected = grid.view()->uniformRowHeight();
    load(1); // the row of empty texts first
    EXPECT_EQ(heights(), QSet<int>{expected});
    grid.showPage(LoadGridPage(
        {"t_claims", set.fieldList, "saleid asc", "saleid", "billstate=2", 1})); // pictures
    EXPECT_EQ(heights(), QSet<int>{expected});
    load(1);
    EXPECT_EQ(heights(), QSet<int>{expected});

    QFont bigger = grid.view()->font();
    bigger.setPointSize(bigger.pointSize() + 6);
    grid.view()->setFont(bigger);
    EXPECT_GT(grid.view()->uniformRowHeight(), expected);
    EXPECT_EQ(heights(), QSet<int>{grid.view()->uniformRowHeight()});
}

TEST_F(ListGridTest, EmptyListTextOnlyWithoutRows)
{
    load(1);
    EXPECT_EQ(ShownEmptyListText(grid.view()), "");
    grid.showPage(LoadGridPage({"t_claims", set.fieldList, "saleid asc", "saleid", "1=0", 1}));
    EXPECT_EQ(ShownEmptyListText(grid.view()), "提示：当前没有可显示的数据！");
}

// A page whose read fails shows why over the grid, counts nothing and offers no page, until the
// next rows come: never a list without rows.
TEST_F(ListGridTest, AFailedReadIsShownInPlaceOfTheRowsUntilTheNextLoad)
{
    load(1);
    CloseThreadConnections();
    DamageLastRowsPage(folder.dataFile(), "t_claims");
    showPage(3);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(ShownEmptyListText(grid.view()),
              "数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）：将备份文件中的"
              ".bak文件改名为TP_datacfg16.1.db，替换程序文件夹中损坏的文件。");
    EXPECT_EQ(PagerState(grid.pagingBar()), "00000 总记录： 总页数： 当前页：1");
    grid.showPage(LoadGridPage({"t_claims", set.fieldList, "saleid asc", "saleid", "1=0", 1}));
    EXPECT_EQ(ShownEmptyListText(grid.view()), "提示：当前没有可显示的数据！");
    EXPECT_EQ(PagerState(grid.pagingBar()), "00000 总记录：0 总页数：0 当前页：1");
}

} // namespace
