// Workbooks as other writers make them, read cell for cell as LibreOffice reads them: number
// formats that the workbook defines under ids of the built-in table (gnumeric's custom formats
// from id 50 on), elapsed times, times of day and East Asian weekday and era formats; the
// "_xHHHH_" escapes of xlsx texts, the program's own export among them; and xls records of
// other writers (FORMULA under older ids, a FORMAT record counting past its end, chart sheets,
// an xlsx encrypted with a password to open).
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include "FormattedWorkbooks.h"
#include "HostileWorkbooks.h"
#include "WorkbookFiles.h"
#include "common/AppException.h"
#include "grids/GridExport.h"
#include "import/WorkbookReader.h"

namespace
{

TEST(OtherWritersWorkbooksFormats, AFormatTheWorkbookDefinesDecidesForItsId)
{
    // gnumeric writes its own formats from id 50 on; ids 27 and 14 stand for others' too.
    const QVector<FormattedNumber> cells = {{50, 12.5},    {50, 350},   {50, 19732.55}, {50, -8.25},
                                            {50, 45292.5}, {27, 45292}, {14, 45292}};
    const QVector<NumberFormat> defined = {{50, QStringLiteral("¥#,##0.00")},
                                           {27, QStringLiteral("0.00%")},
                                           {14, QStringLiteral("0.00E+00")}};
    for (const bool xls : {false, true}) {
        SCOPED_TRACE(ReaderName(xls));
        EXPECT_EQ(ReadFormatted(xls, defined, cells, false),
                  (QStringList{"12.5", "350", "19732.55", "-8.25", "45292.5", "45292", "45292"}));
        // The same ids undefined are the built-in dates.
        EXPECT_EQ(ReadFormatted(xls, {}, cells, false).mid(4),
                  (QStringList{"2024-01-01 12:00:00", "2024-01-01", "2024-01-01"}));
    }
}

TEST(OtherWritersWorkbooksFormats, XlsxNumberFormatsComeOnlyFromNumFmts)
{
    // The differential formats of conditional formatting hold <numFmt> elements of their own,
    // which no cell style shows.
    const QVector<FormattedNumber> cells = {{50, 12.5}, {27, 45292}, {164, 45292}};
    const QByteArray dxfs =
        "<dxfs><dxf><numFmt numFmtId=\"50\" formatCode=\"yyyy-mm-dd\"/></dxf>"
        "<dxf><numFmt numFmtId=\"27\" formatCode=\"0.00\"/></dxf>"
        "<dxf><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></dxf></dxfs>";
    const QVector<NumberFormat> defined = {{50, QStringLiteral("¥#,##0.00")}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dxfs.xlsx"));
    WriteZip(path, MinimalXlsxParts(FormattedXlsxSheet(cells),
                                    FormattedXlsxStyles(defined, cells, dxfs)));
    EXPECT_EQ(SheetRows(ReadWorkbookSheet(path, QStringLiteral("S"))),
              (QVector<QStringList>{{"12.5"}, {"2024-01-01"}, {"45292"}}));
}

TEST(OtherWritersWorkbooksFormats, ElapsedTimesReadAsTheirFormatWritesThem)
{
    ExpectCodeCases({
        {"[h]:mm", 1.5, "36:00", nullptr},
        {"[h]:mm", 0, "0:00", nullptr},
        {"[h]:mm", -1.5, "-36:00", nullptr},
        {"[mm]:ss", 0.0625, "90:00", nullptr},
        {"[h]:mm:ss", 10.632, "255:10:05", nullptr},
        {"[h]:mm:ss.00", 1.23456, "29:37:45.98", nullptr},
        {"[h]:mm:ss.000", 0.123456789, "2:57:46.667", nullptr},
        {"[s]", 0.5, "43200", nullptr},
        {"[m]", 1.5, "2160", nullptr},
        {"[h]", 2.7, "64", nullptr},
        {"[hh]:mm", 0.25, "06:00", nullptr},
        {"[H]:MM", 1.5, "36:00", nullptr},
        {"[h]:m:s", 1.0423, "25:0:55", nullptr},
        {"[mm]:ss.0", 0.00100001, "01:26.4", nullptr},
        {"[m]:ss", -0.01, "-14:24", nullptr},
        // Rounded to the second first, then cut to the minute.
        {"[h]:mm", 0.999, "23:58", nullptr},
        {"[h]:mm", 0.99999999, "24:00", nullptr},
        // Texts, sections, colours and the room of a character.
        {"[h]\"时\"mm\"分\"", 1.5, "36时00分", nullptr},
        {"[h]\\h mm\\m", 1.5, "36h 00m", nullptr},
        {"[h]:mm;@", 1.5, "36:00", nullptr},
        {"[h]:mm;[Red]-[h]:mm", -1.5, "-36:00", nullptr},
        {"[h]:mm;(hh:mm)", -1.5, "(12:00)", nullptr},
        {"[h]:mm_);(h:mm)", 1.5, "36:00 ", nullptr},
    });
}

TEST(OtherWritersWorkbooksFormats, TimesOfDayReadAsTheTimeAloneOnBothDateSystems)
{
    ExpectCodeCases({
        {"h:mm", 0.3958333333333333, "09:30:00", nullptr},
        {"h:mm", 0, "00:00:00", nullptr},
        {"hh:mm:ss AM/PM", 0.75, "18:00:00", nullptr},
        {"hh:mm:ss", 0.632, "15:10:04", nullptr},
        {"h:mm:ss", 0.99999999, "23:59:59", nullptr},
        {"mm:ss", 0.0625, "01:30:00", nullptr},
        {"[$-F400]h:mm:ss AM/PM", 0.5, "12:00:00", nullptr},
    });
}

TEST(OtherWritersWorkbooksFormats, EastAsianWeekdayAndEraFormatsAreDatesAndBracketsAreNot)
{
    ExpectCodeCases({
        {"aaaa", 45292, "2024-01-01", "2028-01-02"},
        {"aaa", 45292, "2024-01-01", "2028-01-02"},
        {"[$-804]aaaa", 45292, "2024-01-01", "2028-01-02"},
        {"[$-411]ggge\"年\"", 45292, "2024-01-01", "2028-01-02"},
        {"[$-404]e", 45292, "2024-01-01", "2028-01-02"},
        {"[$-411]ge.m.d", 45292, "2024-01-01", "2028-01-02"},
        {"[$-804]yyyy-mm-dd", 45292, "2024-01-01", "2028-01-02"},
        {"yyyy/m/d;@", 45292, "2024-01-01", "2028-01-02"},
        // Locales, currencies, colours, exponents and the East Asian General are no dates.
        {"[Red]0.00", 45292, "45292", nullptr},
        {"[$¥-804]#,##0.00", 45292, "45292", nullptr},
        {"[$-804]0.00", 45292, "45292", nullptr},
        {"0.00E+00", 45292, "45292", nullptr},
        {"0.0e+0", 45292, "45292", nullptr},
        {"General", 45292, "45292", nullptr},
        {"#,##0_ ", 45292, "45292", nullptr},
    });
}

TEST(OtherWritersWorkbooksFormats, ChineseGeneralFormatsAreNumbers)
{
    // "G/通用格式" is General in the Chinese versions of Excel, which show these as numbers, as
    // xlrd and openpyxl read them; LibreOffice takes the G for an era and shows a date.
    ExpectCodeCases({
        {"G/通用格式", 45292, "45292", nullptr},
        {"G/通用格式\"元\"", 19732.55, "19732.55", nullptr},
    });
}

TEST(OtherWritersWorkbooksFormats, BuiltInTimesReadAsTheTimeAndElapsedTime)
{
    // Undefined ids: 20 "h:mm", 32 "h"时"mm"分"", 45 "mm:ss", 46 "[h]:mm:ss".
    const QVector<FormattedNumber> cells = {{20, 0.375}, {32, 0.5}, {45, 0.0625}, {46, 1.5}};
    for (const bool xls : {false, true})
        for (const bool date1904 : {false, true})
            EXPECT_EQ(ReadFormatted(xls, {}, cells, date1904),
                      (QStringList{"09:00:00", "12:00:00", "01:30:00", "36:00:00"}))
                << ReaderName(xls) << date1904;
}

// ---------------------------------------------------------------------------------------------

// A text as xlsx writes it within <t> (XML-escaped) and as it reads.
struct EscapeCase {
    const char *written;
    const char *text;
};

const QVector<EscapeCase> &EscapeCases()
{
    static const QVector<EscapeCase> cases = {
        {"第一行_x000D_\n第二行", "第一行\r\n第二行"},
        {"Tab_x0009_分隔", "Tab\t分隔"},
        {"控制_x0001_符_x001F_", "控制\x01符\x1F"},
        {"小写_x000d_十六进制", "小写\r十六进制"},
        {"_x005F_x000D_", "_x000D_"},
        {"a_x005F_b", "a_b"},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
        // No escape: a capital X, no closing underscore.
        {"a_X000D_b", "a_X000D_b"},
        {"a_x000Db", "a_x000Db"},
        {"__x0041", "__x0041"},
    };
    return cases;
}

TEST(OtherWritersWorkbooksTexts, EscapesOfSharedInlineAndFormulaTextsAreDecoded)
{
    // Each text as a shared string (in two rich-text runs for the first), an inline string and
    // a formula's text result.
    QByteArray strings;
    QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>共享</t></is></c>"
                      "<c r=\"B1\" t=\"inlineStr\"><is><t>内联</t></is></c>"
                      "<c r=\"C1\" t=\"inlineStr\"><is><t>公式</t></is></c></row>";
    const QVector<EscapeCase> &cases = EscapeCases();
    for (int i = 0; i < cases.size(); ++i) {
        const QByteArray written = QByteArray(cases[i].written);
        strings += i == 0 ? "<si><r><t>" + written.left(9) + "</t></r><r><rPr><b/></rPr><t>" +
                                written.mid(9) + "</t></r></si>"
                          : "<si><t>" + written + "</t></si>";
        const QByteArray r = QByteArray::number(i + 2);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + QByteArray::number(i) +
                "</v></c><c r=\"B" + r + "\" t=\"inlineStr\"><is><t>" + written +
                "</t></is></c><c r=\"C" + r + "\" t=\"str\"><f>A" + r + "</f><v>" + written +
                "</v></c></row>";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("escapes.xlsx"));
    WriteZip(path,
             WithPart(MinimalXlsxParts(rows), QStringLiteral("xl/sharedStrings.xml"),
                      "<sst xmlns=\"" + QByteArray(MainNamespace) + "\">" + strings + "</sst>"));
    const SheetTable t = ReadWorkbookSheet(path, QStringLiteral("S"));
    ASSERT_EQ(t.rowCount(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const QString text = QString::fromUtf8(cases[i].text);
        EXPECT_EQ(t.row(i), (QStringList{text, text, text})) << cases[i].written;
    }
}

TEST(OtherWritersWorkbooksTexts, OwnExportOfLineEndsTabsAndControlCharactersReadsBackEqual)
{
    const QStringList texts = {
        QStringLiteral("第一行\r\n第二行\x01尾"),     QStringLiteral("Tab\t分隔"),
        QStringLiteral("\x1F单元\x0B格\x0C"),         QStringLiteral("写明_x000D_的文字"),
        QStringLiteral("写明_x005F_的下划线_x0041_"), QStringLiteral("末尾\r"),
    };
    ExportTable table;
    table.headers = QStringList{QStringLiteral("序号"), QStringLiteral("备注\r\n说明")};
    table.widths = {80, 300};
    for (int i = 0; i < texts.size(); ++i) {
        ExportCell number;
        number.type = ExportCell::Type::Number;
        number.number = i + 1;
        ExportCell text;
        text.type = ExportCell::Type::Text;
        text.text = texts[i];
        table.rows.push_back({number, text});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.xlsx"));
    WriteExportFile(table, ExportFormat::Xlsx, path);
    const SheetTable t = ReadWorkbookSheet(path, WorkbookSheetNames(path).value(0));
    EXPECT_EQ(t.columns, table.headers);
    ASSERT_EQ(t.rowCount(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(t.row(i), (QStringList{QString::number(i + 1), texts[i]}));
}

// ---------------------------------------------------------------------------------------------

SheetTable ReadXlsStream(const QByteArray &stream, const QString &sheet = QStringLiteral("S"))
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xls"));
    WriteBytes(path, CompoundFileWithStream(QStringLiteral("Workbook"), stream));
    return ReadWorkbookSheet(path, sheet);
}

QByteArray PlainStyles()
{
    return XlsStyleRecords({}, {0, 14});
}

// A FORMULA record of the given type: its stored value (8 bytes) and the tokens of its formula.
void Formula(BiffRecords &r, quint16 type, int row, int column, const QByteArray &value,
             const QByteArray &tokens, int xf = 15)
{
    r.cellHead(row, column, xf).bytes(value).u16(0).u32(0).u16(int(tokens.size()));
    r.bytes(tokens).end(type);
}

// The tokens of a number and of a text constant.
QByteArray NumberToken(double value)
{
    return '\x1F' + BiffRecords::NumberResult(value);
}

QByteArray TextToken(const QString &text)
{
    const BiffRecords record =
        BiffRecords().u8(0x17).u8(int(text.size())).u8(1).chars(text, true).end(0);
    return record.data().mid(4); // its body
}

TEST(OtherWritersWorkbooksXlsRecords, CellRecordsOfOlderVersionsReadTheirValues)
{
    // A row of three formula cells under the id of Excel 4.0 (0x0406), as some exporters write
    // them into BIFF8 sheets: a number, a text in the STRING record after it, a date; then two
    // under the id of Excel 3.0 (0x0206); then the NUMBER, INTEGER and BOOLERR records of Excel
    // 2.1, the style in the first of three bytes of attributes.
    BiffRecords cells;
    for (int c = 0; c < 3; ++c)
        cells.cellHead(0, c).string16(QStringLiteral("列%1").arg(c + 1)).end(0x0204);
    Formula(cells, 0x0406, 1, 0, BiffRecords::NumberResult(14.5), NumberToken(14.5));
    const QString text = QStringLiteral("报销");
    Formula(cells, 0x0406, 1, 1, BiffRecords::SpecialResult(0), TextToken(text));
    cells.string16(text).end(0x0207);
    Formula(cells, 0x0406, 1, 2, BiffRecords::NumberResult(45292), NumberToken(45292), 16);
    Formula(cells, 0x0206, 2, 0, BiffRecords::NumberResult(0.25), NumberToken(0.25));
    Formula(cells, 0x0206, 2, 1, BiffRecords::NumberResult(-3), NumberToken(-3));
    cells.u16(3).u16(0).u8(16).u16(0).f64(45292.5).end(0x0003);
    cells.u16(3).u16(1).u8(15).u16(0).u16(77).end(0x0002);
    cells.u16(3).u16(2).u8(15).u16(0).u8(1).u8(0).end(0x0005);
    const SheetTable t =
        ReadXlsStream(Biff8Stream(PlainStyles(), {{QStringLiteral("S"), cells.data()}}));
    EXPECT_EQ(SheetRows(t), (QVector<QStringList>{{"14.5", "报销", "2024-01-01"},
                                                  {"0.25", "-3", ""},
                                                  {"2024-01-01 12:00:00", "77", "TRUE"}}));
}

TEST(OtherWritersWorkbooksXlsRecords, AFormatRecordCountingPastItsEndCostsOnlyItsOwnTest)
{
    // Each FORMAT record counts one character more than it holds, its code cut short by one;
    // the workbook is read, each format tested by the characters there.
    BiffRecords styles;
    styles.u16(164).u16(9).u8(0).chars(QStringLiteral("yyyy/m/d"), false).end(0x041E);
    styles.u16(165).u16(5).u8(1).chars(QStringLiteral("0.00"), true).end(0x041E);
    styles.u16(166).u16(1).end(0x041E); // no characters, not even the flags
    styles.u16(167).end(0x041E);        // no count
    styles.records(XlsStyleRecords({}, {164, 165, 166, 14}));
    BiffRecords cells;
    cells.cellHead(0, 0).string16(QStringLiteral("日期")).end(0x0204);
    for (int c = 0; c < 4; ++c)
        cells.cellHead(1, c, 15 + c).f64(45292).end(0x0203);
    const SheetTable t =
        ReadXlsStream(Biff8Stream(styles.data(), {{QStringLiteral("S"), cells.data()}}));
    EXPECT_EQ(SheetRows(t), (QVector<QStringList>{{"2024-01-01", "45292", "45292", "2024-01-01"}}));

    // The same in an Excel 95 workbook, whose byte strings count their bytes: format 164 (a
    // date) defined again as "0.00" with a count far past the record.
    Biff5Globals globals;
    globals.extraRecords = BiffRecords().u16(164).u8(200).bytes("0.00").end(0x041E).data();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("95.xls"));
    WriteBytes(path, Biff5Xls({{"S", BiffRecords()
                                         .label5(0, 0, "d")
                                         .cellHead(1, 0, 17)
                                         .f64(45292)
                                         .end(0x0203)
                                         .cellHead(1, 1, 16)
                                         .f64(45292)
                                         .end(0x0203)
                                         .data()}},
                              globals));
    EXPECT_EQ(SheetRows(ReadWorkbookSheet(path, QStringLiteral("S"))),
              (QVector<QStringList>{{"45292", "2024-01-01"}}));
}

TEST(OtherWritersWorkbooksXlsRecords, AChartSheetIsListedWithoutRows)
{
    // A chart sheet's substream holds the cached values of its series as NUMBER records.
    BiffRecords series;
    for (int r = 0; r < 9; ++r)
        series.cellHead(r, 0).f64(r * 1.5).end(0x0203);
    BiffRecords cells;
    cells.cellHead(0, 0).string16(QStringLiteral("金额")).end(0x0204);
    cells.cellHead(1, 0).f64(12.5).end(0x0203);
    const QByteArray stream =
        Biff8Stream(PlainStyles(), {{QStringLiteral("S"), cells.data()},
                                    {QStringLiteral("Chart1"), series.data(), 2, 0x0020}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.xls"));
    WriteBytes(path, CompoundFileWithStream(QStringLiteral("Workbook"), stream));
    EXPECT_EQ(WorkbookSheetNames(path), (QStringList{"S", "Chart1"}));
    const SheetTable chart = ReadWorkbookSheet(path, QStringLiteral("Chart1"));
    EXPECT_EQ(chart.rowCount(), 0);
    EXPECT_TRUE(chart.columns.isEmpty());
    EXPECT_EQ(SheetRows(ReadWorkbookSheet(path, QStringLiteral("S"))),
              QVector<QStringList>{{"12.5"}});
}

// A directory entry of a compound file: a storage (1) or a stream (2) of the given size.
QByteArray DirectoryEntry(const QString &name, int type, quint32 size)
{
    BiffRecords e;
    e.chars(name, true).bytes(QByteArray(64 - 2 * name.size(), '\0'));
    e.u16(int(name.size() + 1) * 2).u8(type).u8(1);
    e.u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF).bytes(QByteArray(36, '\0'));
    e.u32(type == 2 ? 0xFFFFFFFE : 0).u32(size).u32(0);
    return e.end(0).data().mid(4);
}

TEST(OtherWritersWorkbooksXlsRecords, AnXlsxEncryptedWithAPasswordIsCalledEncrypted)
{
    // As Excel saves it: a compound file of the streams EncryptionInfo and EncryptedPackage
    // and the storage "\x06DataSpaces".
    QByteArray file = CompoundFileWithStream(QStringLiteral("EncryptedPackage"),
                                             QByteArray(8, '\x40') + QByteArray(8000, 'e'));
    const qsizetype directory = file.indexOf(QByteArray("R\0o\0o\0t\0 \0E\0n\0t\0r\0y\0", 20));
    ASSERT_GT(directory, 0);
    file.replace(directory + 256, 128, DirectoryEntry(QStringLiteral("EncryptionInfo"), 2, 0));
    file.replace(directory + 384, 128, DirectoryEntry(QStringLiteral("\x06") + "DataSpaces", 1, 0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("加密.xlsx"));
    WriteBytes(path, file);
    for (const auto &read : {std::function<void()>([&] { WorkbookSheetNames(path); }),
                             std::function<void()>([&] { ReadWorkbookSheet(path, "Sheet1"); })}) {
        try {
            read();
            ADD_FAILURE() << "read";
        } catch (const AppException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Excel文件已损坏或格式不受支持：文件已加密，"
                                                  "请取消密码后再导入"));
        }
    }
}

} // namespace
