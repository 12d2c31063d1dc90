/*
 * Covers the system log from its keyword condition and paged query up to the window with its date
 * tree, search box, pager and deletion. The fixture fixes the clock and fills the table with 31
 * rows for today and two for yesterday; with a page size of 30, today spills exactly one row onto
 * a second page. The window loads and deletes in the background, so waitIdle() stands between an
 * action and the check of its outcome. Message boxes and modal dialogs are answered by the
 * fixture, which also keeps their texts for the tests.
 */
#include "AdminFixtures.h"
#include "BoxRecorder.h"
#include "GridReading.h"
#include "HeldListLoad.h"
#include "QueryPlans.h"

#include "admin/SystemLog.h"
#include "admin/ui/SystemLogWindow.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/WaitOverlay.h"
#include "common/ui/FailureListDialog.h"
#include "grids/DateTreeFilter.h"
#include "grids/ui/DateFilterTree.h"
#include "grids/ui/ListGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using namespace admintest;

// An empty keyword gives a condition that is true for every row, so it can be joined to others
// without a special case. The doubled apostrophe keeps O'N inside its SQL literal.
TEST(SystemLog, KeywordConditionSearchesFourColumnsWithApostrophesDoubled)
{
    EXPECT_EQ(SystemLogKeywordCondition(""), "1=1");
    EXPECT_EQ(SystemLogKeywordCondition("O'N"),
              "(billcode like '%O''N%' or opdate like '%O''N%' or opcontent like '%O''N%' or "
              "op_name like '%O''N%')");
}

class SystemLogWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The tree's nodes, such as 今日 and 昨日, are reckoned from the current time, so it is fixed
        // to match the dates of the rows below.
        SetFixedNow(QDateTime(QDate(2026, 3, 15), QTime(9, 0)));
        savedPageSize = PageSize;
        PageSize = 30;
        folder.execData("delete from xt_log");
        // 31 rows today, two yesterday.
        for (int id = 1; id <= 31; ++id)
            folder.execData(
                QString("insert into xt_log(logid,op_name,opdate,billcode,opcontent) "
                        "values(%1,'张三','2026-03-15 08:%2:00','BX-%1','【新增】单据')")
                    .arg(id)
                    .arg(id, 2, 10, QChar('0')));
        // Only row 40 contains O'Neil, so a keyword search on yesterday must narrow two rows to
        // one.
        folder.execData("insert into xt_log(logid,op_name,opdate,opcontent) values"
                        "(40,'O''Neil','2026-03-14 10:00:00','【删除】O''Neil的单据'),"
                        "(41,'李四','2026-03-14 11:00:00','【修改】')");
        // Takes the place of running a modal dialog: the text of a failure list is kept and 0 is
        // returned at once, so no test hangs waiting for a user.
        SetModalDialogHandler([this](QDialog *dialog) {
            if (auto *list = qobject_cast<FailureListDialog *>(dialog))
                failureTexts << list->Memo1->toPlainText();
            return 0;
        });
    }
    // Restores the globals here rather than in the tests, so a test that stops at a failed
    // assertion cannot pass its settings on. The handler captures this fixture and must be cleared
    // before the fixture is destroyed.
    void TearDown() override
    {
        SetWaitBoxDelay(WaitBoxDelayMs);
        SetModalDialogHandler({});
        PageSize = savedPageSize;
        SetFixedNow(QDateTime());
    }
    void open()
    {
        window = std::make_unique<SystemLogWindow>();
        window->show();
        waitIdle();
    }
    // The threads end first; qWaitFor then runs the event loop until the window has taken in their
    // results. A failed assertion here leaves only this helper, not the test that called it.
    void waitIdle()
    {
        ASSERT_TRUE(WaitForBackgroundThreads(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->busy(); }, 10000));
    }
    const MemTable &rowsShown() const { return window->grid->model()->table(); }

    ProgramFolder folder;
    BoxRecorder boxes;
    // Created by open() rather than with the fixture, so a test can still change settings such as
    // PageSize beforehand. Being declared after folder and boxes, it is destroyed before them.
    std::unique_ptr<SystemLogWindow> window;
    QStringList failureTexts;
    int savedPageSize = 30;
};

// A date node's count and page seek the node's days in the opdate index, with or without a
// keyword, so a long log is never read row by row.
TEST_F(SystemLogWindowTest, EachDateNodeReadsItsPageThroughTheOpdateIndex)
{
    for (const QString &keyword : {QString(), QStringLiteral("张三")}) {
        for (const QString &label : DateTreeLabels(false)) {
            const QString condition =
                DateTreeCondition(true, 1, label, "opdate", SystemLogKeywordCondition(keyword));
            GridPageResult page;
            // Collects the select statements run during the load, so the plans checked are those
            // of the real queries.
            const QStringList selects =
                SelectsRunBy([&] { page = LoadSystemLogPage(condition, 1); });
            ASSERT_EQ(selects.size(), 2) << label.toStdString(); // the count, then the page
            for (const QString &sql : selects) {
                const QString plan = QueryPlan(sql);
                // Both ends of the date range must be used in the index seek. COVERING is optional
                // because a query may find all it needs in the index itself.
                EXPECT_TRUE(plan.contains(
                    QRegularExpression("SEARCH a USING (COVERING )?INDEX ix_xt_log_opdate "
                                       "\\(opdate>\\? AND opdate<\\?\\)")))
                    << label.toStdString() << ": " << plan.toStdString();
                // A SCAN step would mean walking through a whole table or index.
                EXPECT_FALSE(plan.contains("SCAN"))
                    << label.toStdString() << ": " << plan.toStdString();
            }
            // All of today's rows belong to 张三, so the count is 31 with and without the keyword.
            if (label == "今日")
                EXPECT_EQ(page.recordCount, 31);
        }
    }
}

TEST_F(SystemLogWindowTest, OpensOnTodaysFirstPageNewestFirstAndPages)
{
    open();
    ASSERT_EQ(rowsShown().rowCount(), 30);
    // Newest first puts logid 31 at the top and leaves logid 1 alone on the second page.
    EXPECT_EQ(rowsShown().intValue(0, "logid"), 31);
    GridPagingBar *bar = window->grid->pagingBar();
    EXPECT_FALSE(bar->firstButton()->isEnabled());
    EXPECT_TRUE(bar->nextButton()->isEnabled());
    EXPECT_TRUE(bar->allButton()->isEnabled());
    QTest::mouseClick(bar->nextButton(), Qt::LeftButton);
    waitIdle();
    ASSERT_EQ(rowsShown().rowCount(), 1);
    EXPECT_EQ(rowsShown().intValue(0, "logid"), 1);
    EXPECT_FALSE(bar->nextButton()->isEnabled());
    EXPECT_TRUE(bar->previousButton()->isEnabled());
    QTest::mouseClick(bar->allButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(rowsShown().rowCount(), 31);
    EXPECT_FALSE(bar->allButton()->isEnabled());
}

TEST_F(SystemLogWindowTest, KeywordNarrowsTheSelectedNodeAndATreeClickDropsIt)
{
    open();
    window->tree->selectAbsoluteIndex(2); // 昨日
    window->keywordBox->setText("O'Neil");
    QTest::mouseClick(window->searchButton, Qt::LeftButton);
    waitIdle();
    ASSERT_EQ(rowsShown().rowCount(), 1);
    EXPECT_EQ(rowsShown().intValue(0, "logid"), 40);
    // Emitted by hand in place of a mouse click on the node. The reload ignores the keyword,
    // although its text stays in the box.
    emit window->tree->itemClicked(window->tree->currentItem(), 0);
    waitIdle();
    EXPECT_EQ(rowsShown().rowCount(), 2);
    EXPECT_EQ(window->keywordBox->text(), "O'Neil");
}

// While a page loads, before any wait box, the keys typed go into the keyword box and 查询 is
// kept: once the load ends the search runs and lists its rows.
TEST_F(SystemLogWindowTest, InputKeptWhileBusyListsAKeywordSearchDuringALoad)
{
    open();
    window->tree->selectAbsoluteIndex(2); // 昨日
    SetWaitBoxDelay(60000);               // no box may come while the test types
    {
        // Holds the page load at its start until release(), which keeps the window busy for as
        // long as the test types. The block ends only after waitIdle(), so the object outlives the
        // loads it holds.
        HeldListLoad<const QString &, int> held(SystemLogWindow::LoadPage);
        emit window->tree->itemClicked(window->tree->currentItem(), 0);
        ASSERT_TRUE(held.reached(1));
        ASSERT_TRUE(window->busy());
        window->keywordBox->setFocus();
        // The keys go to whichever widget has the focus, so the test also fails if the busy window
        // takes the focus away from the box.
        QTest::keyClicks(QApplication::focusWidget(), "O'Neil");
        EXPECT_EQ(window->keywordBox->text(), "O'Neil");
        QTest::mouseClick(window->searchButton, Qt::LeftButton);
        held.release();
        waitIdle();
    }
    // Had the click on 查询 been lost, both of yesterday's rows would be listed.
    ASSERT_EQ(rowsShown().rowCount(), 1);
    EXPECT_EQ(rowsShown().intValue(0, "logid"), 40);
    EXPECT_EQ(window->keywordBox->text(), "O'Neil");
}

// Rows 2, 4 and 7 ticked, the database refusing 4 and 7: row 2 goes, the two refusals are
// listed from the lowest row up, and the refused rows stay.
TEST_F(SystemLogWindowTest, DeletionRemovesDoneRowsAndListsRefusals)
{
    {
        DbConnection conn(DataConnectionDefName);
        // Rows run from logid 31 downwards, so row n holds logid 32 - n: rows 4 and 7 are logids
        // 28 and 25, and row 2 is 30.
        conn.exec("create trigger keep_log before delete on xt_log "
                  "when old.logid in (28,25) begin select raise(abort,'保留'); end");
    }
    open();
    GridModel *model = window->grid->model();
    // Positions count from 0, so these are rows 2, 4 and 7; recordOrder() turns a shown position
    // into the record the model ticks.
    for (int position : {1, 3, 6})
        model->setChecked(model->recordOrder().at(position), true);
    QTest::mouseClick(window->deleteButton, Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(boxes.texts.last(), "是否确定删除？");
    ASSERT_EQ(failureTexts.size(), 1);
    EXPECT_TRUE(failureTexts[0].indexOf("序号7：删除失败！") >= 0 &&
                failureTexts[0].indexOf("序号7") < failureTexts[0].indexOf("序号4：删除失败！"))
        << failureTexts[0].toStdString();
    EXPECT_EQ(rows("xt_log", "logid=30"), 0);
    EXPECT_EQ(rows("xt_log", "logid in (28,25)"), 2);
    // 29 rows remain on the page after the deletion, and logid 1 from the second page fills the
    // gap.
    EXPECT_EQ(rowsShown().rowCount(), 30) << "the row of the second page moved up";
    EXPECT_EQ(rowsShown().locate("logid", 30), -1);
    EXPECT_GE(rowsShown().locate("logid", 28), 0);
}

// A deletion takes its rows out of the counters, the page shown fills up again from the pages
// after it, and the buttons to a page no longer there go off; after 全部 every button stays off.
TEST_F(SystemLogWindowTest, PagerCountersFollowADeletion)
{
    // Set before the window opens, so that 31 rows make four pages.
    PageSize = 10;
    open();
    GridPagingBar *bar = window->grid->pagingBar();
    // The digits show the pager's buttons as on (1) or off (0); on the first page those leading
    // back are off.
    EXPECT_EQ(PagerState(bar), "00111 总记录：31 总页数：4 当前页：1");
    GridModel *model = window->grid->model();
    auto deleteFirstTwo = [&] {
        // Clears any remaining ticks, so that exactly the first two rows shown are deleted.
        model->setAllChecked(false);
        for (int position : {0, 1})
            model->setChecked(model->recordOrder().at(position), true);
        QTest::mouseClick(window->deleteButton, Qt::LeftButton);
        waitIdle();
    };
    deleteFirstTwo();
    // Eight rows are left on the page and two move up from the next; 29 rows then need only three
    // pages.
    EXPECT_EQ(rowsShown().rowCount(), 10);
    EXPECT_EQ(PagerState(bar), "00111 总记录：29 总页数：3 当前页：1");
    QTest::mouseClick(bar->allButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(PagerState(bar), "00000 总记录：29 总页数：1 当前页：1");
    deleteFirstTwo();
    // With all rows on one page there is nothing to refill from, so 29 rows simply become 27.
    EXPECT_EQ(rowsShown().rowCount(), 27);
    EXPECT_EQ(PagerState(bar), "00000 总记录：27 总页数：1 当前页：1");
}

TEST_F(SystemLogWindowTest, NoAnswerOrAnEmptyListDeletesNothing)
{
    open();
    boxes.answerWith(QMessageBox::No);
    QTest::mouseClick(window->deleteButton, Qt::LeftButton);
    waitIdle();
    // The 31 rows of today and the two of yesterday are all still there.
    EXPECT_EQ(rows("xt_log"), 33);
    window->tree->selectAbsoluteIndex(8); // 去年
    emit window->tree->itemClicked(window->tree->currentItem(), 0);
    waitIdle();
    // The number of boxes so far; on an empty list the delete button must not even ask, so the
    // number stays the same.
    const int questions = boxes.texts.size();
    QTest::mouseClick(window->deleteButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.size(), questions);
}

} // namespace
