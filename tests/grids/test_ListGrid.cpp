// A real grid over a real SQLite table: the layout of the grid-configuration file applied,
// formats, colours, ticks, grouping with summaries, footer totals and the paging counters.
#include "ProgramFolder.h"
#include "QtPrinters.h"

#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/GridLayout.h"
#include "grids/ui/ListGrid.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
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
}

TEST_F(ListGridTest, PagingCountersAndButtons)
{
    QVector<int> requested;
    QObject::connect(&grid, &ListGrid::pageRequested, [&](int page) {
        requested << page;
        showPage(page);
    });
    load(1);
    GridPagingBar *bar = grid.pagingBar();
    EXPECT_EQ(bar->recordText(), "总记录：75");
    EXPECT_EQ(bar->pageCountText(), "总页数：3");
    EXPECT_EQ(bar->currentPageText(), "当前页：1");
    EXPECT_FALSE(bar->previousButton()->isEnabled());
    EXPECT_FALSE(bar->firstButton()->isEnabled());
    EXPECT_TRUE(bar->lastButton()->isEnabled());

    QTest::mouseClick(bar->nextButton(), Qt::LeftButton);
    EXPECT_EQ(bar->currentPageText(), "当前页：2");
    EXPECT_EQ(cell(0, "billcode"), "BX0031");
    EXPECT_EQ(grid.model()->index(0, 0).data().toString(), "1") << "each page counts from 1";

    QTest::mouseClick(bar->lastButton(), Qt::LeftButton);
    EXPECT_EQ(bar->currentPageText(), "当前页：3");
    EXPECT_EQ(grid.model()->rowCount(), 15);
    EXPECT_FALSE(bar->nextButton()->isEnabled());
    EXPECT_FALSE(bar->lastButton()->isEnabled());
    EXPECT_TRUE(bar->firstButton()->isEnabled());

    QTest::mouseClick(bar->previousButton(), Qt::LeftButton);
    EXPECT_EQ(bar->currentPageText(), "当前页：2");
    QTest::mouseClick(bar->firstButton(), Qt::LeftButton);
    EXPECT_EQ(bar->currentPageText(), "当前页：1");

    QTest::mouseClick(bar->allButton(), Qt::LeftButton);
    EXPECT_EQ(grid.model()->rowCount(), 75);
    EXPECT_EQ(bar->recordText(), "总记录：75");
    EXPECT_EQ(bar->pageCountText(), "总页数：1");
    EXPECT_EQ(requested, QVector<int>({2, 3, 2, 1, GridPager::AllRows}));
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

TEST_F(ListGridTest, EmptyResultShowsNoRows)
{
    load(1);
    grid.showPage(LoadGridPage({"t_claims", set.fieldList, "saleid asc", "saleid", "1=0", 1}));
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(grid.pagingBar()->recordText(), "总记录：0");
    EXPECT_EQ(grid.pagingBar()->currentPageText(), "当前页：1");
    for (QPushButton *b : {grid.pagingBar()->firstButton(), grid.pagingBar()->previousButton(),
                           grid.pagingBar()->nextButton(), grid.pagingBar()->lastButton()})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString() << ": no other page";
}

} // namespace
