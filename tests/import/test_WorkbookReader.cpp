/*
 * Checks that spreadsheet files come back as the right sheet names, column names and cell texts.
 * Tests that need a file write it into their own temporary directory, so no test depends on
 * another's. Ordinary files come from the xlsx and xls writers, while unusual ones are put
 * together from raw XML parts or hand-built binary records. Each file then goes by path to
 * WorkbookSheetNames or ReadWorkbookSheet, and SheetRows turns the resulting table into lists of
 * texts to compare. The last test calls the number and date formatters directly, without a file.
 */
#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "HostileWorkbooks.h"
#include "WorkbookFiles.h"
#include "common/AppException.h"
#include "import/WorkbookReader.h"

namespace
{

// The first row becomes the column names. The others mix text, doubles and dates with an empty
// string and a null QVariant, which must both come back as empty text.
const CellRows SampleRows = {
    {QStringLiteral("项目编号"), QStringLiteral("名称"), QStringLiteral("单价"),
     QStringLiteral("日期")},
    {QStringLiteral("A01"), QStringLiteral("办公用品"), 3.0, QDate(2026, 3, 5)},
    {QStringLiteral("O'Neil"), QString(), 0.1, QVariant()},
    {QStringLiteral("  空格 "), QStringLiteral("x"), -1234567.891, QDate(1999, 12, 31)},
};

// Holds data rows only, since the header is compared through the table's columns. Numbers appear
// without grouping or trailing zeros (3.0 gives "3"), dates in ISO form, and the spaces around 空格
// must survive.
const QVector<QStringList> SampleExpected = {
    {QStringLiteral("A01"), QStringLiteral("办公用品"), QStringLiteral("3"),
     QStringLiteral("2026-03-05")},
    {QStringLiteral("O'Neil"), QString(), QStringLiteral("0.1"), QString()},
    {QStringLiteral("  空格 "), QStringLiteral("x"), QStringLiteral("-1234567.891"),
     QStringLiteral("1999-12-31")},
};

TEST(WorkbookReader, BothFormatsReadTheSameCellTexts)
{
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("a.xlsx"));
    const QString xls = dir.filePath(QStringLiteral("a.xls"));
    WriteXlsx(xlsx, QStringLiteral("数据"), SampleRows);
    WriteXls(xls, QStringLiteral("数据"), SampleRows);
    for (const QString &path : {xlsx, xls}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(WorkbookSheetNames(path), QStringList{QStringLiteral("数据")});
        const SheetTable t = ReadWorkbookSheet(path, QStringLiteral("数据"));
        // The parentheses keep the commas inside the braces from splitting the macro's arguments;
        // the one-element list above needs none.
        EXPECT_EQ(t.columns, (QStringList{QStringLiteral("项目编号"), QStringLiteral("名称"),
                                          QStringLiteral("单价"), QStringLiteral("日期")}));
        EXPECT_EQ(SheetRows(t), SampleExpected);
    }
}

TEST(WorkbookReader, SheetsAreListedInOrderAndAMissingSheetIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("three.xlsx"));
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    // This order is not sorted: by code point Sheet3 would come first. Each sheet holds its own
    // name in A1, so the column name read back shows which sheet was opened.
    for (const char *name : {"乙", "甲", "Sheet3"})
        worksheet_write_string(workbook_add_worksheet(wb, name), 0, 0, name, nullptr);
    // Closing is what writes the file and frees the workbook, so it must come before the first
    // read, and wb must not be used afterwards.
    workbook_close(wb);
    EXPECT_EQ(WorkbookSheetNames(path),
              (QStringList{QStringLiteral("乙"), QStringLiteral("甲"), QStringLiteral("Sheet3")}));
    EXPECT_EQ(ReadWorkbookSheet(path, QStringLiteral("甲")).columns,
              QStringList{QStringLiteral("甲")});
    EXPECT_THROW(ReadWorkbookSheet(path, QStringLiteral("丙")), AppException);
}

TEST(WorkbookReader, FilesThatAreNoWorkbookAreRefusedWithAReason)
{
    QTemporaryDir dir;
    // The extension claims xls but the content is plain comma-separated text, so the name alone
    // must not be enough to accept it.
    const QString text = dir.filePath(QStringLiteral("t.xls"));
    QFile f(text);
    f.open(QIODevice::WriteOnly);
    f.write("项目编号,名称\n");
    f.close();
    const QString brokenZip = dir.filePath(QStringLiteral("z.xlsx"));
    QFile z(brokenZip);
    z.open(QIODevice::WriteOnly);
    // Starts with the signature of a zip entry, but no archive follows. The escape ends at 04
    // because g is no hex digit.
    z.write("PK\x03\x04garbage");
    z.close();
    for (const QString &path : {text, brokenZip, dir.filePath(QStringLiteral("missing.xlsx"))}) {
        // A try block instead of EXPECT_THROW, because the message is examined too. Reaching
        // ADD_FAILURE means the file was accepted.
        try {
            WorkbookSheetNames(path);
            ADD_FAILURE() << path.toStdString();
        } catch (const AppException &e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

// Forms that libxlsxwriter never writes: inline strings, cells without a reference, booleans,
// errors, formula strings, phonetic runs, date styles of custom formats, the 1904 date system.
TEST(WorkbookReader, XlsxCellFormsReadAsText)
{
    QTemporaryDir dir;
    // A cell's s attribute is an index into cellXfs, not a format number: s=1 leads to format 164,
    // a custom date-time, s=2 to 165 and s=3 to built-in date 14. In 165 the letters of "day" are
    // quoted literals, so the format is numeric although it contains d and y.
    const QByteArray styles =
        "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy/m/d h:mm\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"&quot;day&quot;0.00\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf "
        "numFmtId=\"14\"/></cellXfs></styleSheet>";
    // The second cell has no reference and so follows A1 into column B; its two runs join to 名称
    // while the phonetic text is left out. The second row has no number and follows row 1. C1 and
    // the whole of row 3 are absent.
    const QByteArray sheet =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>编号</t></is></c><c "
        "t=\"inlineStr\"><is><r><t>名</t></r><r><t>称</t></r>"
        "<rPh><t>めい</t></rPh></is></c><c r=\"D1\" t=\"str\"><v>金额</v></c></row>"
        "<row><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"e\"><v>#DIV/0!</v></c><c r=\"C2\" "
        "s=\"1\"><v>45000.5</v></c>"
        "<c r=\"D2\" s=\"2\"><v>45000.5</v></c></row>"
        "<row r=\"4\"><c r=\"A4\" s=\"3\"><v>45000</v></c><c r=\"D4\"><v>1E-7</v></c></row>";
    const QString path = dir.filePath(QStringLiteral("forms.xlsx"));
    WriteZip(path, MinimalXlsxParts(sheet, styles));
    const SheetTable t = ReadWorkbookSheet(path, QStringLiteral("S"));
    EXPECT_EQ(t.columns, (QStringList{QStringLiteral("编号"), QStringLiteral("名称"),
                                      QStringLiteral("F3"), QStringLiteral("金额")}));
    // Rows 2 to 4 count, including the absent row 3, which stays as a blank row because data
    // follows it. ASSERT stops here on a mismatch, before the indexing below.
    ASSERT_EQ(SheetRows(t).size(), 3);
    // The same 45000.5 reads as noon of day 45000 under s=1 and as a plain number under s=2; the
    // error in B2 reads as empty.
    EXPECT_EQ(SheetRows(t)[0],
              (QStringList{QStringLiteral("TRUE"), QString(), QStringLiteral("2023-03-15 12:00:00"),
                           QStringLiteral("45000.5")}));
    EXPECT_EQ(SheetRows(t)[1], (QStringList{QString(), QString(), QString(), QString()}));
    EXPECT_EQ(SheetRows(t)[2], (QStringList{QStringLiteral("2023-03-15"), QString(), QString(),
                                            QStringLiteral("0.0000001")}));

    const QString mac = dir.filePath(QStringLiteral("1904.xlsx"));
    WriteZip(mac,
             MinimalXlsxParts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>d</t></is></c></row>"
                              "<row r=\"2\"><c r=\"A2\" s=\"3\"><v>0</v></c></row>",
                              styles, "<workbookPr date1904=\"1\"/>"));
    // Serial 0 is the first day of the 1904 system. Using value(0) gives an empty list if no row
    // was read, so the check fails instead of indexing out of range.
    EXPECT_EQ(SheetRows(ReadWorkbookSheet(mac, QStringLiteral("S"))).value(0),
              QStringList{QStringLiteral("1904-01-01")});
}

TEST(WorkbookReader, CellsInAnyOrderLandAtTheirPlaces)
{
    // Rows and cells out of order, a cell written twice (the later one stays), a shared string
    // that is empty and one the table lacks (both read as empty), and a row of nothing but such
    // cells at the end (dropped).
    QTemporaryDir dir;
    const QByteArray sheet =
        "<row r=\"3\"><c r=\"C3\"><v>33</v></c><c r=\"A3\"><v>31</v></c></row>"
        "<row r=\"1\"><c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"A1\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"B2\"><v>2</v></c>"
        "<c r=\"C2\" t=\"s\"><v>2</v></c></row>"
        "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>9</v></c></row>";
    auto parts = MinimalXlsxParts(sheet);
    parts << qMakePair(
        QStringLiteral("xl/sharedStrings.xml"),
        QByteArray("<sst><si><t>名称</t></si><si><t>编号</t></si><si><t/></si></sst>"));
    const QString path = dir.filePath(QStringLiteral("order.xlsx"));
    WriteZip(path, parts);
    const SheetTable t = ReadWorkbookSheet(path, QStringLiteral("S"));
    // C has no header cell, but C3 holds a value, so the column exists and is named after its
    // position.
    EXPECT_EQ(t.columns, (QStringList{"编号", "名称", "F3"}));
    EXPECT_EQ(SheetRows(t), (QVector<QStringList>{{"", "2", ""}, {"31", "", "33"}}));
    // Indexes are zero-based and skip the header, so row 1, column 2 is C3 of the sheet.
    EXPECT_EQ(t.cell(1, 2), "33");
    EXPECT_EQ(t.cell(1, 1), QString());
    EXPECT_EQ(t.cell(2, 0), QString()) << "past the last row";
    EXPECT_EQ(t.cell(0, 99), QString()) << "past the last column";
}

// LibreOffice keeps a cell of "" as an empty shared string (<si><t/></si> in xlsx, a LABELSST
// record of "" in xls); like an empty inline string or formula text, it is an empty cell, which
// neither names a column nor keeps a row.
TEST(WorkbookReader, AnEmptyTextIsAnEmptyCellHoweverItIsStored)
{
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("empty.xlsx"));
    // Only A1 and A2 point at strings with text (entries 0 and 2). B1 and C1 name no column, and
    // the cells of rows 3 and 4 are all empty, leaving one column and one row.
    WriteZip(xlsx, WithPart(MinimalXlsxParts(
                                "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\">"
                                "<v>1</v></c><c r=\"C1\" t=\"inlineStr\"><is><t/></is></c></row>"
                                "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" t=\"s\">"
                                "<v>1</v></c><c r=\"C2\" t=\"str\"><v></v></c><c r=\"D2\" t=\"s\">"
                                "<v>1</v></c></row>"
                                "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c></row>"
                                "<row r=\"4\"><c r=\"C4\" t=\"str\"><v></v></c></row>"),
                            "xl/sharedStrings.xml",
                            "<sst><si><t>名称</t></si><si><t/></si><si><t>x</t></si></sst>"));

    BiffRecords strings;
    // Two counts come first, then the entries; end closes the collected fields as a record of the
    // given type, here the shared string table. Entry 1 is the empty one.
    strings.u32(3).u32(3).string16(QStringLiteral("名称")).string16({}).string16("x").end(0x00FC);
    BiffRecords cells;
    const auto shared = [&](int row, int column, quint32 index) {
        cells.cellHead(row, column).u32(index).end(0x00FD);
    };
    shared(0, 0, 0);
    shared(0, 1, 1);
    cells.cellHead(0, 2).string16({}).end(0x0204);
    shared(1, 0, 2);
    shared(1, 1, 1);
    // Result kind 0 says the text is in a STRING record, which has to come directly after the
    // formula. Kind 3 below is an empty text and has no such record.
    cells.formula(1, 2, BiffRecords::SpecialResult(0)).string16({}).end(0x0207);
    cells.formula(1, 3, BiffRecords::SpecialResult(3));
    shared(1, 4, 1);
    shared(2, 0, 1);
    cells.cellHead(3, 2).string16({}).end(0x0204);
    const QString xls = dir.filePath(QStringLiteral("empty.xls"));
    WriteBytes(xls, XlsFromRecords(cells.data(), strings.data()));

    for (const QString &path : {xlsx, xls}) {
        SCOPED_TRACE(path.toStdString());
        const SheetTable t = ReadWorkbookSheet(path, QStringLiteral("S"));
        EXPECT_EQ(t.columns, QStringList{"名称"});
        EXPECT_EQ(SheetRows(t), QVector<QStringList>{{"x"}});
    }
}

TEST(WorkbookReader, DateTimeCellsOfXlsxKeepTheirTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dt.xlsx"));
    // The time is stored as a fraction of a day, here 30605/86400, which a double cannot hold
    // exactly, so the seconds must still come out as 05.
    WriteXlsx(path, QStringLiteral("S"),
              {{QStringLiteral("t")}, {QDateTime(QDate(2026, 1, 2), QTime(8, 30, 5))}});
    EXPECT_EQ(SheetRows(ReadWorkbookSheet(path, QStringLiteral("S"))).value(0),
              QStringList{QStringLiteral("2026-01-02 08:30:05")});
}

TEST(WorkbookReader, NumberAndDateTexts)
{
    // Covers texts that careless formatting would spoil: 1e20 without an exponent, 1.005 without
    // the digits of its inexact double, and negative zero without its sign.
    const QVector<QPair<double, QString>> numbers = {{3, "3"},
                                                     {0.1, "0.1"},
                                                     {-2.5, "-2.5"},
                                                     {1e20, "100000000000000000000"},
                                                     {1.005, "1.005"},
                                                     {-0.0, "0"},
                                                     {123456789012.34, "123456789012.34"}};
    for (const auto &[value, text] : numbers)
        EXPECT_EQ(NumberCellText(value), text) << value;
    // The 1900 system counts a 29 February 1900 that never existed as serial 60, so 59 and 61 are
    // neighbouring real days. A time appears only with a fraction (.25 is six o'clock), and
    // serials out of range give an empty text.
    const QVector<QPair<double, QString>> dates = {{1, "1900-01-01"},
                                                   {59, "1900-02-28"},
                                                   {61, "1900-03-01"},
                                                   {45000, "2023-03-15"},
                                                   {45000.25, "2023-03-15 06:00:00"},
                                                   {-1, ""},
                                                   {1e12, ""}};
    for (const auto &[serial, text] : dates)
        EXPECT_EQ(DateCellText(serial), text) << serial;
}

} // namespace
