#pragma once
// Workbooks of number cells in styles of number formats, written as xlsx and as xls (BIFF8), and
// the texts each reader reads of them: the tests of number formats read every format through
// both readers.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "HostileWorkbooks.h"
#include "WorkbookFiles.h"
#include "import/WorkbookReader.h"

// Workbooks of number cells, each cell in a style of a number format given by its id; the
// workbook defines the formats given with a code, the others are left to the built-in table.

struct NumberFormat {
    int id;
    QString code; // empty: the workbook does not define the id
};

struct FormattedNumber {
    int formatId;
    double value;
};

// An xlsx of one column "值" whose cells show the numbers in styles of the given formats.
inline QByteArray FormattedXlsxStyles(const QVector<NumberFormat> &formats,
                                      const QVector<FormattedNumber> &cells,
                                      const QByteArray &afterCellXfs = {})
{
    QByteArray numFmts;
    for (const NumberFormat &format : formats)
        if (!format.code.isEmpty())
            numFmts += "<numFmt numFmtId=\"" + QByteArray::number(format.id) + "\" formatCode=\"" +
                       format.code.toHtmlEscaped().toUtf8() + "\"/>";
    QByteArray xfs = "<xf numFmtId=\"0\"/>";
    for (const FormattedNumber &cell : cells)
        xfs +=
            "<xf numFmtId=\"" + QByteArray::number(cell.formatId) + "\" applyNumberFormat=\"1\"/>";
    return "<styleSheet xmlns=\"" + QByteArray(MainNamespace) + "\"><numFmts>" + numFmts +
           "</numFmts><cellXfs>" + xfs + "</cellXfs>" + afterCellXfs + "</styleSheet>";
}

inline QByteArray FormattedXlsxSheet(const QVector<FormattedNumber> &cells)
{
    QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>值</t></is></c></row>";
    for (int i = 0; i < cells.size(); ++i)
        rows += "<row r=\"" + QByteArray::number(i + 2) + "\"><c r=\"A" +
                QByteArray::number(i + 2) + "\" s=\"" + QByteArray::number(i + 1) + "\"><v>" +
                QByteArray::number(cells[i].value, 'g', 17) + "</v></c></row>";
    return rows;
}

inline void WriteFormattedXlsx(const QString &path, const QVector<NumberFormat> &formats,
                               const QVector<FormattedNumber> &cells, bool date1904)
{
    WriteZip(path, MinimalXlsxParts(FormattedXlsxSheet(cells), FormattedXlsxStyles(formats, cells),
                                    date1904 ? "<workbookPr date1904=\"1\"/>" : ""));
}

// A sheet of a BIFF8 workbook stream: its name, the type of its BOUNDSHEET entry (0 a
// worksheet, 2 a chart) and of its BOF record (0x0010 a worksheet, 0x0020 a chart), and its
// records between BOF and EOF.
struct XlsSheet {
    QString name;
    QByteArray records;
    int entryType = 0;
    int bofType = 0x0010;
};

// A BIFF8 workbook stream as Excel lays one out: the globals (code page, date system, the given
// FORMAT and XF records, the sheet entries), then each sheet, a worksheet's records after its
// DIMENSIONS record.
inline QByteArray Biff8Stream(const QByteArray &styleRecords, const QVector<XlsSheet> &sheets,
                              bool date1904 = false)
{
    const auto globals = [&](const QVector<quint32> &offsets) {
        BiffRecords g;
        g.bof(0x0005);
        g.u16(1200).end(0x0042);
        g.u16(date1904 ? 1 : 0).end(0x0022);
        g.records(styleRecords);
        for (int i = 0; i < sheets.size(); ++i)
            g.u32(offsets.value(i))
                .u8(0)
                .u8(sheets[i].entryType)
                .u8(int(sheets[i].name.size()))
                .u8(1)
                .chars(sheets[i].name, true)
                .end(0x0085);
        return g.eof().data();
    };
    quint32 offset = quint32(globals(QVector<quint32>(sheets.size())).size());
    QVector<quint32> offsets;
    QByteArray body;
    for (const XlsSheet &sheet : sheets) {
        offsets << offset;
        BiffRecords s;
        s.bof(sheet.bofType);
        if (sheet.bofType == 0x0010)
            s.u32(0).u32(100).u16(0).u16(10).u16(0).end(0x0200);
        s.records(sheet.records).eof();
        body += s.data();
        offset += quint32(s.size());
    }
    return globals(offsets) + body;
}

// FORMAT records of the formats the workbook defines, 15 style XFs, then one cell XF for each
// format id given: the cells' styles from 15 on.
inline QByteArray XlsStyleRecords(const QVector<NumberFormat> &formats,
                                  const QVector<int> &cellFormats)
{
    BiffRecords r;
    for (const NumberFormat &format : formats)
        if (!format.code.isEmpty())
            r.u16(format.id).string16(format.code).end(0x041E);
    for (int i = 0; i < 15; ++i)
        r.u16(0).u16(0).u16(0xFFF5).bytes(QByteArray(14, '\0')).end(0x00E0);
    for (int format : cellFormats)
        r.u16(0).u16(format).u16(1).bytes(QByteArray(14, '\0')).end(0x00E0);
    return r.data();
}

inline void WriteFormattedXls(const QString &path, const QVector<NumberFormat> &formats,
                              const QVector<FormattedNumber> &cells, bool date1904)
{
    BiffRecords records;
    records.cellHead(0, 0).string16(QStringLiteral("值")).end(0x0204);
    QVector<int> cellFormats;
    for (int i = 0; i < cells.size(); ++i) {
        records.cellHead(i + 1, 0, 15 + i).f64(cells[i].value).end(0x0203);
        cellFormats << cells[i].formatId;
    }
    WriteBytes(path, CompoundFileWithStream(QStringLiteral("Workbook"),
                                            Biff8Stream(XlsStyleRecords(formats, cellFormats),
                                                        {{QStringLiteral("S"), records.data()}},
                                                        date1904)));
}

// The texts of the cells as each reader reads them from its workbook.
inline QStringList ReadFormatted(bool xls, const QVector<NumberFormat> &formats,
                                 const QVector<FormattedNumber> &cells, bool date1904)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(xls ? QStringLiteral("f.xls") : QStringLiteral("f.xlsx"));
    (xls ? WriteFormattedXls : WriteFormattedXlsx)(path, formats, cells, date1904);
    const SheetTable table = ReadWorkbookSheet(path, QStringLiteral("S"));
    QStringList texts;
    for (int r = 0; r < table.rowCount(); ++r)
        texts << table.cell(r, 0);
    return texts;
}

inline const char *ReaderName(bool xls)
{
    return xls ? "xls" : "xlsx";
}

// A format code and the texts of a number under it in a workbook of the 1900 and of the 1904
// date system, as LibreOffice shows the value (a date or time as the import writes one).
struct CodeCase {
    const char *code;
    double value;
    const char *text1900;
    const char *text1904; // nullptr: the same
};

inline void ExpectCodeCases(const QVector<CodeCase> &cases)
{
    QVector<NumberFormat> formats;
    QVector<FormattedNumber> cells;
    for (int i = 0; i < cases.size(); ++i) {
        formats.push_back({164 + i, QString::fromUtf8(cases[i].code)});
        cells.push_back({164 + i, cases[i].value});
    }
    for (const bool xls : {false, true})
        for (const bool date1904 : {false, true}) {
            const QStringList texts = ReadFormatted(xls, formats, cells, date1904);
            ASSERT_EQ(texts.size(), cases.size()) << ReaderName(xls);
            for (int i = 0; i < cases.size(); ++i) {
                const CodeCase &c = cases[i];
                EXPECT_EQ(texts[i],
                          QString::fromUtf8(date1904 && c.text1904 ? c.text1904 : c.text1900))
                    << ReaderName(xls) << (date1904 ? " 1904 " : " 1900 ") << c.code << " "
                    << c.value;
            }
        }
}
