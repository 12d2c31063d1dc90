// Number formats read by their whole codes, however long a code is (Excel keeps 255 characters,
// LibreOffice writes the longer ones typed into it) and however many formats of several
// sections the workbook defines before it: a zero hidden by "yyyy-mm-dd;;" stays blank and
// "[<=0]"无";yyyy"年"m"月"" shows a date as a date, as LibreOffice shows them, and the claim
// import stores what the sheet shows.
#include <gtest/gtest.h>

#include "FormattedWorkbooks.h"
#include "ImportFixture.h"
#include "LibreOfficeLayout.h"
#include "WorkbookFiles.h"
#include "import/ImportMapping.h"

namespace
{

// A note of 320 characters, as a clerk might type into a format's text.
const QString LongNote = QStringLiteral("请按公司财务制度填写报销日期").repeated(23).left(320);

struct FormatCase {
    QString code;
    double value;
    QString text; // as LibreOffice shows the value, a date as the import writes one
};

const QVector<FormatCase> &FormatCases()
{
    static const QVector<FormatCase> cases = {
        {"[<=0]\"无\";yyyy\"年\"m\"月\"", 45000, "2023-03-15"},
        {"[<=0]\"无\";yyyy\"年\"m\"月\"", 0, "无"},
        {"yyyy-mm-dd;;", 0, ""},
        {"yyyy-mm-dd;;", -5, ""},
        {"yyyy-mm-dd;;", 45000, "2023-03-15"},
        {"[h]:mm;;\"-\"", 0, "-"},
        {"[h]:mm;;\"-\"", 1.5, "36:00"},
        {"[<1]h:mm;[h]:mm", 1.5, "36:00"},
        {"[<1]h:mm;[h]:mm", 0.5, "12:00"},
        // Codes longer than Excel keeps.
        {"[<=0]\"" + LongNote + "\";yyyy\"年\"m\"月\"", 45000, "2023-03-15"},
        {"[<=0]\"" + LongNote + "\";yyyy\"年\"m\"月\"", -1, LongNote},
        {"yyyy\"年\"m\"月\"d\"日（" + LongNote + "）\";;", 0, ""},
        {"yyyy\"年\"m\"月\"d\"日（" + LongNote + "）\";;", 45000, "2023-03-15"},
        {"[h]:mm\"（" + LongNote + "）\"", 1.5, "36:00（" + LongNote + "）"},
        {"[<1]h:mm;[h]:mm\" " + LongNote + "\"", 1.5, "36:00 " + LongNote},
        // Characters of the private use area in a text are the text's, never units.
        {"[h]:mm\"\uF812\uF8FF\"", 1.5, "36:00\uF812\uF8FF"},
        {"[<=0]\"\uF812\";[h]:mm", 0, "\uF812"},
    };
    return cases;
}

// Each case read by both readers, alone in its workbook and after 600 formats of several
// sections of their own (each showing a number of its own as its text), which read as
// they show too.
TEST(ClerkReadsFormats, CodesReadWholeHoweverLongAndHoweverManyComeFirst)
{
    for (const int before : {0, 600}) {
        QVector<NumberFormat> formats;
        QVector<FormattedNumber> cells;
        QStringList expected;
        for (int i = 0; i < before; ++i) {
            formats.push_back({164 + i, QStringLiteral("[<=0]\"无%1\";yyyy-mm-dd").arg(i)});
            cells.push_back({164 + i, double(-i)});
            expected << QStringLiteral("无%1").arg(i);
        }
        for (const FormatCase &c : FormatCases()) {
            const int id = 164 + int(formats.size());
            formats.push_back({id, c.code});
            cells.push_back({id, c.value});
            expected << c.text;
        }
        for (const bool xls : {false, true}) {
            const QStringList texts = ReadFormatted(xls, formats, cells, false);
            ASSERT_EQ(texts.size(), expected.size()) << ReaderName(xls) << " after " << before;
            for (qsizetype i = 0; i < texts.size(); ++i)
                EXPECT_EQ(texts[i].toStdString(), expected[i].toStdString())
                    << ReaderName(xls) << " after " << before << ": "
                    << (i < before ? formats[i].code : FormatCases()[i - before].code)
                           .left(80)
                           .toStdString()
                    << " of " << cells[i].value;
        }
    }
}

// A format several ids show is held once for all of them: an id defined again lets go of its
// format, which stays for the others (the built-in "[h]:mm:ss" of id 46 among them), and the
// place a format no id shows any more leaves is taken by the next one. Each case defines its
// ids in order, a later definition of an id replacing the earlier, and reads a cell of each id
// named.
TEST(ClerkReadsFormats, AFormatSharedByIdsStaysForTheOthersWhenOneIsDefinedAgain)
{
    const QString elapsed = QStringLiteral("[h]:mm");
    const QString dateOrNone = QStringLiteral("[<=0]\"无\";yyyy-mm-dd");
    struct Case {
        const char *name;
        QVector<NumberFormat> definitions;
        QVector<FormattedNumber> cells;
        QStringList texts;
    };
    const QVector<Case> cases = {
        {"two ids of one code, one defined again",
         {{164, dateOrNone}, {165, dateOrNone}, {164, elapsed}},
         {{165, 45000}, {164, 1.5}},
         {"2023-03-15", "36:00"}},
        {"an id of the built-in elapsed format defined again",
         {{164, "[h]:mm:ss"}, {164, "0.0"}},
         {{46, 1.5}, {164, 1.5}},
         {"36:00:00", "1.5"}},
        {"a freed place taken, its code defined again for another id",
         {{164, dateOrNone}, {164, elapsed}, {165, dateOrNone}},
         {{164, 1.5}, {165, 45000}},
         {"36:00", "2023-03-15"}},
        {"an id back and forth beside another of its first code",
         {{165, elapsed}, {164, elapsed}, {164, dateOrNone}, {164, elapsed}, {164, dateOrNone}},
         {{165, 1.5}, {164, 45000}},
         {"36:00", "2023-03-15"}},
    };
    for (const Case &c : cases)
        for (const bool xls : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ", " + ReaderName(xls));
            const QStringList texts = ReadFormatted(xls, c.definitions, c.cells, false);
            EXPECT_EQ(texts.join(u'|').toStdString(), c.texts.join(u'|').toStdString());
        }
}

// ---------------------------------------------------------------------------------------------
// The claim import of such cells.

using ClerkReadsFormatsInClaims = ImportTest;

// A claim whose dates are in formats longer than Excel keeps, from an xlsx as LibreOffice writes
// it and from an xls: the line date a condition shows as a date is that date, not the import's
// date of a line without one, and a zero hidden by an empty section is no date, not 1899-12-31.
TEST_F(ClerkReadsFormatsInClaims, DatesInLongCodesImportAsTheSheetShowsThem)
{
    const auto inFormat = [](double value, const QString &code) {
        return QVariant::fromValue(NumberInFormat{value, code});
    };
    const QString noteOrMonth = "[<=0]\"" + LongNote + "\";yyyy\"年\"m\"月\"";
    const QString dayOrBlank = "yyyy\"年\"m\"月\"d\"日（" + LongNote + "）\";;";
    const CellRows cells = {
        {"明细行数", "开单日期", "报销人", "项目名称", "金额", "日期"},
        {3.0, inFormat(45292, dayOrBlank), "李四", "餐费", 30.0, inFormat(45000, noteOrMonth)},
        {QVariant(), QVariant(), QVariant(), "出租车", 80.0, inFormat(0, dayOrBlank)},
        {QVariant(), QVariant(), QVariant(), "住宿", 200.0, inFormat(0, noteOrMonth)},
    };
    for (const bool xls : {false, true}) {
        SCOPED_TRACE(ReaderName(xls));
        const QString workbook = folder_.file(xls ? "long-codes.xls" : "long-codes.xlsx");
        if (xls)
            WriteXls(workbook, "S", cells);
        else
            WriteBytes(workbook, LibreOfficeXlsx({{QStringLiteral("S"), cells}}));
        const SheetTable sheet = ReadWorkbookSheet(workbook, "S");
        const Run r =
            run(ImportKind::Claims, BuildMapping(ImportKind::Claims, sheet.columns), sheet);
        EXPECT_EQ(r.lines, QStringList{"导入成功！行(1)"});
        EXPECT_EQ(rows("select billdate from ss_sale order by saleid desc limit 1"),
                  (QVector<QStringList>{{"2024-01-01"}}));
        EXPECT_EQ(
            rows("select name, coalesce(orderdate, 'none') from ss_saledetail where "
                 "saleid = (select max(saleid) from ss_sale) order by saledetailid"),
            (QVector<QStringList>{{"餐费", "2023-03-15"}, {"出租车", "none"}, {"住宿", "none"}}));
    }
}

} // namespace
