#include "ProgramFolder.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/BillNumbering.h"
#include "data/Connections.h"

#include <gtest/gtest.h>

namespace {

// Rule 4 numbers ss_sale.billcode; every case starts from this rule and changes some columns.
const char *BaseRule = "billmark='BX', codetype='年月日', separator='-', startno='0001',"
                       " tablename='ss_sale', dateseparator=0, notype=-1, departmentlimit=0";

class BillNumberingTest : public ::testing::Test {
protected:
    void SetUp() override { SetFixedNow(QDateTime(QDate(2026, 3, 7), QTime(9, 0))); }
    void TearDown() override
    {
        OperatorDepartment.clear();
        ShortYearInCodes = false;
    }
    void setRule(const QString &assignments, int rule = 4)
    {
        folder.execData(QStringLiteral("update xt_billconfig set %1 where billconfigid=%2")
                            .arg(assignments)
                            .arg(rule));
    }
    void resetRule(const QString &assignments = QString())
    {
        setRule(BaseRule);
        if (!assignments.isEmpty())
            setRule(assignments);
    }
    void addBills(const QStringList &codes)
    {
        DbConnection conn(DataConnectionDefName);
        for (const QString &code : codes)
            conn.exec("insert into ss_sale(billcode,billdate) values(?,'2026-03-07')", {code});
    }
    QString next(int rule = 4)
    {
        DbConnection conn(DataConnectionDefName);
        return BillNumberGenerator(conn, rule, QString());
    }
    ProgramFolder folder;
};

TEST_F(BillNumberingTest, DateLayoutsAndSeparators)
{
    struct Case {
        const char *assignments;
        bool twoYear;
        const char *code;
    } cases[] = {
        {"codetype='年'", false, "BX-2026-0001"},
        {"codetype='年月'", false, "BX-202603-0001"},
        {"codetype='月年'", false, "BX-032026-0001"},
        {"codetype='年月日'", false, "BX-20260307-0001"},
        {"codetype='月日年'", false, "BX-03072026-0001"},
        {"codetype='自定义'", false, "BX-0001"},
        {"codetype=''", false, "BX-0001"},
        {"codetype='年月日', dateseparator=-1", false, "BX-2026-03-07-0001"},
        {"codetype='月日年', dateseparator=-1, separator='.'", false, "BX.03.07.2026.0001"},
        {"codetype='年月', dateseparator=-1, separator=''", false, "BX2026030001"},
        {"codetype='年月日'", true, "BX-260307-0001"},
        {"codetype='月年', dateseparator=-1", true, "BX-03-26-0001"},
        {"startno='000001'", false, "BX-20260307-000001"},
        {"codetype='自定义', billmark='B''X', separator=''", false, "B'X0001"},
        {"codetype='自定义', billmark='', separator=''", false, "0001"},
    };
    for (const Case &c : cases) {
        resetRule(c.assignments);
        ShortYearInCodes = c.twoYear;
        EXPECT_EQ(next(), QString::fromUtf8(c.code)) << c.assignments;
    }
}

TEST_F(BillNumberingTest, SerialPerPrefixOrRunningOnOverTheTable)
{
    addBills({"BX-20260306-0153", "BX-20260307-0002", "BX-20260307-0007", "GLBX-20260307-0400"});
    resetRule();
    EXPECT_EQ(next(), "BX-20260307-0008"); // only today's codes count
    resetRule("notype=0");
    EXPECT_EQ(next(), "BX-20260307-0401"); // the serial runs on over every code
    SetFixedNow(QDateTime(QDate(2026, 3, 8), QTime(8, 0)));
    resetRule();
    EXPECT_EQ(next(), "BX-20260308-0001"); // a new day starts again
}

TEST_F(BillNumberingTest, DepartmentMarkOfTheOperator)
{
    folder.execData("insert into aa_department(departmentid,name,billmark,useflag) values"
                    "(2,'财务部','CW',0),(3,'停用部','TY',1),(4,'无标记部','',0),"
                    "(5,'O''Brien部','OB',0)");
    addBills({"CWBX-20260307-0004", "BX-20260307-0009"});
    struct Case {
        const char *department;
        const char *assignments;
        const char *code;
    } cases[] = {
        {"财务部", "departmentlimit=-1", "CWBX-20260307-0005"},
        {"财务部", "departmentlimit=-1, dateseparator=-1", "CW-BX-2026-03-07-0001"},
        {"财务部", "departmentlimit=0", "BX-20260307-0010"},
        {"", "departmentlimit=-1", "BX-20260307-0010"},
        {"停用部", "departmentlimit=-1", "BX-20260307-0010"},
        {"停用部", "departmentlimit=-1, dateseparator=-1", "-BX-2026-03-07-0001"},
        {"无标记部", "departmentlimit=-1, dateseparator=-1", "-BX-2026-03-07-0001"},
        {"O'Brien部", "departmentlimit=-1", "OBBX-20260307-0001"},
    };
    for (const Case &c : cases) {
        resetRule(c.assignments);
        OperatorDepartment = QString::fromUtf8(c.department);
        EXPECT_EQ(next(), QString::fromUtf8(c.code)) << c.department << " " << c.assignments;
    }
}

TEST_F(BillNumberingTest, SerialsWidenPastTheDigitCountInsteadOfRepeating)
{
    for (const char *notype : {"-1", "0"}) {
        folder.execData("delete from ss_sale");
        resetRule(QStringLiteral("startno='01', notype=") + notype);
        addBills({"BX-20260307-98", "BX-20260307-99"});
        EXPECT_EQ(next(), "BX-20260307-100") << notype;
        addBills({"BX-20260307-100"});
        EXPECT_EQ(next(), "BX-20260307-101") << notype;
    }
    // Over the whole table, yesterday's widened serial is read in full as well.
    folder.execData("delete from ss_sale");
    resetRule("notype=0");
    addBills({"BX-20260306-9999", "BX-20260306-10000"});
    EXPECT_EQ(next(), "BX-20260307-10001");
}

TEST_F(BillNumberingTest, OverTheWholeTableAnOlderLongerDateIsNoPartOfTheSerial)
{
    // The layout went from year-month-day to year-month without separators; today's prefix
    // is BX202603.
    struct Case {
        QStringList stored;
        const char *next;
    } cases[] = {
        {{"BX202603050005"}, "BX2026030006"},
        {{"BX202603050005", "BX2026030007"}, "BX2026030008"},
        {{"BX202602289999", "BX2026030012"}, "BX20260310000"},
        // A serial widened past the digit count counts on, also after the older codes.
        {{"BX2026039999", "BX20260310000"}, "BX20260310001"},
        {{"BX202603050005", "BX2026039999", "BX20260310000"}, "BX20260310001"},
        {{"BX2026039999", "BX20260399999", "BX202603100000"}, "BX202603100001"},
    };
    for (const Case &c : cases) {
        folder.execData("delete from ss_sale");
        resetRule("codetype='年月', separator='', notype=0");
        addBills(c.stored);
        EXPECT_EQ(next(), c.next) << c.stored.join(' ').toStdString();
    }
}

TEST_F(BillNumberingTest, MarksBeyondAsciiCountByCharactersNotBytes)
{
    // Today's prefix is 报销-20260307-; the serial follows it, with or without the prefix rule.
    for (const char *notype : {"-1", "0"}) {
        folder.execData("delete from ss_sale");
        resetRule(QStringLiteral("billmark='报销', notype=") + notype);
        addBills({QStringLiteral("报销-20260307-0041"), QStringLiteral("报销-20260307-0007"),
                  QStringLiteral("报销-20260307-备注9")});
        EXPECT_EQ(next(), QStringLiteral("报销-20260307-0042")) << notype;
    }
}

TEST_F(BillNumberingTest, CodesWithoutTrailingDigitsArePassedOver)
{
    addBills({"BX-20260307-0003", "BX-20260307-ABCD", "BX-20260307-12AB"});
    resetRule();
    EXPECT_EQ(next(), "BX-20260307-0004");
    resetRule("notype=0");
    EXPECT_EQ(next(), "BX-20260307-0004");

    // Without a prefix the whole code is the serial; a short one counts by its value.
    folder.execData("delete from ss_sale");
    resetRule("codetype='自定义', billmark='', separator=''");
    addBills({"0001", "0041", "XYZ", "7"});
    EXPECT_EQ(next(), "0042");
}

TEST_F(BillNumberingTest, PrefixIsMatchedLiterallyNotAsAPattern)
{
    // "_" and "%" in a mark are plain characters, and so is the letter case of a stored code.
    addBills({"BAX0005", "B%X-0009", "b_x0003"});
    resetRule("codetype='自定义', billmark='B_X', separator=''");
    EXPECT_EQ(next(), "B_X0004");
    resetRule("codetype='自定义', billmark='%X', separator=''");
    EXPECT_EQ(next(), "%X0001");
}

TEST_F(BillNumberingTest, MasterDataRulesNumberTheTableCode)
{
    EXPECT_EQ(next(3), "YG0002"); // the administrator YG0001 is in the shipped data
    folder.execData("insert into aa_goods(goodsid,tablecode,name) values(1,'XM0041','差旅费')");
    EXPECT_EQ(next(1), "XM0042");
}

TEST_F(BillNumberingTest, SeesRowsOfTheCallersOpenTransaction)
{
    DbConnection conn(DataConnectionDefName);
    conn.begin();
    conn.exec("insert into ss_sale(billcode) values('BX-20260307-0041')");
    EXPECT_EQ(BillNumberGenerator(conn, 4, QString()), "BX-20260307-0042");
    conn.rollback();
    EXPECT_EQ(BillNumberGenerator(conn, 4, QString()), "BX-20260307-0001");
}

TEST_F(BillNumberingTest, FailuresAnswerAnEmptyCodeSilently)
{
    struct Case {
        const char *setup;
        int rule;
    } cases[] = {
        {"select 1", 9}, // no such rule
        {"update xt_billconfig set startno='' where billconfigid=4", 4},
        {"update xt_billconfig set startno=null where billconfigid=4", 4},
        {"update xt_billconfig set tablename='' where billconfigid=4", 4},
        {"update xt_billconfig set tablename='no_such_table' where billconfigid=4", 4},
        {"update xt_billconfig set tablename='ss_sale where billcode>''''' where billconfigid=4",
         4},
    };
    for (const Case &c : cases) {
        resetRule();
        folder.execData(c.setup);
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(BillNumberGenerator(conn, c.rule, "BX-20260307-0001"), "") << c.setup;
    }
    EXPECT_EQ(folder.errorLogText(), "");
}

TEST(TrailingNumbers, ReadAndReplaced)
{
    struct ReadCase {
        int count;
        const char *text;
        int value;
    } reads[] = {{4, "A012", 12}, {4, "12", 0},
                 {4, "0000", 0},  {4, "BX-20260307-0153", 153},
                 {2, "X9", 9},    {10, "2147483647", 2147483647}};
    for (const ReadCase &c : reads)
        EXPECT_EQ(TrailingNumberOf(c.count, c.text), c.value) << c.text;
    EXPECT_THROW(TrailingNumberOf(4, "ABCD"), AppException);
    EXPECT_THROW(TrailingNumberOf(10, "2147483648"), AppException);

    EXPECT_EQ(ReplaceTrailingNumber("000000000000000", 8), "000000000000008");
    EXPECT_EQ(ReplaceTrailingNumber("00", 123), "123");
    EXPECT_EQ(ReplaceTrailingNumber("AB000", 42), "AB042");
}

} // namespace
