#pragma once
// Workbooks written for the tests: xlsx through libxlsxwriter, hand-made xlsx parts zipped with
// libzip (for the forms libxlsxwriter never writes), and xls through the program's BIFF8 writer.
#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>
#include <QVariant>
#include <QVector>

#include <xlsxwriter.h>
#include <zip.h>

#include "common/AppException.h"
#include "grids/XlsWriter.h"
#include "import/WorkbookReader.h"

// A cell: QString text, double number, QDate date, bool boolean, a NumberInFormat (a number in a
// style of its own number format), or an invalid QVariant (empty).
using CellRows = QVector<QVector<QVariant>>;

struct NumberInFormat {
    double value = 0;
    QString code;
};

inline const NumberInFormat *NumberInFormatOf(const QVariant &cell)
{
    return cell.metaType() == QMetaType::fromType<NumberInFormat>()
               ? static_cast<const NumberInFormat *>(cell.constData())
               : nullptr;
}

inline void WriteXlsx(const QString &path, const QString &sheet, const CellRows &rows)
{
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, sheet.toUtf8().constData());
    lxw_format *dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            const QVariant &v = rows[r][c];
            if (v.typeId() == QMetaType::QString)
                worksheet_write_string(ws, r, c, v.toString().toUtf8().constData(), nullptr);
            else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int)
                worksheet_write_number(ws, r, c, v.toDouble(), nullptr);
            else if (v.typeId() == QMetaType::QDate) {
                const QDate d = v.toDate();
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                worksheet_write_datetime(ws, r, c, &dt, dateFormat);
            } else if (v.typeId() == QMetaType::QDateTime) {
                const QDateTime t = v.toDateTime();
                lxw_datetime dt{t.date().year(), t.date().month(),  t.date().day(),
                                t.time().hour(), t.time().minute(), double(t.time().second())};
                lxw_format *f = workbook_add_format(wb);
                format_set_num_format(f, "yyyy-mm-dd hh:mm:ss");
                worksheet_write_datetime(ws, r, c, &dt, f);
            } else if (v.typeId() == QMetaType::Bool) {
                worksheet_write_boolean(ws, r, c, v.toBool(), nullptr);
            } else if (const NumberInFormat *number = NumberInFormatOf(v)) {
                lxw_format *f = workbook_add_format(wb);
                format_set_num_format(f, number->code.toUtf8().constData());
                worksheet_write_number(ws, r, c, number->value, f);
            }
        }
    workbook_close(wb);
}

inline QByteArray XlsBytes(const QString &sheet, const CellRows &rows)
{
    XlsWriter writer;
    writer.addSheet(sheet);
    const int dateStyle = writer.cellStyle(QStringLiteral("yyyy-mm-dd"), false);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            const QVariant &v = rows[r][c];
            if (v.typeId() == QMetaType::QString)
                writer.writeText(r, c, v.toString());
            else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int)
                writer.writeNumber(r, c, v.toDouble());
            else if (v.typeId() == QMetaType::QDate)
                writer.writeDate(r, c, v.toDate(), dateStyle);
            else if (const NumberInFormat *number = NumberInFormatOf(v))
                writer.writeNumber(r, c, number->value, writer.cellStyle(number->code, false));
        }
    return writer.toBytes();
}

inline void WriteXls(const QString &path, const QString &sheet, const CellRows &rows)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(XlsBytes(sheet, rows));
}

// A zip of the given parts (name, content), as an xlsx is.
inline void WriteZip(const QString &path, const QVector<QPair<QString, QByteArray>> &parts)
{
    QFile::remove(path);
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto &part : parts) {
        auto *copy = static_cast<char *>(malloc(size_t(part.second.size()) + 1));
        memcpy(copy, part.second.constData(), size_t(part.second.size()));
        zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(part.second.size()), 1);
        zip_file_add(z, part.first.toUtf8().constData(), src, ZIP_FL_OVERWRITE);
    }
    zip_close(z);
}

// The namespaces and relationship types of an xlsx package.
constexpr char MainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char RelationshipsNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline QByteArray RelationshipType(const char *kind)
{
    return QByteArray(RelationshipsNamespace) + '/' + kind;
}
// A relationship element of that kind.
inline QByteArray RelationshipTo(const char *id, const char *kind, const QByteArray &target)
{
    return "<Relationship Id=\"" + QByteArray(id) + "\" Type=\"" + RelationshipType(kind) +
           "\" Target=\"" + target + "\"/>";
}

// The parts of a minimal xlsx with one sheet "S" of the given sheet XML body (<sheetData>…):
// the workbook first, the package's own relationships last.
inline QVector<QPair<QString, QByteArray>> MinimalXlsxParts(const QByteArray &sheetData,
                                                            const QByteArray &styles = {},
                                                            const QByteArray &workbookPr = {})
{
    QVector<QPair<QString, QByteArray>> parts;
    parts << qMakePair(QStringLiteral("xl/workbook.xml"),
                       "<workbook xmlns=\"" + QByteArray(MainNamespace) + "\" xmlns:r=\"" +
                           RelationshipsNamespace + "\">" + workbookPr +
                           "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                           "</workbook>");
    QByteArray relationships = RelationshipTo("rId1", "worksheet", "worksheets/sheet1.xml");
    if (!styles.isEmpty())
        relationships += RelationshipTo("rId2", "styles", "styles.xml");
    parts << qMakePair(QStringLiteral("xl/_rels/workbook.xml.rels"),
                       "<Relationships>" + relationships + "</Relationships>");
    parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"),
                       "<worksheet><sheetData>" + sheetData + "</sheetData></worksheet>");
    if (!styles.isEmpty())
        parts << qMakePair(QStringLiteral("xl/styles.xml"), styles);
    parts << qMakePair(QStringLiteral("_rels/.rels"),
                       "<Relationships>" +
                           RelationshipTo("rId1", "officeDocument", "xl/workbook.xml") +
                           "</Relationships>");
    return parts;
}

// The parts with the named one's content replaced, or added when there is none of that name.
inline QVector<QPair<QString, QByteArray>> WithPart(QVector<QPair<QString, QByteArray>> parts,
                                                    const QString &name, const QByteArray &content)
{
    for (auto &part : parts)
        if (part.first == name) {
            part.second = content;
            return parts;
        }
    parts << qMakePair(name, content);
    return parts;
}

// Every sheet listed and read: the first data row of the last, "|" between the cells; or the
// refusal.
inline QString ReadAllSheets(const QString &path)
{
    try {
        QString row;
        for (const QString &sheet : WorkbookSheetNames(path))
            row = ReadWorkbookSheet(path, sheet).row(0).join(u'|');
        return row;
    } catch (const AppException &e) {
        return e.message();
    }
}

// Every data row of a sheet, each padded to the sheet's width.
inline QVector<QStringList> SheetRows(const SheetTable &table)
{
    QVector<QStringList> rows;
    for (int r = 0; r < table.rowCount(); ++r)
        rows << table.row(r);
    return rows;
}
