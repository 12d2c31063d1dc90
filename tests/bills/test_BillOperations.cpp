// The state operations on stored bills without a screen: void, un-void and delete with their log
// rows, the batch over ticked bills, the fresh read before a modification, the field conditions
// and the query plan of a date node's page.

#include "BillQueryFixture.h"
#include "QueryPlans.h"

#include "bills/BillOperations.h"
#include "bills/BillQuery.h"
#include "data/DataAccess.h"
#include "grids/DateTreeFilter.h"
#include "grids/GridPager.h"

#include <QRegularExpression>

using namespace billquery;

namespace
{

class BillOperationsTest : public BillQueryTest
{
  protected:
    void SetUp() override
    {
        BillQueryTest::SetUp();
        addBill({1, "BX-N", "2026-03-01", 0});
        addBill({2, "BX-V", "2026-03-02", 2});
        addBill({3, "BX-A", "2026-03-03", 1});
        addLines(1, {"打车费", "住宿费"}, 11);
        folder.execData("insert into xt_log(logid,billid,billcode,opcontent,logflag) "
                        "values(1,1,'BX-N','【新增】单据',0)");
        folder.execData("insert into xt_tablekey(tablename,maxkey) values('xt_log',1)");
        folder.execData("insert into aa_picfile(picfileid,referbilltype,refermasterid,"
                        "referdetailid) values(1,2,1,1)");
    }
    int logRows(int saleId) const
    {
        return scalar(QString("select count(*) from xt_log where billid=%1").arg(saleId));
    }
};

TEST_F(BillOperationsTest, VoidAndUnvoidWriteTheStateTheVoiderAndOneLogRowEach)
{
    OperatorName = QStringLiteral("O'Neil");
    EXPECT_EQ(ChangeBillState(1, VoidBill), "");
    EXPECT_EQ(scalar("select billstate from ss_sale where saleid=1"), 2);
    EXPECT_EQ(value("select zf_name from ss_sale where saleid=1").toString(), "O'Neil");
    EXPECT_EQ(value("select zfdate from ss_sale where saleid=1").toString(), "2026-03-18 09:30:00");
    EXPECT_EQ(value("select opcontent from xt_log where billid=1 order by logid desc").toString(),
              "【作废】单据");
    EXPECT_EQ(value("select billcode from xt_log where billid=1 order by logid desc").toString(),
              "BX-N");
    EXPECT_EQ(value("select op_name from xt_log where billid=1 order by logid desc").toString(),
              "O'Neil");
    EXPECT_EQ(scalar("select logflag from xt_log where billid=1 order by logid desc"), 0);

    EXPECT_EQ(ChangeBillState(1, UnvoidBill), "");
    EXPECT_EQ(scalar("select billstate from ss_sale where saleid=1"), 0);
    const QVariant voider = value("select zf_name from ss_sale where saleid=1");
    EXPECT_FALSE(voider.isNull());
    EXPECT_EQ(voider.toString(), "");
    EXPECT_TRUE(value("select zfdate from ss_sale where saleid=1").isNull());
    EXPECT_EQ(value("select opcontent from xt_log where billid=1 order by logid desc").toString(),
              "【反作废】单据");
    EXPECT_EQ(logRows(1), 3);
}

TEST_F(BillOperationsTest, ABillInTheWrongStateIsRefusedWithoutALogRow)
{
    const struct {
        int saleId;
        int operation;
        const char *answer;
    } cases[] = {
        {2, VoidBill, "单据状态已改变或已删除！"},   // already voided
        {1, UnvoidBill, "单据状态已改变或已删除！"}, // normal
        {3, VoidBill, "单据状态已改变或已删除！"},   // audited
        {3, UnvoidBill, "单据状态已改变或已删除！"}, {3, DeleteBill, "单据已作废或已删除！"},
        {2, DeleteBill, "单据已作废或已删除！"},  // voided
        {99, DeleteBill, "单据已作废或已删除！"}, // gone
        {99, VoidBill, "单据状态已改变或已删除！"},
    };
    for (const auto &c : cases) {
        const int before = scalar("select count(*) from xt_log");
        const int state =
            scalar(QString("select billstate from ss_sale where saleid=%1").arg(c.saleId));
        EXPECT_EQ(ChangeBillState(c.saleId, c.operation), QString::fromUtf8(c.answer))
            << c.saleId << " " << c.operation;
        EXPECT_EQ(scalar("select count(*) from xt_log"), before);
        EXPECT_EQ(scalar(QString("select billstate from ss_sale where saleid=%1").arg(c.saleId)),
                  state);
    }
    EXPECT_TRUE(folder.errorLogText().isEmpty());
}

TEST_F(BillOperationsTest, DeleteRemovesHeaderAndLinesButKeepsAttachmentsAndEarlierLogRows)
{
    EXPECT_EQ(ChangeBillState(1, DeleteBill), "");
    EXPECT_EQ(scalar("select count(*) from ss_sale where saleid=1"), 0);
    EXPECT_EQ(scalar("select count(*) from ss_saledetail where saleid=1"), 0);
    EXPECT_EQ(scalar("select count(*) from aa_picfile where refermasterid=1"), 1);
    EXPECT_EQ(logRows(1), 2);
    EXPECT_EQ(value("select opcontent from xt_log where billid=1 order by logid desc").toString(),
              "【删除】单据");
}

TEST_F(BillOperationsTest, ALogRowThatCannotBeWrittenUndoesTheChange)
{
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec("create trigger no_log before insert on xt_log begin "
                  "select raise(abort,'log refused'); end");
    }
    for (const auto &[operation, failure] : {std::pair{int(VoidBill), QString("作废失败！")},
                                             std::pair{int(DeleteBill), QString("删除失败！")}})
        EXPECT_EQ(ChangeBillState(1, operation), failure);
    EXPECT_EQ(ChangeBillState(2, UnvoidBill), "反作废失败！");
    EXPECT_EQ(scalar("select billstate from ss_sale where saleid=1"), 0);
    EXPECT_EQ(scalar("select count(*) from ss_saledetail where saleid=1"), 2);
    EXPECT_EQ(scalar("select billstate from ss_sale where saleid=2"), 2);
    EXPECT_EQ(folder.errorLogText().count("[B_10014] [0_-1_0]"), 3);
    EXPECT_TRUE(folder.errorLogText().contains("log refused"));
}

TEST_F(BillOperationsTest, TheBatchRunsFromTheLastTickedBillAndListsFailuresInThatOrder)
{
    addBill({4, "BX-4", "2026-03-04", 0});
    addBill({5, "BX-5", "2026-03-05", 2});
    // Rows 1 to 4 of a list: bills 4, 2 (voided), 1 and 5 (voided).
    const QVector<TickedBill> ticked = {{1, 4}, {2, 2}, {3, 1}, {4, 5}};
    QVector<int> changed;
    const QString failures =
        ChangeTickedBillsState(ticked, VoidBill, [&](int saleId) { changed << saleId; });
    EXPECT_EQ(changed, QVector<int>({1, 4}));
    EXPECT_EQ(failures, "序号4：单据状态已改变或已删除！\r\n序号2：单据状态已改变或已删除！\r\n");
    EXPECT_EQ(ChangeTickedBillsState({}, DeleteBill, {}), "");
}

TEST_F(BillOperationsTest, TheFreshReadTellsAFailedReadFromAMissingBill)
{
    folder.execData("update ss_sale set printqty=3 where saleid=1");
    const BillBeforeModify printed = ReadBillBeforeModify(1);
    EXPECT_TRUE(printed.readOk && printed.exists);
    EXPECT_EQ(printed.printQty, 3);
    const BillBeforeModify gone = ReadBillBeforeModify(99);
    EXPECT_TRUE(gone.readOk);
    EXPECT_FALSE(gone.exists);
    folder.execData("alter table ss_sale rename to ss_sale_moved");
    EXPECT_FALSE(ReadBillBeforeModify(1).readOk);
}

TEST_F(BillOperationsTest, HeadersOfManyBillsAreReadInPieces)
{
    DbConnection conn(DataConnectionDefName);
    Transaction tx(conn);
    QVector<int> ids;
    for (int id = 100; id < 1300; ++id) {
        conn.exec("insert into ss_sale(saleid,billcode) values(?,?)", {id, QString::number(id)});
        ids << id;
    }
    tx.commit();
    ids << 99999; // gone: no row
    MemTable rows;
    ASSERT_TRUE(ReadBillHeaders(ids, "saleid,billtype,billcode", rows));
    EXPECT_EQ(rows.rowCount(), 1200);
    EXPECT_GE(rows.locate("saleid", 1299), 0);
}

// --- conditions of the field chooser ---

TEST(BillFieldQuery, ItemsBuildTheirConditionsWithTheTextQuoted)
{
    const struct {
        int item;
        const char *typed;
        const char *condition;
    } cases[] = {
        {7, "O'Brien", " a.ywy_name like '%O''Brien%'"},
        {1, "BX", " a.billcode like '%BX%'"},
        {10, "2026", " a.zfdate like '%2026%'"},
        {12, " ", " a.m_remark like '% %'"},
        {13, "XM",
         " exists (select 1 from ss_saledetail x where a.saleid=x.saleid and "
         "x.tablecode like '%XM%')"},
        {14, "", " 1=1"},
        {15, "", " 1=1"},
        {0, "a'b",
         " (a.billcode like '%a''b%' or a.billdate like '%a''b%' or a.zg_name like '%a''b%' or "
         "a.kj_name like '%a''b%' or a.skr_name like '%a''b%' or a.ywy_name like '%a''b%' or "
         "a.department_name like '%a''b%' or a.skfs_name like '%a''b%' or "
         "a.m_remark like '%a''b%')"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BillFieldQueryCondition(c.item, QString::fromUtf8(c.typed)).value_or("none"),
                  QString::fromUtf8(c.condition))
            << c.item;
    EXPECT_FALSE(BillFieldQueryCondition(ShowAllBillsItem, "x").has_value());
    EXPECT_EQ(BillFieldQueryItems().size(), 16);
}

// --- the page of a date node ---

// A date node's count and page seek the node's days in an index on billdate: no statement
// reads every bill, however many there are.
TEST_F(BillOperationsTest, EachDateNodeCountsAndReadsItsPageThroughTheBillDateIndex)
{
    for (const QString &label : DateTreeLabels(false)) {
        const QString condition = DateTreeCondition(true, 1, label, "billdate", "1=1");
        GridPageResult page;
        const QStringList selects =
            SelectsRunBy([&] { page = LoadGridPage(BillListPageQuery("*", condition, 1)); });
        ASSERT_EQ(selects.size(), 2) << label.toStdString(); // the count, then the page
        EXPECT_TRUE(selects[0].contains("count(1)"));
        for (const QString &sql : selects) {
            const QString plan = QueryPlan(sql);
            EXPECT_TRUE(
                plan.contains(QRegularExpression("SEARCH a USING (COVERING )?INDEX ix_ss_sale_\\w+ "
                                                 "\\(billdate>\\? AND billdate<\\?\\)")))
                << label.toStdString() << ": " << plan.toStdString();
            EXPECT_FALSE(plan.contains("SCAN"))
                << label.toStdString() << ": " << plan.toStdString();
        }
        if (label == "本月")
            EXPECT_EQ(page.recordCount, 3);
    }
}

} // namespace
