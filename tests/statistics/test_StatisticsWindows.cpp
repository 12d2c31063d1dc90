// Both statistics windows driven as an operator drives them: opened on fixture claims with a
// fixed clock, regrouped, rerun, refreshed, collapsed, exported and closed while they work;
// the sums, counts, group rows and labels are checked against figures worked out here.
#include "BoxRecorder.h"
#include "DamagedTablePage.h"
#include "ProgramFolder.h"
#include "StatisticsFixtures.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "grids/ui/GridColumnEditor.h"
#include "grids/ui/OneColumnPicker.h"
#include "grids/ui/TwoColumnPicker.h"
#include "statistics/ui/DetailStatisticsWindow.h"
#include "statistics/ui/SummaryStatisticsWindow.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <future>

namespace
{

// Sets up the state that the windows read from globals: the claims, the clock and the operator's
// rights. Opened windows are kept in a list, so that TearDown can destroy them at a fixed point,
// before those globals are reset.
class StatisticsWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InsertFixtureClaims();
        // Later than bill 4's void time of 15:30. The panel takes its default dates from this
        // clock, and the export takes its file name from it.
        SetFixedNow(QDateTime(FixtureToday(), QTime(16, 0)));
        OperatorStaffId = 1;
        OperatorRightsKind = QStringLiteral("管理员权限");
        NumberDisplaySettings = {2, 2, 2, 0, 0, 0};
    }
    void TearDown() override
    {
        // The order matters: the windows go first, then their background work is waited for, and
        // the clock and the rights are reset after that, when no load should still be using them.
        windows.clear();
        WaitForBackgroundThreads(10000);
        SetFixedNow(QDateTime());
        SetModalDialogHandler({});
        OperatorRightsKind.clear();
        OperatorRights.clear();
        NumberDisplaySettings = {};
    }

    // Shows the window, which starts its first run, and returns when that run has ended. The list
    // owns the window, so a test must not delete the pointer. A timeout is recorded as a failure,
    // but the window is still returned.
    template <class W> W *open()
    {
        auto *w = new W;
        windows.emplace_back(w);
        w->resize(1100, 700);
        w->show();
        waitForRun(w);
        return w;
    }
    void waitForRun(StatisticsWindow *w)
    {
        // qWaitFor keeps the event loop turning, which lets the window receive its results. If no
        // run has been started this returns at once, so a test has to trigger the run before
        // calling it.
        ASSERT_TRUE(QTest::qWaitFor([w] { return !w->isRunning(); }, 20000));
        ASSERT_TRUE(WaitForBackgroundThreads(10000));
    }
    static bool inStart(const FixtureLine &l)
    {
        return FixtureLineInStart(l, QDate(2026, 12, 1), FixtureToday());
    }

    ProgramFolder folder;
    BoxRecorder boxes;
    std::vector<std::unique_ptr<StatisticsWindow>> windows;
};

struct GroupFigures {
    QVariant qty, amt;
    QString label;
    int rows = 0;
};

// The group rows of a grid grouped by one field: key -> footer values of qty and amt and the
// label text of the label column, in view order.
std::vector<std::pair<QString, GroupFigures>> groupFigures(GridModel *m, const QString &keyField,
                                                           const QString &qtyField,
                                                           const QString &amtField, int labelColumn)
{
    // Relies on the walk giving each group row before its own data rows. The grid must be grouped:
    // a data row with no group before it would call back() on an empty list.
    std::vector<std::pair<QString, GroupFigures>> out;
    const int qty = m->columnOfField(qtyField), amt = m->columnOfField(amtField);
    for (const auto &row : m->walkRows()) {
        if (row.kind == GridModel::RowKind::Group) {
            GroupFigures g;
            g.qty = m->groupFooterValue(row.group, qty);
            g.amt = m->groupFooterValue(row.group, amt);
            g.label = m->groupFooterText(row.group, labelColumn);
            out.push_back({QString(), g});
        } else if (row.kind == GridModel::RowKind::Data) {
            auto &last = out.back();
            // A group row is added with an empty key, which is filled in from the first data row
            // under it; the same counter gives the number of rows.
            if (last.second.rows++ == 0)
                last.first = m->table().text(row.sourceRow, keyField);
        }
    }
    return out;
}

TEST_F(StatisticsWindowTest, DetailOpensWithThisMonthGroupedByItemCode)
{
    auto *w = open<DetailStatisticsWindow>();
    EXPECT_EQ(w->windowTitle(), "单据明细统计");
    EXPECT_EQ(w->messageLabel()->text(), "项目编号统计");
    EXPECT_EQ(w->panel()->dateEdit(0)->date(), QDate(2026, 12, 1));
    EXPECT_EQ(w->panel()->dateEdit(3)->date(), FixtureToday());
    EXPECT_EQ(w->ConditionText, StartConditionText(QDate(2026, 12, 1), FixtureToday()));

    GridModel *m = w->grid()->model();
    const auto expected = FixtureSummary(0, false, inStart);
    const auto groups = groupFigures(m, "tablecode", "qty", "amt", 1);
    ASSERT_EQ(groups.size(), expected.size());
    // The map is ordered by key and the groups are expected in key order too, so one iterator can
    // follow the loop.
    auto e = expected.begin();
    int lines = 0;
    for (const auto &[key, g] : groups) {
        EXPECT_EQ(key, e->first.second.value_or(QString()));
        EXPECT_DOUBLE_EQ(g.qty.toDouble(), e->second.qty) << qPrintable(key);
        EXPECT_DOUBLE_EQ(g.amt.toDouble(), e->second.amt) << qPrintable(key);
        EXPECT_EQ(g.rows, e->second.lines);
        EXPECT_EQ(g.label, "小计");
        lines += g.rows;
        ++e;
    }
    EXPECT_EQ(m->recordCount(), lines);
    EXPECT_EQ(m->columnDef(1).field, "billcode");
    EXPECT_EQ(m->footerText(1), "合计");
    // 1005.75 in all. A01 gives 120.5 - 20 = 100.5, and C02 adds nothing because its amount is
    // null.
    EXPECT_DOUBLE_EQ(m->footerValue(m->columnOfField("amt")).toDouble(), 100.5 + 380 + 450.25 + 75);
    // Row numbers: (n+) on the group rows, from 1 again under each group.
    EXPECT_EQ(m->index(1, 0).data(GridModel::IndicatorTextRole).toString(), "(2+)");
    // The second group is A02, which has a single line, so the 2 in "(2+)" is the group's position
    // and not its number of rows.
    EXPECT_EQ(m->index(0, 0, m->index(1, 0)).data(GridModel::IndicatorTextRole).toString(), "1");
    // Every group open, the first row current.
    EXPECT_TRUE(w->grid()->view()->isExpanded(m->index(0, 0)));
    EXPECT_TRUE(w->grid()->view()->currentIndex().isValid());
    EXPECT_FALSE(IsBusy());
}

TEST_F(StatisticsWindowTest, DetailRegroupsByTheChosenKeyWithTheStoredCondition)
{
    auto *w = open<DetailStatisticsWindow>();
    // A panel change without "统计" does not count.
    w->panel()->checkBox(StatisticsConditionPanel::BillState)->setChecked(false);
    // Changing the key starts a run of its own. It has to use the condition stored by the last
    // run; if it read the panel, the unticked state would bring in voided bill 4 and a group for
    // 王五.
    w->panel()->keyGroup()->button(6)->click();
    waitForRun(w);
    EXPECT_EQ(w->messageLabel()->text(), "报销人统计");
    GridModel *m = w->grid()->model();
    EXPECT_EQ(m->groupFields(), QStringList{"ywy_name"});
    const auto expected = FixtureSummary(6, false, inStart);
    const auto groups = groupFigures(m, "ywy_name", "qty", "amt", 1);
    ASSERT_EQ(groups.size(), expected.size());
    for (const auto &[key, g] : groups) {
        // at() throws for a key that is not expected, so a surplus group fails the test. 张三 should
        // have 120.5 + 380 + 75 = 575.5 from four lines, 李四 450.25 - 20 = 430.25 from two.
        const auto &t = expected.at({QString(), key});
        EXPECT_DOUBLE_EQ(g.amt.toDouble(), t.amt) << qPrintable(key);
        EXPECT_EQ(g.rows, t.lines);
    }

    // Without "分组小计": no groups, the footer totals and "合计" stay.
    w->groupOption()->click();
    waitForRun(w);
    EXPECT_EQ(m->groupLevelCount(), 0);
    EXPECT_EQ(m->rowCount(), 6);
    EXPECT_EQ(m->footerText(1), "合计");
    EXPECT_DOUBLE_EQ(m->footerValue(m->columnOfField("qty")).toDouble(), 2 + 1 + 3 + 5 + 10);
}

TEST_F(StatisticsWindowTest, RunTakesThePanelAndRefreshRerunsTheStoredCondition)
{
    auto *w = open<DetailStatisticsWindow>();
    StatisticsConditionPanel *p = w->panel();
    p->checkBox(StatisticsConditionPanel::Claimant)->setChecked(true);
    p->nameBox(StatisticsConditionPanel::Claimant)->setChoice("张三", 1);
    p->runButton()->click();
    waitForRun(w);
    GridModel *m = w->grid()->model();
    EXPECT_EQ(m->recordCount(), 4); // bills 1 and 3
    EXPECT_TRUE(w->ConditionText.endsWith("and b.ywy_name='张三'"));

    // Changed without "统计", then a new line and F5: the old condition, the new line counted.
    p->nameBox(StatisticsConditionPanel::Claimant)->setChoice("李四", 2);
    // The line goes on bill 1, one of 张三's. Five rows after F5 therefore mean the old condition on
    // fresh data; a rerun with 李四 from the panel would show two.
    folder.execData("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,amt)"
                    "values(20,1,'A09','新项目',1,1)");
    QTest::keyClick(w->grid()->view(), Qt::Key_F5);
    waitForRun(w);
    EXPECT_EQ(m->recordCount(), 5);
    EXPECT_EQ(m->table().locate("tablecode", "A09") >= 0, true);

    // "全清" then "统计": every line of every bill in every state.
    p->clearAllButton()->click();
    for (int c = 0; c < StatisticsConditionPanel::ConditionCount; ++c)
        EXPECT_FALSE(p->checkBox(StatisticsConditionPanel::Condition(c))->isChecked());
    p->runButton()->click();
    waitForRun(w);
    EXPECT_EQ(w->ConditionText, "1=1");
    // The nine fixture lines, among them the voided one and the one without a bill, plus the line
    // inserted above.
    EXPECT_EQ(m->recordCount(), int(FixtureLines().size()) + 1);
    p->tickAllButton()->click();
    for (int c = 0; c < StatisticsConditionPanel::ConditionCount; ++c)
        EXPECT_TRUE(p->checkBox(StatisticsConditionPanel::Condition(c))->isChecked());
}

TEST_F(StatisticsWindowTest, DetailCollapsesAndExpandsEveryGroup)
{
    auto *w = open<DetailStatisticsWindow>();
    GridModel *m = w->grid()->model();
    GridView *v = w->grid()->view();
    const int groups = m->rowCount();
    // Makes sure the loops below have groups to check; with no rows they would pass without
    // testing anything.
    ASSERT_GT(groups, 1);
    w->collapseAction()->trigger();
    for (int r = 0; r < groups; ++r)
        EXPECT_FALSE(v->isExpanded(m->index(r, 0)));
    w->expandAction()->trigger();
    for (int r = 0; r < groups; ++r)
        EXPECT_TRUE(v->isExpanded(m->index(r, 0)));
}

TEST_F(StatisticsWindowTest, FailedQueryIsSaidAndShowsNoFigures)
{
    auto *w = open<SummaryStatisticsWindow>();
    // There must be figures before the failure, or the empty grid at the end would prove nothing.
    ASSERT_GT(w->grid()->model()->recordCount(), 0);
    // Replaces the stored condition directly, because the panel cannot produce an unknown column.
    // Refresh then runs it as it stands.
    w->ConditionText = "b.nosuchcolumn=1";
    w->refreshAction()->trigger();
    waitForRun(w);
    // The whole list is compared, so a second box for the same failure would be caught as well.
    EXPECT_EQ(boxes.texts, QStringList{"统计失败！\n无法读写文件：" + folder.dataFile() +
                                       "（no such column: b.nosuchcolumn）"});
    EXPECT_EQ(w->grid()->model()->recordCount(), 0);
    EXPECT_TRUE(folder.errorLogText().contains("b.nosuchcolumn=1"));
    EXPECT_FALSE(IsBusy());
}

// A damaged page of the lines, which the start does not read, is said as the start says it.
TEST_F(StatisticsWindowTest, ADamagedPageOfLinesIsSaidAsTheStartSaysIt)
{
    {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        // All 300 lines hang on bill 1, which the start condition takes, so the summary has to
        // read them and meets the damaged page.
        for (int id = 1000; id < 1300; ++id)
            conn.exec("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,amt,"
                      "d_remark) values(?,1,'XM01','差旅费',1,5,5,'出差途中的交通与住宿')",
                      {id});
        tx.commit();
    }
    // The file is altered from outside, so no connection may stay open on it: SQLite could
    // otherwise go on answering from pages it holds in memory.
    CloseThreadConnections();
    DamageLastRowsPage(folder.dataFile(), "ss_saledetail");
    auto *w = open<SummaryStatisticsWindow>();
    EXPECT_EQ(boxes.texts,
              QStringList{"统计失败！\n数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据"
                          "恢复）：将备份文件中的.bak文件改名为TP_datacfg16.1.db，替换程序文件夹中"
                          "损坏的文件。"});
    EXPECT_EQ(w->grid()->model()->recordCount(), 0);
}

// A statistics window whose loads the test lets finish: each load, in the order the window asks
// for them, gives its rows (as many as it is told) once its gate opens; a load not told gives
// one row at once.
class GatedStatisticsWindow : public StatisticsWindow
{
  public:
    GatedStatisticsWindow()
        : StatisticsWindow({QStringLiteral("单据汇总统计"), SummaryGridName, 1,
                            QStringLiteral("按年月分组小计"), false, QStringLiteral("0101106")},
                           nullptr)
    {
    }
    // Loads are queued in the order the window will ask for them. With no gate given the
    // shared_future is not valid, and the load runs through without waiting.
    void addLoad(int rows, std::shared_future<void> gate = {})
    {
        loads_.push_back({rows, std::move(gate)});
    }

  protected:
    GridBuildOptions buildOptions() const override { return {}; }
    // Each call takes one load off the queue, or uses the default of one row when it is empty, as
    // it is when open() shows the window. The queue is mutable because this method is const.
    StatisticsLoad loadFor() const override
    {
        Load next;
        if (!loads_.empty()) {
            next = loads_.front();
            loads_.pop_front();
        }
        StatisticsLoad load;
        // The caption names the row count, so a test can tell from the message label which load
        // the window has taken up: "3 行" or "2 行".
        load.caption = QStringLiteral("%1 行").arg(next.rows);
        // The load is captured by value, so the query does not touch the window or its queue. It
        // must run off the test's thread, since waiting there would block the very code that opens
        // the gate.
        load.query = [next](MemTable &rows, ReadFailure &) {
            if (next.gate.valid())
                next.gate.wait();
            rows.open({{QStringLiteral("by_name"), FieldType::Text}});
            for (int r = 0; r < next.rows; ++r)
                rows.appendLoadedRow({QStringLiteral("员工%1").arg(r)});
            return true;
        };
        return load;
    }

  private:
    struct Load {
        int rows = 1;
        std::shared_future<void> gate;
    };
    mutable std::deque<Load> loads_;
};

// A load overtaken by a newer one (刷新 again once "X" has hidden the box) shows nothing when it
// ends last: the grid keeps the newer rows.
TEST_F(StatisticsWindowTest, ALoadOvertakenByANewerOneShowsNothing)
{
    auto *w = open<GatedStatisticsWindow>();
    ASSERT_EQ(w->grid()->model()->recordCount(), 1);
    // If an ASSERT leaves the test early, destroying the promise also makes the future ready, so
    // the waiting load is not held for good.
    std::promise<void> olderMayEnd;
    w->addLoad(3, olderMayEnd.get_future().share());
    w->addLoad(2);
    w->refreshAction()->trigger();
    // Hides the busy box of the first refresh, as its "X" does, so that the second one can be
    // started while the first load still waits at its gate.
    HideBusyOverlays();
    w->refreshAction()->trigger();
    // Two rows while the older gate is still closed: the newer load shows without waiting for the
    // older one.
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->grid()->model()->recordCount() == 2; }, 20000));
    // The older load ends last from here on. Its three rows and its caption must be dropped, as
    // the checks below confirm.
    olderMayEnd.set_value();
    waitForRun(w);
    EXPECT_EQ(w->grid()->model()->recordCount(), 2);
    EXPECT_EQ(w->messageLabel()->text(), QStringLiteral("2 行"));
    EXPECT_FALSE(IsBusy());
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// While a load runs, keys typed into a condition box stay there, and 统计 clicked on the panel
// starts a newer run that replaces it: its rows show, and the older load's never do.
TEST_F(StatisticsWindowTest, InputKeptWhileBusyStatisticsTypingAndANewerRun)
{
    auto *w = open<GatedStatisticsWindow>();
    ASSERT_EQ(w->grid()->model()->recordCount(), 1);
    std::promise<void> olderMayEnd;
    w->addLoad(3, olderMayEnd.get_future().share());
    w->addLoad(2);
    w->refreshAction()->trigger();
    // The layout read has ended and the held load runs.
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->messageLabel()->text() == "3 行"; }, 20000));
    ASSERT_TRUE(IsBusy());
    QLineEdit *code = w->panel()->textEdit(StatisticsConditionPanel::BillCode);
    code->setFocus();
    // The keys go to whichever widget has the focus and not straight to the box, so a busy display
    // that took the focus away would make the test fail.
    QTest::keyClicks(QApplication::focusWidget(), "BX-01");
    EXPECT_EQ(code->text(), "BX-01");
    // Unlike the test before, the busy box is not hidden first: 统计 has to work while a load is
    // running.
    QTest::mouseClick(w->panel()->runButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->grid()->model()->recordCount() == 2; }, 20000));
    olderMayEnd.set_value();
    waitForRun(w);
    EXPECT_EQ(w->grid()->model()->recordCount(), 2);
    EXPECT_EQ(w->messageLabel()->text(), QStringLiteral("2 行"));
    EXPECT_FALSE(IsBusy());
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// Shown again (its tab chosen again in the main window) a window runs nothing and keeps the
// conditions and the figures the clerk had.
TEST_F(StatisticsWindowTest, ShownAgainKeepsTheConditionsAndFigures)
{
    auto *w = open<DetailStatisticsWindow>();
    // Changed but not run, so after the window is shown again the panel should read 12-05 while
    // the stored condition still starts at 12-01.
    w->panel()->dateEdit(0)->setDate(QDate(2026, 12, 5));
    const int rows = w->grid()->model()->recordCount();
    ASSERT_GT(rows, 0);
    w->hide();
    w->show();
    EXPECT_FALSE(w->isRunning());
    waitForRun(w);
    EXPECT_EQ(w->panel()->dateEdit(0)->date(), QDate(2026, 12, 5));
    EXPECT_EQ(w->grid()->model()->recordCount(), rows);
    EXPECT_EQ(w->ConditionText, StartConditionText(QDate(2026, 12, 1), FixtureToday()));
}

TEST_F(StatisticsWindowTest, WindowClosedDuringItsRunIsLeftAlone)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Not made through open(), since that waits for the run to end and gives the window to the
        // list, which would delete it a second time.
        auto *w = new DetailStatisticsWindow;
        w->show();
        // Waits 0, 1 and 2 ms, which lets the run get a little further on each attempt before the
        // window is deleted.
        QTest::qWait(attempt); // close at different points of the run
        delete w;
        ASSERT_TRUE(WaitForBackgroundThreads(10000));
        // The busy state is shared by the whole program, so a run whose window has gone must still
        // release it.
        EXPECT_FALSE(IsBusy());
    }
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(StatisticsWindowTest, SummaryTotalsByKeyWithTheLabelOnTheSecondColumn)
{
    auto *w = open<SummaryStatisticsWindow>();
    EXPECT_EQ(w->messageLabel()->text(), "项目编号统计");
    EXPECT_EQ(w->panel()->keyGroup()->buttons().size(), 10);
    GridModel *m = w->grid()->model();
    const auto expected = FixtureSummary(0, false, inStart);
    ASSERT_EQ(m->recordCount(), int(expected.size()));
    auto e = expected.begin();
    for (int r = 0; r < m->recordCount(); ++r, ++e) {
        EXPECT_EQ(m->table().text(r, "by_name"), e->first.second.value_or(QString()));
        EXPECT_DOUBLE_EQ(m->table().floatValue(r, "by_totalamt"), e->second.amt);
    }
    const int month = m->columnOfField("by_date");
    ASSERT_EQ(month, 1);
    // The month column exists in both forms but is hidden while the totals are not split by month.
    // The "合计" label therefore moves to column 2, as it could not be seen in column 1.
    EXPECT_TRUE(w->grid()->view()->isColumnHidden(month));
    EXPECT_EQ(m->footerText(1), "");
    EXPECT_EQ(m->footerText(2), "合计");

    // "年月统计": one row per month of the stored condition.
    w->panel()->keyGroup()->button(9)->click();
    waitForRun(w);
    // Key 9 groups by month. The start condition covers December alone, so one row is left.
    ASSERT_EQ(m->recordCount(), 1);
    EXPECT_EQ(m->table().text(0, "by_name"), "2026-12");
}

TEST_F(StatisticsWindowTest, SummaryByMonthGroupsByMonthWithSubtotals)
{
    auto *w = open<SummaryStatisticsWindow>();
    w->panel()->clearAllButton()->click();
    // This click still runs with the stored condition, although the panel has just been cleared.
    // The cleared panel takes effect with the run button below.
    w->panel()->keyGroup()->button(6)->click();
    waitForRun(w);
    w->panel()->runButton()->click(); // every bill: two months
    waitForRun(w);
    w->groupOption()->click();
    waitForRun(w);
    EXPECT_EQ(w->messageLabel()->text(), "报销人统计【按年月分组小计】");
    GridModel *m = w->grid()->model();
    EXPECT_EQ(m->groupFields(), QStringList{"by_date"});
    EXPECT_FALSE(w->grid()->view()->isColumnHidden(1));
    const auto groups = groupFigures(m, "by_date", "by_totalqty", "by_totalamt", 1);
    const auto expected = FixtureSummary(6, true, [](const FixtureLine &) { return true; });
    std::map<QString, double> monthAmt;
    // The expected figures are per month and claimant, so they are added up per month: December
    // 1005.75 + 200 for the voided bill = 1205.75, November 760, and 9 for the line with no month.
    for (const auto &[key, t] : expected)
        monthAmt[key.first] += t.amt;
    // Two months and the headerless line (no month).
    ASSERT_EQ(groups.size(), monthAmt.size());
    // Looked up by month and not walked in parallel, because the map runs from the oldest month up
    // while the grid starts with the newest.
    for (const auto &[month, g] : groups) {
        EXPECT_EQ(monthAmt.count(month), 1u) << qPrintable(month);
        EXPECT_DOUBLE_EQ(g.amt.toDouble(), monthAmt[month]) << qPrintable(month);
        EXPECT_EQ(g.label, "小计");
    }
    EXPECT_EQ(m->footerText(1), "合计");
    EXPECT_EQ(m->footerText(2), "");
}

// The month groups stand in the query's order, newest first (the line without a bill last).
TEST_F(StatisticsWindowTest, SummaryMonthGroupsNewestFirst)
{
    auto *w = open<SummaryStatisticsWindow>();
    w->panel()->clearAllButton()->click();
    w->panel()->runButton()->click();
    waitForRun(w);
    w->groupOption()->click();
    waitForRun(w);
    QStringList months;
    for (const auto &[month, g] :
         groupFigures(w->grid()->model(), "by_date", "by_totalqty", "by_totalamt", 1))
        months << month;
    // The line without a bill has no month. An ascending order would put it first, so its place at
    // the end also shows that the months run downwards.
    EXPECT_EQ(months, QStringList({"2026-12", "2026-11", ""}));
}

TEST_F(StatisticsWindowTest, ExportNeedsItsRightAndWritesTheGrid)
{
    OperatorRightsKind = QStringLiteral("其他权限");
    // The list lacks 0101106, which the export of this window asks for. The window still opens and
    // shows its figures; the click must end in one message.
    OperatorRights = QStringLiteral("0101002-0101102");
    auto *w = open<SummaryStatisticsWindow>();
    w->exportButton()->click();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("员工目录->员工资料->单据汇总统计中添加【导出】权限"));

    // Added while the window is open, so the right has to be looked up at each click and not once
    // when the window is made.
    OperatorRights += QStringLiteral("-0101106");
    QString proposed;
    // Answers the save dialog in the operator's place: it notes the proposed name, picks the third
    // file type and a path in the test folder, and accepts.
    SetModalDialogHandler([&](QDialog *d) {
        auto *dialog = qobject_cast<QFileDialog *>(d);
        proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        dialog->selectNameFilter(dialog->nameFilters().value(2));
        dialog->selectFile(folder.file("汇总.txt"));
        return int(QDialog::Accepted);
    });
    w->exportButton()->click();
    // The digits are the fixed clock, 2026-12-17 16:00:00, written without separators.
    EXPECT_TRUE(proposed.startsWith("单据汇总统计_20261217160000"));
    QFile file(folder.file("汇总.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll().mid(2); // UTF-16LE after its byte-order mark
    // Two bytes make one UTF-16 unit, hence the halved size.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(text.contains("A01")) << qPrintable(text);
    EXPECT_TRUE(boxes.texts.last().startsWith("导出成功！"));
}

TEST_F(StatisticsWindowTest, ColumnEditorNeedsItsRightAndRerunsOnlyAfterASave)
{
    OperatorRightsKind = QStringLiteral("其他权限");
    OperatorRights = QStringLiteral("0101002");
    auto *w = open<DetailStatisticsWindow>();
    const int columns = w->grid()->model()->columns().size();
    w->columnEditorAction()->trigger();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("表格列配置中添加【新增】权限"));
    EXPECT_FALSE(w->isRunning());

    // With the right: the editor closed without a save reruns nothing; a save rebuilds.
    OperatorRights += QStringLiteral("-0101603");
    // Closing the editor leaves LayoutChanged alone, and that must not start a run.
    SetModalDialogHandler([](QDialog *) { return int(QDialog::Rejected); });
    w->columnEditorAction()->trigger();
    EXPECT_FALSE(w->isRunning());
    SetModalDialogHandler([](QDialog *d) {
        auto *editor = qobject_cast<GridColumnEditor *>(d);
        // Stands for a save: the window goes by this mark. No column is really changed, so the
        // rebuilt grid must have as many columns as before.
        editor->LayoutChanged = 1;
        return int(QDialog::Accepted);
    });
    w->columnEditorAction()->trigger();
    EXPECT_TRUE(w->isRunning());
    waitForRun(w);
    EXPECT_EQ(w->grid()->model()->columns().size(), columns);
}

TEST_F(StatisticsWindowTest, NameBoxesOpenTheirPickersOnTheDownArrow)
{
    using P = StatisticsConditionPanel;
    // The staff boxes share one picker and the other two share another, so each case checks that
    // the table and the condition were set anew for the box that opened it.
    struct Case {
        P::Condition box;
        bool staff;
        QString table, condition;
    };
    const std::vector<Case> cases = {
        {P::Issuer, true, "aa_staff", "loginflag=1"},
        {P::Supervisor, true, "aa_staff", "zg_flag=1"},
        {P::Accountant, true, "aa_staff", "kj_flag=1"},
        {P::Cashier, true, "aa_staff", "sk_flag=1"},
        {P::Claimant, true, "aa_staff", "ywy_flag=1"},
        {P::Department, false, "aa_department", ""},
        {P::Payment, false, "aa_chargetype", ""},
    };
    auto *w = open<DetailStatisticsWindow>();
    for (const auto &c : cases) {
        PopupPicker *picker = c.staff ? static_cast<PopupPicker *>(w->panel()->staffPicker())
                                      : static_cast<PopupPicker *>(w->panel()->namePicker());
        PickerBox *box = w->panel()->nameBox(c.box);
        // The boxes are spread over two pages, with those up to BillState on the first. The page
        // is brought to the front so that the box is in sight when it gets the key.
        w->panel()->pages()->setCurrentIndex(c.box <= P::BillState ? 0 : 1);
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_TRUE(picker->isVisible()) << qPrintable(c.condition);
        EXPECT_EQ(picker->source().table, c.table);
        EXPECT_EQ(picker->source().condition, c.condition);
        picker->closeButton()->click();
        // The next case may use the same picker again, so its load has to end before another box
        // opens it.
        ASSERT_TRUE(QTest::qWaitFor([picker] { return !picker->isLoading(); }, 20000));
    }
    EXPECT_TRUE(w->panel()->nameBox(P::Claimant)->isReadOnly());
}

} // namespace

// On a 1366x768 screen the main window leaves its child windows about 550 pixels: the
// statistics windows fit there with the types, the buttons and the totals in sight, the
// condition pages scrolling instead.
TEST_F(StatisticsWindowTest, WindowsFitTheMainWindowOfASmallScreen)
{
    const QSize area(1340, 540);
    // Both windows are opened while the list is built, before the first pass of the loop; the
    // fixture owns them.
    for (StatisticsWindow *w : {static_cast<StatisticsWindow *>(open<DetailStatisticsWindow>()),
                                static_cast<StatisticsWindow *>(open<SummaryStatisticsWindow>())}) {
        SCOPED_TRACE(w->windowTitle().toStdString());
        // A layout will not normally let its window shrink below this hint, so a larger value
        // would defeat the resize below.
        EXPECT_LE(w->minimumSizeHint().height(), area.height());
        w->resize(area);
        // Lets the layout take up the new size before positions are read from it.
        QCoreApplication::processEvents();
        const QRect inside = w->rect();
        for (QWidget *part : {static_cast<QWidget *>(w->panel()->runButton()),
                              static_cast<QWidget *>(w->panel()->keyGroup()->buttons().last()),
                              static_cast<QWidget *>(w->grid())}) {
            // The parts sit inside nested widgets, so their corner is mapped to the window before
            // it is compared with the window's own rectangle.
            const QRect at(part->mapTo(w, QPoint(0, 0)), part->size());
            EXPECT_TRUE(inside.contains(at)) << at.y() << "+" << at.height();
        }
        // the last condition of the long page is reached by scrolling it
        w->panel()->pages()->setCurrentIndex(1);
        QLineEdit *last = w->panel()->textEdit(StatisticsConditionPanel::LineRemark);
        auto *scroll = qobject_cast<QScrollArea *>(w->panel()->pages()->currentWidget());
        ASSERT_TRUE(scroll);
        scroll->ensureWidgetVisible(last);
        QCoreApplication::processEvents();
        // The visible region leaves out what the scroll area cuts off, so equal heights mean the
        // box is in view from top to bottom.
        EXPECT_TRUE(last->visibleRegion().boundingRect().height() == last->height());
    }
}
