/*
 * Checks that expressions from print styles are parsed, evaluated against two in-memory tables and
 * turned into display text. The ReportExpression constructor parses and throws AppException on bad
 * syntax; evaluate then takes fields, the current line and the page number from an
 * ExpressionContext. Text templates expand their bracketed parts through the same context. The
 * fixture fills its tables anew for each test, so sorting the lines in one does not disturb
 * another. FormatFloat and DateValue need no tables and are checked without it.
 */
#include "QtPrinters.h"

#include "common/AppException.h"
#include "common/MemTable.h"
#include "printing/ReportExpression.h"

#include <gtest/gtest.h>

namespace
{

// Gives the tests one header row and two lines, with the second line as the current one. A line
// field such as 金额 therefore gives 20, while Sum(金额) adds both lines to 120.25.
class ReportExpressionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        header.open({{"单据编号", FieldType::Text},
                     {"报销金额", FieldType::Float},
                     {"报销日期", FieldType::Text},
                     {"打印次数", FieldType::Integer}});
        header.appendLoadedRow({"BX-01", 1234.5, "2026-03-05", 2});
        lines.open(
            {{"名称", FieldType::Text}, {"金额", FieldType::Float}, {"数量", FieldType::Integer}});
        lines.appendLoadedRow({"差旅", 100.25, 1});
        lines.appendLoadedRow({"餐费", 20.0, 3});
        context.header = &header;
        context.lines = &lines;
        context.lineRow = 1;
        context.page = 3;
    }
    QString eval(const QString &source) const
    {
        return DisplayText(ReportExpression(source).evaluate(context));
    }

    MemTable header, lines;
    ExpressionContext context;
};

TEST_F(ReportExpressionTest, EvaluatesTheLanguageOfTheStyles)
{
    // In 金额 - 0.25 * 2 the product comes first: 20 - 0.5 is 19.5. amttonum counts places from the
    // second decimal, so 1234.50 has 0 at place 0, 5 at place 1 and 4 at place 2.
    const std::pair<const char *, const char *> cases[] = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 / 2", "3.5"},
        {"7 div 2", "3"},
        {"7 mod 4", "3"},
        {"7 - 9", "-2"},
        {"金额 - 0.25 * 2", "19.5"},
        {"2.5 div 2", "1"},
        {"-金额", "-20"},
        {"'甲' + '乙'", "甲乙"},
        {"'第' & Page & '页'", "第3页"},
        {"'It''s'", "It's"},
        {"1 + '2'", "12"}, // a text on either side joins
        {"金额 * 数量", "60"},
        {"报销金额 > 1000", "True"},
        {"单据编号 = 'BX-01'", "True"},
        {"单据编号 <> 'BX-01' or not (1 >= 2)", "True"},
        {"1 = 1 or 1 = 2 and 1 = 2", "True"}, // and binds tighter than or
        {"1 = 2 and 1 = 1 or 1 = 1", "True"},
        {"1 = 1 and 2 = 2 and 3 = 4", "False"},
        {"IIF(数量 > 1, '多', '单')", "多"},
        {"iif(false, 1, 2)", "2"},
        {"frxDBDataset1.\"单据编号\"", "BX-01"},
        {"frxDBDataset2.名称", "餐费"},
        {"FormatFloat('#,##0.00', 报销金额)", "1,234.50"},
        {"FormatFloat('0.##', 2.5)", "2.5"},
        {"FormatFloat('0.00', -0.001)", "0.00"},
        {"FormatDateTime('yyyy年mm月dd日', 报销日期)", "2026年03月05日"},
        {"Sum(金额)", "120.25"},
        {"Count()", "2"},
        {"AMTTOCN(报销金额)", "壹仟贰佰叁拾肆元伍角"},
        {"NumToCN('7')", "柒"},
        {"amttonum(2, 报销金额)", "4"},
        {"Copy('abcdef', 2, 3)", "bcd"},
        {"打印次数 + 1", "3"},
    };
    for (const auto &[source, expected] : cases)
        EXPECT_EQ(eval(QString::fromUtf8(source)), QString::fromUtf8(expected)) << source;
}

TEST_F(ReportExpressionTest, RefusesWhatItCannotRead)
{
    // Only the constructor runs here, so these must already fail while being parsed.
    for (const char *source : {"1 +", "'open", "(1", "1 2", "名称 $ 1", "frxDBDataset1."})
        EXPECT_THROW(ReportExpression(QString::fromUtf8(source)), AppException) << source;
    for (const char *source : {"没有的字段", "Unknown(1)", "other.名称", "1 / 0", "7 div 0",
                               "7 mod 0", "2.5 div 0", "2.5 mod 0", "AmtToCN()"})
        EXPECT_THROW(eval(QString::fromUtf8(source)), AppException) << source;
}

// Hostile styles nest an expression far deeper than any style needs; the parser refuses them
// with a syntax error instead of running out of stack, and so does the style's loader.
TEST_F(ReportExpressionTest, NestingIsLimitedWhateverMakesItDeep)
{
    const auto repeat = [](const char *part, int times) { return QString(part).repeated(times); };
    struct Case {
        const char *what;
        QString source;
    };
    // The accepted cases stay eight below the limit. This number must also be even, because the
    // sign check negates 1 that many times and expects 1 back, so MaxExpressionDepth has to stay
    // even too.
    const int deep = 20000, within = MaxExpressionDepth - 8;
    // The last two cases nest no brackets or calls, yet a long chain of operators counts towards
    // the limit as well.
    const Case tooDeep[] = {
        {"brackets", repeat("(", deep) + "1" + repeat(")", deep)},
        {"unclosed brackets", repeat("(", deep)},
        {"signs", repeat("-", deep) + "1"},
        {"not", repeat("not ", deep) + "true"},
        {"calls", repeat("Trim(", deep) + "'a'" + repeat(")", deep)},
        {"operator chain", "1" + repeat("+1", deep)},
        {"joined texts", "'a'" + repeat(" & 'a'", deep)},
    };
    for (const Case &c : tooDeep) {
        EXPECT_THROW(ReportExpression{c.source}, AppException) << c.what;
        EXPECT_TRUE(NestsTooDeep(c.source)) << c.what;
        EXPECT_TRUE(TextNestsTooDeep("合计：[" + c.source + "]元")) << c.what;
    }
    // Just within the limit everything still reads and computes.
    EXPECT_EQ(eval(repeat("(", within) + "1" + repeat(")", within)), "1");
    EXPECT_EQ(eval(repeat("-", within) + "1"), "1");
    EXPECT_EQ(eval("0" + repeat("+2", within)), QString::number(2 * within));
    EXPECT_EQ(eval(repeat("Trim(", within) + "' a '" + repeat(")", within)), "a");
    // Other syntax errors are not taken for nesting: they are the printing's to report.
    EXPECT_FALSE(NestsTooDeep("1 +"));
    // The first expression is broken and the second is shallow, so neither counts as too deep.
    EXPECT_FALSE(TextNestsTooDeep("[1 +] [(((2)))]"));
}

TEST_F(ReportExpressionTest, TextTemplatesExpandWithTheObjectsFormats)
{
    EXPECT_EQ(ReportTextTemplate("金额：[报销金额]元").expand(context, "#,##0.00", ""),
              "金额：1,234.50元");
    // The second argument of expand formats numbers and the third formats dates. 报销日期 is a text
    // field, but its value is still read as a date.
    EXPECT_EQ(ReportTextTemplate("[报销日期]").expand(context, "", "yyyy/mm/dd"), "2026/03/05");
    // The ] inside the quoted text '[a]' must not end the expression.
    EXPECT_EQ(ReportTextTemplate("[IIF(1=1,'[a]','b')] [单据编号]").expand(context, "", ""),
              "[a] BX-01");
    EXPECT_EQ(ReportTextTemplate("未闭合 [名称").expand(context, "", ""), "未闭合 [名称");
    EXPECT_EQ(ReportTextTemplate("共[TotalPages]页").expand(context, "", ""),
              "共" + TotalPagesMarker + "页");
    EXPECT_FALSE(ReportTextTemplate("plain").hasExpressions());
}

TEST_F(ReportExpressionTest, DefineDataSortOrdersTheLinesBeforeTheyPrint)
{
    // Ascending order puts 20 before 100.25, which shows that amounts compare as numbers: as
    // texts, 100.25 would come first. The lines start with 差旅 on top, so this sort has to run
    // before the descending one (:D) for both to show a change.
    ReportExpression("DefineDataSort(1, '金额')").evaluate(context);
    EXPECT_EQ(lines.text(0, "名称"), "餐费");
    ReportExpression("definedatasort(1, '金额:D')").evaluate(context);
    EXPECT_EQ(lines.text(0, "名称"), "差旅");
}

TEST(ReportFormats, FormatFloatPatterns)
{
    // Halves round away from zero: 2.5 gives 3, -1234.5 gives -1,235, and 0.125 as a percentage is
    // 12.5 and gives 13%. A 0 in the pattern forces a digit, while # leaves out one that is not
    // needed, so zero under #.## gives an empty text. A value that rounds to zero loses its minus
    // sign.
    const std::tuple<const char *, double, const char *> cases[] = {
        {"0.00", 3.14159, "3.14"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0", -1234.5, "-1,235"},
        {"0.##", 3.0, "3"},
        {"0.##", 3.10, "3.1"},
        {"000", 7, "007"},
        {"#.00", 0.5, ".50"},
        {"0%", 0.125, "13%"},
        {"#,##0.00", 0.5, "0.50"},
        {"#,##0.##", 1234.5, "1,234.5"},
        {"#,##0.##", 1234.0, "1,234"},
        {"#,##0", 1234567, "1,234,567"},
        {"0.##", 0, "0"},
        {"#.##", 0, ""},
        {"0.00", -0.001, "0.00"},
        {"#,##0.00", -1234567.891, "-1,234,567.89"},
        {"0.0%", -0.1234, "-12.3%"},
        {"0000.0#", 12.345, "0012.35"},
        {"#,##0", 999.6, "1,000"},
        {"#,###,##0.00", 100, "100.00"},
        {"0", 2.5, "3"},
        {"", 12.5, "13"},
    };
    for (const auto &[pattern, value, expected] : cases)
        EXPECT_EQ(FormatFloat(pattern, value), expected) << pattern << " " << value;
}

} // namespace

// Dates as the data files keep them are read without Qt's parser; every text must still read
// as that parser reads it, valid or not.
TEST(ReportFormats, DateTextsReadAsQtsParserReadsThem)
{
    const char *const texts[] = {
        "2026-03-05",          "2024-02-29",          "2026-02-29",
        "2026-13-01",          "0000-01-01",          "2026-3-05 ",
        " 2026-03-05",         "2026/03/05",          "2026-03-5x",
        "2026-03-05 13:45:10", "2026-03-05 23:59:59", "2026-03-05 24:00:00",
        "2026-03-05 12:60:00", "2026-03-05T13:45:10", "2026-03-05 1:45:10a",
        "二〇二六-03-05",      "2026-03-05 13:45",    "",
    };
    for (const char *text : texts) {
        const QString t = QString::fromUtf8(text).trimmed();
        // The trimmed length picks the format: 10 characters are a date at the start of its day,
        // 19 a date with time, and other lengths are invalid. So 2026-3-05, with 9 characters, is
        // refused by length, while 2026-03-5x has the right length and is left to the parser to
        // refuse.
        const QDateTime byQt =
            t.size() == 10   ? QDate::fromString(t, QStringLiteral("yyyy-MM-dd")).startOfDay()
            : t.size() == 19 ? QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             : QDateTime();
        const QDateTime read = DateValue(QString::fromUtf8(text));
        EXPECT_EQ(read.isValid(), byQt.isValid()) << text;
        if (byQt.isValid())
            EXPECT_EQ(read, byQt) << text;
    }
    EXPECT_EQ(DateValue(QDate(2026, 3, 5)), QDate(2026, 3, 5).startOfDay());
    EXPECT_FALSE(DateValue(20260305).isValid());
}
