// The condition texts of the panel and the detail and summary queries, run on a real data file
// against fixture claims whose figures the test works out itself.
#include "ProgramFolder.h"
#include "StatisticsFixtures.h"

#include "common/Globals.h"
#include "statistics/StatisticsQuery.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// The date part of the default conditions for FixtureToday(): from the first of the month up to
// and including today.
const QString StartRange =
    QStringLiteral(" and b.billdate>='2026-12-01' and b.billdate<='2026-12-17'");

// Each case starts from the defaults, applies its change and compares the whole text, so spacing
// and the order of the fragments count as well.
TEST(StatisticsConditionText, FragmentsOfTheTickedConditions)
{
    struct Case {
        const char *name;
        std::function<void(StatisticsConditions &)> change;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"defaults", [](auto &) {}, "1=1" + StartRange + " and b.billstate=0"},
        {"nothing ticked", [](auto &c) { c.billDateTicked = c.billStateTicked = false; }, "1=1"},
        {"state 全部 adds nothing", [](auto &c) { c.billState = StatisticsConditions::AllStates; },
         "1=1" + StartRange},
        {"state 已作废", [](auto &c) { c.billState = StatisticsConditions::Voided; },
         "1=1" + StartRange + " and b.billstate=2"},
        {"void date takes the whole end day",
         [](auto &c) {
             // The void time carries a clock time and is compared as text, so '2026-12-17
             // 15:30:00' is greater than '2026-12-17'. The end bound is therefore the next day,
             // exclusive, which keeps a bill voided that afternoon in the range.
             c.billDateTicked = c.billStateTicked = false;
             c.voidDateTicked = true;
         },
         "1=1 and b.zfdate>='2026-12-01' and b.zfdate<'2026-12-18'"},
        {"apostrophe doubled, wildcards kept",
         [](auto &c) {
             // The quote has to be doubled because the value is written into the SQL text itself.
             // The % and _ pass through unescaped and go on working as wildcards.
             c.billDateTicked = c.billStateTicked = false;
             c.billCodeTicked = true;
             c.billCode = "ab'c%_";
         },
         "1=1 and b.billcode like '%ab''c%_%'"},
        {"ticked but empty adds nothing; blanks are a text",
         [](auto &c) {
             // Supervisor and issuer are ticked with no text and must leave no fragment, while two
             // blanks as the item name are neither trimmed nor taken as empty.
             c.billDateTicked = c.billStateTicked = false;
             c.supervisorTicked = c.issuerTicked = true;
             c.itemNameTicked = true;
             c.itemName = "  ";
         },
         "1=1 and a.name like '%  %'"},
        {"a value without its tick adds nothing",
         [](auto &c) {
             c.billDateTicked = c.billStateTicked = false;
             c.claimant = "张三";
         },
         "1=1"},
        {"every condition in the panel's order",
         [](auto &c) {
             c.billStateTicked = false;
             c.billDateTicked = false;
             c.billCodeTicked = c.issuerTicked = c.supervisorTicked = c.accountantTicked = true;
             c.cashierTicked = c.claimantTicked = c.departmentTicked = c.paymentTicked = true;
             // Each box gets a different number, so two swapped columns would show in the text.
             // Codes, item names and remarks are matched with like, the names chosen from lists
             // with =.
             c.remarkTicked = c.itemCodeTicked = c.itemNameTicked = c.lineRemarkTicked = true;
             c.billCode = "1";
             c.issuer = "2";
             c.supervisor = "3";
             c.accountant = "4";
             c.cashier = "5";
             c.claimant = "6";
             c.department = "7";
             c.payment = "8";
             c.remark = "9";
             c.itemCode = "10";
             c.itemName = "11";
             c.lineRemark = "12";
         },
         "1=1 and b.billcode like '%1%' and b.op_name='2' and b.zg_name='3' and b.kj_name='4'"
         " and b.skr_name='5' and b.ywy_name='6' and b.department_name='7'"
         " and b.skfs_name='8' and b.m_remark like '%9%' and a.tablecode like '%10%'"
         " and a.name like '%11%' and a.d_remark like '%12%'"},
    };
    for (const auto &c : cases) {
        StatisticsConditions conditions = StatisticsConditions::Defaults(FixtureToday());
        c.change(conditions);
        EXPECT_EQ(BuildConditionText(conditions), c.expected) << c.name;
    }
}

TEST(StatisticsConditionText, StartTextIsTheDefaultsWithoutTheLeadingOneEqualsOne)
{
    // The start text begins with a blank and has no "and" of its own: " b.billdate>='2026-12-01'
    // and ...". That is why "1=1 and" is put before it without a space.
    const QString start = StartConditionText(QDate(2026, 12, 1), FixtureToday());
    EXPECT_EQ("1=1 and" + start,
              BuildConditionText(StatisticsConditions::Defaults(FixtureToday())));
}

TEST(StatisticsDetailFields, LayoutFieldsFromTheLineFirstThenTheBill)
{
    const QStringList line = {"saledetailid", "saleid", "tablecode", "qty", "amt"};
    const QStringList bill = {"saleid", "billcode", "billstate", "amt"};
    // The two id columns come first though saledetailid was not asked for. "SaleId" is then
    // dropped as a repeat despite its capitals, amt is taken from the line although the bill has
    // one too, and the unknown, repeated and empty names vanish.
    EXPECT_EQ(DetailFieldList({"billcode", "SaleId", "qty", "amt", "nosuchfield", "billcode", ""},
                              line, bill),
              "a.saledetailid,a.saleid,b.billcode,a.qty,a.amt");
}

// The folder is a member, so it is constructed before SetUp inserts the claims and lives until the
// test has ended.
class StatisticsQueryTest : public ::testing::Test
{
  protected:
    void SetUp() override { InsertFixtureClaims(); }
    ProgramFolder folder;
};

// Rows of a summary result, by (month, key).
std::map<std::pair<QString, std::optional<QString>>, FixtureTotals> summaryRows(const MemTable &t,
                                                                                bool byMonth)
{
    // Same map type as FixtureSummary returns, so the two can be compared directly. The line count
    // stays 0 here, and expectSameTotals does not look at it.
    std::map<std::pair<QString, std::optional<QString>>, FixtureTotals> rows;
    for (int r = 0; r < t.rowCount(); ++r) {
        const QVariant key = t.value(r, "by_name");
        const QString month = byMonth ? t.text(r, "by_date") : QString();
        // The figures are assigned, not added: if the query returned a group twice, the last row
        // would win and the totals would differ from the expected ones.
        auto &row = rows[{month, key.isNull() ? std::nullopt : std::optional(key.toString())}];
        // An SQL sum over nothing but nulls is null, so a group such as C02, whose one amount is
        // null, has to be turned into 0 by the query.
        EXPECT_FALSE(t.value(r, "by_totalqty").isNull());
        EXPECT_FALSE(t.value(r, "by_totalamt").isNull());
        row.qty = t.floatValue(r, "by_totalqty");
        row.amt = t.floatValue(r, "by_totalamt");
    }
    return rows;
}

void expectSameTotals(const std::map<std::pair<QString, std::optional<QString>>, FixtureTotals> &a,
                      const std::map<std::pair<QString, std::optional<QString>>, FixtureTotals> &b,
                      const QString &what)
{
    // The loop below tests just one iterator for its end, so the sizes must agree first. A failed
    // ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(a.size(), b.size()) << qPrintable(what);
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        EXPECT_EQ(ia->first, ib->first) << qPrintable(what);
        EXPECT_DOUBLE_EQ(ia->second.qty, ib->second.qty) << qPrintable(what);
        EXPECT_DOUBLE_EQ(ia->second.amt, ib->second.amt) << qPrintable(what);
    }
}

TEST_F(StatisticsQueryTest, SummaryByEveryKeyMatchesTheLines)
{
    const QString condition = StartConditionText(QDate(2026, 12, 1), FixtureToday());
    for (int key = 0; key < StatisticsKeys().size(); ++key)
        for (bool byMonth : {false, true}) {
            const SummaryQuery q = BuildSummaryQuery(key, byMonth, condition);
            MemTable t;
            ASSERT_TRUE(RunStatisticsQuery(t, q.sql)) << qPrintable(q.sql);
            // The filter restates the condition text in C++: bill in state 0 and dated within the
            // range, both ends included.
            const auto expected = FixtureSummary(key, byMonth, [](const FixtureLine &l) {
                return FixtureLineInStart(l, QDate(2026, 12, 1), FixtureToday());
            });
            expectSameTotals(summaryRows(t, byMonth), expected, StatisticsKeys()[key].caption);
        }
}

TEST_F(StatisticsQueryTest, SummaryKeepsNullAndEmptyKeysApartAndOrdersByKey)
{
    // Category: C01 has none (null), C02 an empty one; with "1=1" the headerless line counts.
    const SummaryQuery q = BuildSummaryQuery(2, false, "1=1");
    EXPECT_EQ(q.caption, "项目类别统计");
    MemTable t;
    ASSERT_TRUE(RunStatisticsQuery(t, q.sql));
    ASSERT_EQ(t.rowCount(), 5);
    EXPECT_TRUE(t.value(0, "by_name").isNull()); // null sorts first
    EXPECT_EQ(t.value(1, "by_name"), QVariant(QString()));
    EXPECT_FALSE(t.value(1, "by_name").isNull());
    EXPECT_DOUBLE_EQ(t.floatValue(1, "by_totalamt"), 0.0); // its only amount is null
    EXPECT_EQ(t.text(2, "by_name"), "差旅");
    EXPECT_EQ(t.text(3, "by_name"), "招待");
    EXPECT_EQ(t.text(4, "by_name"), "杂项");
}

TEST_F(StatisticsQueryTest, SummaryByMonthNewestMonthFirst)
{
    const SummaryQuery q = BuildSummaryQuery(6, true, "1=1 and b.billstate=0");
    EXPECT_EQ(q.caption, "报销人统计【按年月分组小计】");
    MemTable t;
    ASSERT_TRUE(RunStatisticsQuery(t, q.sql));
    QStringList order;
    for (int r = 0; r < t.rowCount(); ++r)
        order << t.text(r, "by_date") + " " + t.text(r, "by_name");
    // Months run downwards but the names inside a month run upwards. 张三 has bills 1 and 3 in
    // December, which make one row; 王五 is absent because bill 4 is voided.
    EXPECT_EQ(order, QStringList({"2026-12 张三", "2026-12 李四", "2026-11 李四"}));
}

TEST_F(StatisticsQueryTest, PanelConditionsSelectTheRightLines)
{
    struct Case {
        const char *name;
        std::function<void(StatisticsConditions &)> change;
        QList<int> lines; // saledetailid, in bill-number order
    };
    const std::vector<Case> cases = {
        {"defaults", [](auto &) {}, {1, 2, 4, 3, 5, 6}},
        {"voided today counts in a void range ending today",
         [](auto &c) {
             // The bill date stays ticked as well; bill 4 is dated 2026-12-10 and so passes both
             // ranges.
             c.voidDateTicked = true;
             c.billState = StatisticsConditions::Voided;
         },
         {7}},
        {"one-day bill range",
         [](auto &c) { c.billDateFrom = c.billDateTo = FixtureToday(); },
         {5, 6}},
        {"apostrophe in a like condition",
         [](auto &c) {
             // The text lies in the middle of bill 2's remark, 招待'客户, so it is found only if the
             // quote is doubled and both sides are left open.
             c.remarkTicked = true;
             c.remark = "待'客";
         },
         {4, 3}},
        {"underscore is a wildcard",
         [](auto &c) {
             c.itemCodeTicked = true;
             c.itemCode = "A_1";
         },
         {1, 4}},
        {"names compare whole",
         [](auto &c) {
             c.claimantTicked = true;
             c.claimant = "张";
         },
         {}},
        {"start after end finds nothing",
         [](auto &c) { std::swap(c.billDateFrom, c.billDateTo); },
         {}},
    };
    for (const auto &c : cases) {
        StatisticsConditions conditions = StatisticsConditions::Defaults(FixtureToday());
        c.change(conditions);
        MemTable t;
        ASSERT_TRUE(
            LoadDetailStatistics(t, {"billcode", "tablecode"}, BuildConditionText(conditions)))
            << c.name;
        QList<int> ids;
        // saledetailid can be read although the layout names just two other fields, since the
        // query adds the id columns itself.
        for (int r = 0; r < t.rowCount(); ++r)
            ids << t.intValue(r, "saledetailid");
        EXPECT_EQ(ids, c.lines) << c.name;
    }
}

TEST_F(StatisticsQueryTest, DetailRowsCarryLineAndBillColumnsAndTheLinesOwnSaleid)
{
    MemTable t;
    ASSERT_TRUE(LoadDetailStatistics(t, {"ywy_name", "qty", "amt", "saleid", "nosuch"}, "1=1"));
    EXPECT_EQ(t.fieldCount(), 5); // saledetailid, saleid, ywy_name, qty, amt
    EXPECT_FALSE(t.hasField("nosuch"));
    ASSERT_EQ(t.rowCount(), int(FixtureLines().size()));
    // A line without its bill sorts first (null bill number) and keeps its saleid.
    EXPECT_EQ(t.intValue(0, "saledetailid"), 9);
    EXPECT_EQ(t.intValue(0, "saleid"), 99);
    EXPECT_TRUE(t.value(0, "ywy_name").isNull());
    EXPECT_EQ(t.text(1, "ywy_name"), "张三");
}

TEST_F(StatisticsQueryTest, DetailGroupedComesInKeyOrderThenBillNumber)
{
    MemTable t;
    // The last argument puts the grouping column before the bill number in the order. Without it
    // 李四's BX002 would stand between 张三's BX001 and BX003 and split the group.
    ASSERT_TRUE(
        LoadDetailStatistics(t, {"ywy_name", "billcode"}, "1=1 and b.billstate=0", "b.ywy_name"));
    QStringList order;
    for (int r = 0; r < t.rowCount(); ++r)
        order << t.text(r, "ywy_name") + " " + t.text(r, "billcode");
    EXPECT_EQ(order, QStringList({"张三 BX001", "张三 BX001", "张三 BX003", "张三 BX003",
                                  "李四 BX002", "李四 BX002", "李四 BX005"}));
}

TEST_F(StatisticsQueryTest, FailedQueryIsLoggedAndReported)
{
    MemTable t;
    // The condition goes into the SQL unchecked, so an unknown column fails in the database. The
    // call must return false, leave the table closed and log the statement, so that the bad
    // condition can be found there.
    EXPECT_FALSE(LoadDetailStatistics(t, {"qty"}, "b.nosuchcolumn=1"));
    EXPECT_FALSE(t.isActive());
    EXPECT_TRUE(folder.errorLogText().contains("A_10000"));
    EXPECT_TRUE(folder.errorLogText().contains("b.nosuchcolumn=1"));
    EXPECT_FALSE(RunStatisticsQuery(t, BuildSummaryQuery(0, false, "((").sql));
}

} // namespace
