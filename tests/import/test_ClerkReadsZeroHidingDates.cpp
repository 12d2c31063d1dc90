// Date and time formats that hide a value behind a blank or a text ("yyyy-mm-dd;;" for a zero,
// "[<=0]"无";yyyy"年"m"月"", "-"), read by both readers as LibreOffice shows them, never as a date
// the sheet does not show, and imported so; the formats whose conditions LibreOffice cannot read;
// and the half of the day of the Chinese time formats, "上午/下午".
#include <gtest/gtest.h>

#include "FormattedWorkbooks.h"
#include "ImportFixture.h"
#include "WorkbookFiles.h"
#include "import/ImportMapping.h"

namespace
{

// A section that is empty or of text alone reads as that text, a blank for an empty one: a zero
// in "yyyy-mm-dd;;" is an empty cell, not 1899-12-31, in a date, a date and time, a time of day
// and an elapsed time, whichever section (by the sign, a condition or @ after them) it is.
TEST(ClerkReadsZeroHidingDates, EmptyAndTextSectionsReadAsTheSheetShowsThem)
{
    const char *zeroBlank = "yyyy-mm-dd;;";
    const char *zeroDash = "yyyy/m/d;;\"-\"";
    const char *noneUpToZero = "[<=0]\"无\";yyyy\"年\"m\"月\"";
    const char *belowADay = "[<1]h:mm;[h]:mm;\"空\"";
    ExpectCodeCases({
        {zeroBlank, 0, "", nullptr},
        {zeroBlank, -5, "", nullptr},
        {zeroBlank, 45000, "2023-03-15", "2027-03-16"},
        {zeroDash, 0, "-", nullptr},
        {zeroDash, -3, "", nullptr},
        {zeroDash, 45000, "2023-03-15", "2027-03-16"},
        {noneUpToZero, 0, "无", nullptr},
        {noneUpToZero, -2, "无", nullptr},
        {noneUpToZero, 45000, "2023-03-15", "2027-03-16"},
        {"yyyy\"年\"m\"月\"d\"日\";;\"无\"", 0, "无", nullptr},
        {"yyyy-mm-dd hh:mm;;", 0, "", nullptr},
        {"yyyy-mm-dd;", -5, "", nullptr},
        {"yyyy-mm-dd;\"-\";\"-\"", -5, "-", nullptr},
        {"yyyy-mm-dd;\"-\";\"-\"", 0, "-", nullptr},
        {"yyyy-mm-dd;[Red];\"-\"", -5, "", nullptr},
        {"yyyy-mm-dd;\\-", -5, "-", nullptr},
        {"yyyy-mm-dd;_-", -5, " ", nullptr},
        {"yyyy-mm-dd;;;@", 0, "", nullptr},
        {"yyyy-mm-dd;;\"-\";@", 0, "-", nullptr},
        // Times of day and elapsed times.
        {"hh:mm;;\"-\"", 0, "-", nullptr},
        {"hh:mm;;\"-\"", 0.5, "12:00:00", nullptr},
        {"[h]:mm;;\"-\"", 0, "-", nullptr},
        {"[h]:mm;;\"-\"", -1.5, "", nullptr},
        {"[<=0]\"无\";[h]:mm", 0, "无", nullptr},
        {"[<=0]\"无\";[h]:mm", 1.5, "36:00", nullptr},
        // From one day on the third section is chosen, and it says "空".
        {belowADay, 1.5, "空", nullptr},
        {belowADay, 2, "空", nullptr},
        {belowADay, 0.5, "12:00", nullptr},
        {belowADay, -1.5, "12:00", nullptr},
    });
}

// LibreOffice reads a condition on the first section, and on the second after a first with one;
// a format with a condition anywhere else it cannot read, and shows its numbers as General does,
// the sign kept: "yyyy-mm-dd;[<0]"负"" shows -5 as "-5" and 45000 as "45000".
TEST(ClerkReadsZeroHidingDates, ConditionsLibreOfficeCannotReadShowTheNumber)
{
    const char *negativeAfterNone = "yyyy-mm-dd;[<0]\"负\"";
    ExpectCodeCases({
        {negativeAfterNone, -5, "-5", nullptr},
        {negativeAfterNone, 0, "0", nullptr},
        {negativeAfterNone, 45000, "45000", nullptr},
        {"yyyy-mm-dd;[Red][<0]\"负\"", -5, "-5", nullptr},
        {"yyyy-mm-dd;[<0]yyyy", 45000, "45000", nullptr},
        {"yyyy-mm-dd;[=0]\"零\"", 0, "0", nullptr},
        {"yyyy-mm-dd;[<0]\"负\";\"零\"", 0, "0", nullptr},
        {"yyyy-mm-dd;yyyy;[=0]\"z\"", 45000, "45000", nullptr},
        {"[>0]yyyy-mm-dd;[<0]yyyy;[=0]\"z\"", 45000, "45000", nullptr},
        {"yyyy-mm-dd;yyyy;\"z\";[=0]@", 45000, "45000", nullptr},
        // Conditions where LibreOffice reads them, and texts chosen by the sign.
        {"[>=0]yyyy-mm-dd;[<0]\"负\"", -5, "负", nullptr},
        {"[>=0]yyyy-mm-dd;[<0]\"负\"", 45000, "2023-03-15", "2027-03-16"},
        {"[<0]\"负\";yyyy-mm-dd", -5, "负", nullptr},
        {"[<0]\"负\";yyyy-mm-dd", 45000, "2023-03-15", "2027-03-16"},
        {"yyyy-mm-dd;\"负\"", -5, "负", nullptr},
    });
}

// "上午/下午" is the half of the day of the time formats of a Chinese Excel (built in as ids 34,
// 35, 55 and 56): written out it says "上午" or "下午" and counts the hours to 12, as AM/PM does;
// a time of day alone reads as the import writes one, whether the workbook defines the id or
// leaves it to the built-in table. LibreOffice does not know the marker and shows the number.
TEST(ClerkReadsZeroHidingDates, ChineseHalfDayMarkerSaysMorningOrAfternoon)
{
    const char *clockOrElapsed = "[<1]上午/下午h\"时\"mm\"分\";[h]:mm";
    ExpectCodeCases({
        {clockOrElapsed, 0.75, "下午6时00分", nullptr},
        {clockOrElapsed, 0.25, "上午6时00分", nullptr},
        {clockOrElapsed, 0, "上午12时00分", nullptr},
        {clockOrElapsed, 0.5, "下午12时00分", nullptr},
        {clockOrElapsed, 1.5, "36:00", nullptr},
        {"[<1]上午/下午h\"时\"mm\"分\"ss\"秒\";[h]:mm", 0.5416666666666666, "下午1时00分00秒",
         nullptr},
        {"[h]\"时\"mm\"分\" 上午/下午", 1.75, "30时00分 下午", nullptr},
        {"上午/下午h\"时\"mm\"分\"", 0.75, "18:00:00", nullptr},
        {"上午/下午", 0.75, "18:00:00", nullptr},
        {"yyyy\"年\"m\"月\"d\"日\" 上午/下午h\"时\"mm\"分\"", 45292.75, "2024-01-01 18:00:00",
         "2028-01-02 18:00:00"},
    });
    const QVector<FormattedNumber> cells = {{34, 0.75}, {35, 0.25}, {55, 0.75}, {56, 0.25}};
    const QVector<NumberFormat> defined = {
        {34, QStringLiteral("上午/下午h\"时\"mm\"分\"")},
        {35, QStringLiteral("上午/下午h\"时\"mm\"分\"ss\"秒\"")},
        {55, QStringLiteral("上午/下午h\"时\"mm\"分\"")},
        {56, QStringLiteral("上午/下午h\"时\"mm\"分\"ss\"秒\"")}};
    const QStringList times = {"18:00:00", "06:00:00", "18:00:00", "06:00:00"};
    for (const bool xls : {false, true}) {
        EXPECT_EQ(ReadFormatted(xls, {}, cells, false), times) << ReaderName(xls);
        EXPECT_EQ(ReadFormatted(xls, defined, cells, false), times) << ReaderName(xls);
    }
}

// ---------------------------------------------------------------------------------------------
// The claim import of such cells.

using ClerkReadsZeroHidingDatesInClaims = ImportTest;

// A claim whose bill date and line dates are zeros hidden by their formats, imported from an
// xlsx and from an xls: the bill takes the import's date of a claim without one (today), the
// lines no date, and a line of a shown date keeps it.
TEST_F(ClerkReadsZeroHidingDatesInClaims, AHiddenZeroImportsAsNoDate)
{
    const auto hidden = [](const char *code) {
        return QVariant::fromValue(NumberInFormat{0, QString::fromUtf8(code)});
    };
    const QVariant shownDate = QVariant::fromValue(NumberInFormat{45292, "yyyy-mm-dd;;"});
    const CellRows cells = {
        {"明细行数", "开单日期", "报销人", "项目名称", "金额", "日期"},
        {3.0, hidden("yyyy-mm-dd;;"), "李四", "餐费", 30.0, hidden("yyyy/m/d;;\"-\"")},
        {QVariant(), QVariant(), QVariant(), "出租车", 80.0,
         hidden("[<=0]\"无\";yyyy\"年\"m\"月\"")},
        {QVariant(), QVariant(), QVariant(), "住宿", 200.0, shownDate},
    };
    for (const bool xls : {false, true}) {
        SCOPED_TRACE(ReaderName(xls));
        const QString workbook = folder_.file(xls ? "hidden-zeros.xls" : "hidden-zeros.xlsx");
        (xls ? WriteXls : WriteXlsx)(workbook, "S", cells);
        const SheetTable sheet = ReadWorkbookSheet(workbook, "S");
        const Run r =
            run(ImportKind::Claims, BuildMapping(ImportKind::Claims, sheet.columns), sheet);
        EXPECT_EQ(r.lines, QStringList{"导入成功！行(1)"});
        EXPECT_EQ(rows("select billdate from ss_sale order by saleid desc limit 1"),
                  (QVector<QStringList>{{"2026-04-01"}}));
        EXPECT_EQ(
            rows("select name, coalesce(orderdate, 'none') from ss_saledetail where "
                 "saleid = (select max(saleid) from ss_sale) order by saledetailid"),
            (QVector<QStringList>{{"餐费", "none"}, {"出租车", "none"}, {"住宿", "2024-01-01"}}));
    }
}

} // namespace
