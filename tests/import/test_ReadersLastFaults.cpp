// The workbook readers where they met Excel and LibreOffice last: number formats whose sections
// are chosen by conditions ("[=0]?;[<4.17][hh]:mm:ss;[hh]:mm"), read by both readers; and long
// xlsx texts of "_xHHHH_" escapes, held to the cell limit as they read, the program's own export
// among them.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FormattedWorkbooks.h"
#include "WorkbookFiles.h"
#include "common/AppException.h"
#include "grids/GridExport.h"
#include "import/WorkbookReader.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Conditions in number formats.

TEST(ReadersLastFaultsFormatConditions, ConditionsChooseTheSectionWhoseKindReadsTheValue)
{
    const char *workingHours = "[=0]?;[<4.17][hh]:mm:ss;[hh]:mm";
    ExpectCodeCases({
        // Working hours: the number of a zero, elapsed times below and from 4.17 days.
        {workingHours, 0.0208333, "00:30:00", nullptr},
        {workingHours, 2, "48:00:00", nullptr},
        {workingHours, 5, "120:00", nullptr},
        {workingHours, 0, "0", nullptr}, // the number section reads the number
        {"[<1]h:mm;[h]:mm", 1.5, "36:00", nullptr},
        {"[<1]h:mm;[h]:mm", 0.5, "12:00", nullptr},
        // Conditions in order, then the third section for everything else.
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", 2.5, "60h", nullptr},
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", 1.25, "6:00", nullptr},
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", 0.5, "720m", nullptr},
        // A date, a time of day and a number, each section by its kind.
        {"[>=1]yyyy-mm-dd;h:mm", 45292, "2024-01-01", "2028-01-02"},
        {"[>=1]yyyy-mm-dd;h:mm", 0.25, "06:00:00", nullptr},
        {"[<1]0.00;yyyy-mm-dd", 0.5, "0.5", nullptr},
        {"[<1]0.00;yyyy-mm-dd", 45292, "2024-01-01", "2028-01-02"},
        // A section the code leaves out reads as General.
        {"[<1]h:mm", 2, "2", nullptr},
        {"[<1]yyyy-mm-dd;[<2]h:mm", 2.5, "2.5", nullptr},
    });
}

// Negative values as LibreOffice shows them: a time in the first section keeps its minus unless
// that section stands for the negative numbers ("[<0]"); a later section writes its own sign,
// if any, whether the sign or a condition chose it.
TEST(ReadersLastFaultsFormatConditions, NegativeValuesKeepTheirMinusOnlyInTheFirstSection)
{
    ExpectCodeCases({
        {"[<1]h:mm;[h]:mm", -1.5, "-12:00", nullptr},
        {"[=0]?;[<4.17][hh]:mm:ss;[hh]:mm", -1, "24:00:00", nullptr},
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", -0.5, "720m", nullptr},
        {"[<0]\"-\"[h]:mm;[h]:mm", -1.5, "-36:00", nullptr},
        {"[<0]\"欠\"[h]:mm;[h]:mm", -1.5, "欠36:00", nullptr},
        {"[h]:mm;[h]:mm", -1.5, "36:00", nullptr},
        // A number keeps its sign whichever section reads it.
        {"[<0]0.00;[h]:mm", -2.5, "-2.5", nullptr},
    });
}

// ---------------------------------------------------------------------------------------------
// Long texts with escapes.

const QString SheetName = QStringLiteral("S");

// An xlsx whose sheet holds the text, as it is written, in a shared string (A2), an inline
// string (B2) and a formula's text (C2).
void WriteTextXlsx(const QString &path, const QByteArray &written)
{
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>共享</t></is></c>"
                            "<c r=\"B1\" t=\"inlineStr\"><is><t>内联</t></is></c>"
                            "<c r=\"C1\" t=\"inlineStr\"><is><t>公式</t></is></c></row>"
                            "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c>"
                            "<c r=\"B2\" t=\"inlineStr\"><is><t>" +
                            written + "</t></is></c><c r=\"C2\" t=\"str\"><f>A2</f><v>" + written +
                            "</v></c></row>";
    WriteZip(path, WithPart(MinimalXlsxParts(rows), QStringLiteral("xl/sharedStrings.xml"),
                            "<sst xmlns=\"" + QByteArray(MainNamespace) + "\"><si><t>" + written +
                                "</t></si></sst>"));
}

// The three cells' texts, or the refusal.
QStringList ReadTexts(const QByteArray &written)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("texts.xlsx"));
    WriteTextXlsx(path, written);
    try {
        return ReadWorkbookSheet(path, SheetName).row(0);
    } catch (const AppException &e) {
        return {e.message()};
    }
}

const QString Damaged = QStringLiteral("Excel文件已损坏或格式不受支持：");

TEST(ReadersLastFaultsLongEscapedTexts, TheCellLimitCountsTheTextAsItReads)
{
    const QByteArray cr = "_x000D_";
    struct Case {
        const char *name;
        QByteArray written;
        QString text; // empty: refused as too long
    };
    const QVector<Case> cases = {
        {"10,923 characters, 3,641 of their line ends written as escapes",
         QByteArray("行" + cr + "\n").repeated(3641), QStringLiteral("行\r\n").repeated(3641)},
        {"32,767 characters, 4,000 of them escapes",
         QByteArray(28767, 'a') + QByteArray("_x0009_").repeated(4000),
         QString(28767, u'a') + QString(4000, u'\t')},
        {"32,767 characters ending in an escape", QByteArray(32766, 'a') + cr,
         QString(32766, u'a') + u'\r'},
        {"32,768 characters, 4,000 of them escapes",
         QByteArray(28768, 'a') + QByteArray("_x0009_").repeated(4000),
         {}},
        {"32,767 characters and what looks like the start of an escape",
         QByteArray(32767, 'a') + "_x000",
         {}},
        {"escapes of a million characters", cr.repeated(1 << 20), {}},
        {"32,767 characters without escapes", QByteArray(32767, 'b'), QString(32767, u'b')},
        {"32,768 characters without escapes", QByteArray(32768, 'b'), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList texts = ReadTexts(c.written);
        if (c.text.isEmpty()) {
            ASSERT_EQ(texts.size(), 1);
            EXPECT_TRUE(texts[0].startsWith(Damaged) && texts[0].endsWith("单元格文字过长"))
                << texts[0].left(200).toStdString();
        } else {
            EXPECT_EQ(texts, (QStringList{c.text, c.text, c.text}))
                << texts.value(0).left(200).toStdString();
        }
    }
}

TEST(ReadersLastFaultsLongEscapedTexts, OwnExportOfAFifteenThousandCharacterTextReadsBackEqual)
{
    const QString text = QStringLiteral("第一行\r\n").repeated(5000) + QStringLiteral("末");
    ASSERT_EQ(text.size(), 25001);
    const QString fifteenThousand = QStringLiteral("行\r\n").repeated(5000);
    ExportTable table;
    table.headers = QStringList{QStringLiteral("备注"), QStringLiteral("说明")};
    table.widths = {300, 300};
    ExportCell cell;
    cell.type = ExportCell::Type::Text;
    cell.text = fifteenThousand;
    ExportCell longer = cell;
    longer.text = text;
    table.rows.push_back({cell, longer});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.xlsx"));
    WriteExportFile(table, ExportFormat::Xlsx, path);
    const SheetTable t = ReadWorkbookSheet(path, WorkbookSheetNames(path).value(0));
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.cell(0, 0), fifteenThousand);
    EXPECT_EQ(t.cell(0, 1), text);
}

} // namespace
