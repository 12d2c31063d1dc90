#include "ProgramFolder.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/BillNumbering.h"
#include "data/Connections.h"
#include "data/SqlFunctions.h"

#include <sqlite3.h>

#include <random>

#include <gtest/gtest.h>

namespace
{

// Rule 4 numbers ss_sale.billcode; every case starts from this rule and changes some columns.
const char *BaseRule = "billmark='BX', codetype='年月日', separator='-', startno='0001',"
                       " tablename='ss_sale', dateseparator=0, notype=-1, departmentlimit=0";

class BillNumberingTest : public ::testing::Test
{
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
        Transaction tx(conn);
        for (const QString &code : codes)
            conn.exec("insert into ss_sale(billcode,billdate) values(?,'2026-03-07')", {code});
        tx.commit();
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

TEST_F(BillNumberingTest, ZerosInFrontCountForNothing)
{
    // A longer serial with zeros in front is a smaller number than a shorter one without.
    for (const char *notype : {"-1", "0"}) {
        folder.execData("delete from ss_sale");
        resetRule(QStringLiteral("notype=") + notype);
        addBills({"BX-20260307-0012", "BX-20260307-999"});
        EXPECT_EQ(next(), "BX-20260307-1000") << notype;
    }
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
        // A code of another scheme, one character longer, is read after today's prefix too,
        // though its digits begin one character before that.
        {{"ZZ-9999", "ABCDEF-123456"}, "BX20260323457"},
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

// The serials of the stored codes as a rule reads them, code by code: the model that the
// indexed search of the numbering must agree with.
class CodeByCodeModel
{
  public:
    CodeByCodeModel(const QStringList &codes, const QString &prefix, int digits, bool perPrefix)
        : codes_(codes), prefix_(prefix), digits_(digits), perPrefix_(perPrefix)
    {
    }

    // The next code, passing over serials that could not be continued or whose successor is
    // stored.
    QString next() const
    {
        qint64 ceiling = 999'999'999'999'999'999;
        for (;;) {
            const qint64 greatest = greatestBelow(ceiling);
            QString serial = QString::number(greatest + 1);
            if (serial.size() < digits_)
                serial = serial.rightJustified(qMin(digits_, 15), QLatin1Char('0'));
            const QString code = prefix_ + serial;
            if (greatest + 1 < ceiling || !isStored(code))
                return code;
            ceiling = greatest;
        }
    }

  private:
    // The value of the digits at the end of the text: -1 when there are none or more than 18.
    static qint64 trailingValue(const QString &text)
    {
        qsizetype start = text.size();
        while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
            --start;
        const qsizetype count = text.size() - start;
        return count == 0 || count > 18 ? -1 : text.mid(start).toLongLong();
    }
    bool isStored(const QString &code) const
    {
        for (const QString &c : codes_)
            if (c.compare(code, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    qint64 greatestBelow(qint64 ceiling) const
    {
        const auto below = [&](qint64 v) { return v >= 0 && v < ceiling ? v : 0; };
        qint64 greatest = 0;
        if (perPrefix_ && !prefix_.isEmpty()) {
            for (const QString &c : codes_)
                if (c.startsWith(prefix_, Qt::CaseInsensitive))
                    greatest = qMax(greatest, below(trailingValue(c.mid(prefix_.size()))));
            return greatest;
        }
        if (prefix_.isEmpty()) {
            for (const QString &c : codes_)
                greatest = qMax(greatest, below(trailingValue(c)));
            return greatest;
        }
        std::vector<qint64> widened(18, 0);
        for (const QString &c : codes_) {
            greatest = qMax(greatest, below(trailingValue(c.right(digits_))));
            const qsizetype extra = c.size() - prefix_.size() - digits_;
            if (extra >= 1 && extra <= 18)
                widened[extra - 1] =
                    qMax(widened[extra - 1], below(trailingValue(c.mid(prefix_.size()))));
        }
        for (int k = 0; k < 18; ++k) {
            const int width = qMin(digits_ + k, 18);
            if (greatest < QString(width, QLatin1Char('9')).toLongLong())
                break;
            greatest = qMax(greatest, widened[k]);
        }
        return greatest;
    }

    QStringList codes_;
    QString prefix_;
    int digits_;
    bool perPrefix_;
};

TEST_F(BillNumberingTest, AgreesWithTheStoredCodesReadOneByOne)
{
    struct Rule {
        const char *assignments;
        const char *prefix; // today's (2026-03-07)
        int digits;
    } rules[] = {
        {"", "BX-20260307-", 4},
        {"codetype='年月', separator=''", "BX202603", 4}, // the date runs into the serial
        {"codetype='自定义', separator='', startno='01'", "BX", 2},
        {"codetype='自定义', billmark='', separator=''", "", 4},
        {"codetype='年', billmark='', separator=''", "2026", 4}, // a prefix of digits only
    };
    // Codes of today, of other days and layouts, other letter cases, other marks, widened and
    // hand-typed serials, and texts that end in no serial at all.
    const QStringList heads = {
        "BX-20260307-", "BX-20260306-", "bx-20260307-", "GLBX-20260307-", "BX202603",
        "BX20260305",   "BX",           "BX-",          "报销-20260307-", "",
        "2026",         "BX-20260307-A"};
    const QStringList tails = {"",      "X",    "备注", "12AB", "-", "9999",
                               "99999", "0099", "99",   "0",    "09"};
    std::mt19937 random(20260307);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    for (int round = 0; round < 300; ++round) {
        const Rule &rule = rules[pick(std::size(rules))];
        const bool perPrefix = pick(2) == 0;
        QStringList codes;
        for (int c = pick(12); c > 0; --c) {
            QString digits;
            for (int d = pick(3) == 0 ? pick(20) + 1 : pick(7) + 1; d > 0; --d)
                digits += QChar('0' + pick(10));
            if (pick(4) == 0)
                digits = tails[pick(tails.size())] + digits;
            codes << heads[pick(heads.size())] +
                         (pick(8) == 0 ? tails[pick(tails.size())] : digits);
        }
        {
            DbConnection conn(DataConnectionDefName);
            Transaction tx(conn);
            conn.exec("delete from ss_sale");
            for (const QString &code : codes)
                conn.exec("insert into ss_sale(billcode) values(?)", {code});
            conn.exec(
                QStringLiteral("update xt_billconfig set %1 where billconfigid=4").arg(BaseRule));
            if (*rule.assignments)
                conn.exec(QStringLiteral("update xt_billconfig set %1 where billconfigid=4")
                              .arg(QString::fromUtf8(rule.assignments)));
            conn.exec("update xt_billconfig set notype=? where billconfigid=4",
                      {perPrefix ? -1 : 0});
            tx.commit();
        }
        const CodeByCodeModel model(codes, QString::fromUtf8(rule.prefix), rule.digits, perPrefix);
        ASSERT_EQ(next(), model.next()) << rule.assignments << (perPrefix ? " per prefix: " : ": ")
                                        << codes.join(' ').toStdString();
    }
}

// A table without the serial indexes is numbered as one with them, whichever of the two was
// numbered before on the same thread and by whichever form of the rule.
TEST_F(BillNumberingTest, TablesWithAndWithoutTheSerialIndexesNumberAlikeInTurn)
{
    folder.execData("create table t_codes(id integer primary key, billcode text)");
    const QStringList codes = {"BX-20260307-0041", "BX-20260307-0007", "BX-20260306-0900",
                               "BX-0012",          "BX2026030099",     "bx-20260307-0043"};
    addBills(codes);
    {
        DbConnection conn(DataConnectionDefName);
        for (const QString &code : codes)
            conn.exec("insert into t_codes(billcode) values(?)", {code});
    }
    const char *rules[] = {"notype=-1", "notype=0", "codetype='自定义', notype=-1",
                           "codetype='年月', separator='', notype=-1",
                           "codetype='年月', separator='', notype=0"};
    for (const char *rule : rules)
        for (const char *table : {"ss_sale", "t_codes", "ss_sale"}) {
            resetRule(rule);
            const QString indexed = next();
            setRule(QStringLiteral("tablename='%1'").arg(table));
            EXPECT_EQ(next(), indexed) << rule << " in " << table;
        }
}

TEST_F(BillNumberingTest, ASerialThatCannotBeContinuedIsPassedOver)
{
    const QString nines18 = QStringLiteral("BX-20260307-999999999999999999");
    struct Case {
        QStringList stored;
        const char *notype;
        QString next;
    } cases[] = {
        // Its successor would have 19 digits, which no numbering reads back: the next number
        // carries on from the other codes instead of repeating a taken one.
        {{"BX-20260307-0005", nines18}, "-1", "BX-20260307-0006"},
        {{nines18}, "-1", "BX-20260307-0001"},
        {{"BX-20260307-999999999999999998"}, "-1", nines18},
        // A stored successor is passed over as well.
        {{"BX-20260307-999999999999999998", nines18}, "-1", "BX-20260307-0001"},
        {{"BX-20260307-0041", "BX-20260307-999999999999999998", nines18}, "-1", "BX-20260307-0042"},
        // Over the whole table the serial reads the last four digits unless every narrower
        // width was filled.
        {{"BX-20260307-0005", nines18}, "0", "BX-20260307-10000"},
    };
    for (const Case &c : cases) {
        folder.execData("delete from ss_sale");
        addBills(c.stored);
        resetRule(QStringLiteral("notype=") + c.notype);
        EXPECT_EQ(next(), c.next) << c.stored.join(' ').toStdString();
    }

    // Over the whole table, a serial widened width by width up to 18 digits stops there too.
    folder.execData("delete from ss_sale");
    resetRule("notype=0");
    QStringList widths;
    for (int width = 4; width <= 18; ++width)
        widths << "BX-20260307-" + QString(width, QLatin1Char('9'));
    addBills(widths);
    EXPECT_EQ(next(), "BX-20260307-100000000000000000");
    addBills({"BX-20260307-100000000000000000"});
    EXPECT_EQ(next(), "BX-20260307-100000000000000001");
}

// The steps of SQLite's machine that one number takes, counted over every statement the
// numbering runs: what grows when a statement reads rows it does not need.
int numberingSteps()
{
    int steps = 0;
    DbConnection conn(DataConnectionDefName);
    sqlite3 *handle = SqliteHandle(conn.db());
    const auto count = [](unsigned, void *context, void *statement, void *) -> int {
        *static_cast<int *>(context) += sqlite3_stmt_status(static_cast<sqlite3_stmt *>(statement),
                                                            SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    };
    // Statements kept from earlier runs start from 0.
    for (sqlite3_stmt *st = sqlite3_next_stmt(handle, nullptr); st;
         st = sqlite3_next_stmt(handle, st))
        sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 1);
    sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE, count, &steps);
    const QString code = BillNumberGenerator(conn, 4, QString());
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    EXPECT_FALSE(code.isEmpty());
    return steps;
}

TEST_F(BillNumberingTest, TheWorkOfANumberDoesNotGrowWithTheStoredBills)
{
    const char *rules[] = {"notype=-1",
                           "notype=0",
                           "codetype='自定义', notype=-1",
                           "codetype='自定义', notype=0",
                           "codetype='年月', separator='', notype=-1",
                           "billmark='', codetype='自定义', separator=''"};
    // Codes as each rule writes them, 40 a day up to today, with a serial running on.
    const auto store = [&](const char *assignments, int count) {
        resetRule(assignments);
        const QString prefix = next().chopped(4);
        QStringList codes;
        for (int serial = 1; serial <= count; ++serial)
            codes << (prefix.contains("20260307")
                          ? QString(prefix).replace("20260307", QDate(2026, 3, 7)
                                                                    .addDays((serial - count) / 40)
                                                                    .toString("yyyyMMdd"))
                          : prefix) +
                         QStringLiteral("%1").arg(serial, 4, 10, QChar('0'));
        folder.execData("delete from ss_sale");
        addBills(codes);
    };
    for (const bool analyzed : {false, true}) {
        for (const char *rule : rules) {
            store(rule, 200);
            if (analyzed)
                folder.execData("analyze");
            const int few = numberingSteps();
            store(rule, 4000);
            if (analyzed)
                folder.execData("analyze");
            const int many = numberingSteps();
            EXPECT_LT(many, few + 50) << rule << (analyzed ? ", analyzed" : "");
        }
    }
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
