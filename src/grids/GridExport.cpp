/*
 * Turns a grid model into the bytes or the file of one of five export formats. visitExportRows
 * walks the model and builds typed cells through dataCell and summaryCell, then hands each row to
 * a callback. CollectExportTable stores those rows in a table for the table-based writers, while
 * WriteGridXlsx passes them straight to an XlsxStream, so both routes to xlsx share the same cell
 * rules. The xls, txt, html and xml writers build their whole content in memory before commitBytes
 * writes it; xlsx goes to a part file that must be closed before it is moved over the target.
 * Failures to write surface as AppException.
 */
#include "grids/GridExport.h"

#include "common/AppException.h"
#include "common/FileNames.h"
#include "common/WholeFile.h"
#include "grids/GridModel.h"
#include "grids/GridSummaries.h"
#include "grids/XlsWriter.h"
#include "grids/XlsxPackageCheck.h"
#include "grids/XlsxStrings.h"
#include "grids/XlsxTemporaryFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>

#include <cerrno>
#include <functional>
#include <memory>

namespace
{

struct FormatInfo {
    ExportFormat format;
    const char *filter;
    const char *extension;
};

// The order here is the order of the dialog's filters. The texts are UTF-8 and go through fromUtf8
// both when listed and when matched, so the two lookups stay in step.
const FormatInfo formatTable[] = {
    {ExportFormat::Xlsx, "Excel2007 文件(*.xlsx)", "xlsx"},
    {ExportFormat::Xls, "Excel2003 文件(*.xls)", "xls"},
    {ExportFormat::Txt, "文本文件(*.txt)", "txt"},
    {ExportFormat::Html, "HTML文件(*.html)", "html"},
    {ExportFormat::Xml, "XML文件(*.xml)", "xml"},
};

// A spreadsheet pattern, not a Qt one: here "mm" next to the year and day means the month, while
// Qt needs "MM" and would read "mm" as minutes.
const QString dateFormat = QStringLiteral("yyyy-mm-dd");

// "yyyy-MM-dd" at the start of a text, read without the general date parser (the export
// reads one per cell).
QDate isoDateAtStart(const QString &text)
{
    // The length test comes first because it makes the fixed positions up to index 9 valid to
    // read. Whatever follows the tenth character is ignored, so "2024-03-05 14:30" still gives
    // 2024-03-05.
    if (text.size() < 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return {};
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p)
        for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            const QChar c = text[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
            // Builds the number digit by digit: "2024" goes 2, 20, 202, 2024. Only ASCII digits
            // get this far, so the subtraction gives 0 to 9.
            parts[p] = parts[p] * 10 + (c.unicode() - '0');
        }
    // Digits alone do not make a date: "2024-02-30" reaches this line and gives an invalid QDate,
    // which the caller has to test.
    return QDate(parts[0], parts[1], parts[2]);
}

QDate dateOf(const QVariant &v)
{
    // Typed values need no text parsing; a date and time loses its time part here.
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
        return v.toDate();
    const QString text = v.toString();
    const QDate quick = isoDateAtStart(text);
    if (quick.isValid())
        return quick;
    // Slower second try on the same ten characters. When it fails too, the invalid date makes
    // dataCell export the value as text.
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

// What each shown column needs to know once rather than once per cell.
struct ExportColumn {
    // Counts from 1, as the model's columns do in shownColumns, unlike the cell index of an
    // exported row.
    int modelColumn = 0;
    bool numbers = false; // a number column whose values are written as numbers
    QString numberFormat; // of number cells
};

// A data cell. Without allTexts only the cells that the file shows as text get the model's
// display text (numbers and dates are written as values and need none).
ExportCell dataCell(const GridModel &model, int sourceRow, const ExportColumn &column,
                    bool allTexts)
{
    // The order of the tests decides the cell type: null, check box, number, date, then text. A
    // value that fails to convert falls through to the next test, so odd content in a number or
    // date column still appears as its display text.
    const int modelColumn = column.modelColumn;
    const GridColumnDef &c = model.columnDef(modelColumn);
    const MemTable &t = model.table();
    const int tc = model.tableColumn(modelColumn);
    const QVariant v = t.value(sourceRow, tc);
    ExportCell cell;
    // The type stays Empty even when a display text is filled in. The text, html and xml writers
    // then show that text, while the xlsx and xls writers skip the cell.
    if (v.isNull()) {
        if (allTexts)
            cell.text = model.cellTextOf(modelColumn, v);
        return cell;
    }
    // Tested before the number branch, so that a 0/1 field is exported as a word and not as a
    // figure. A null never gets here and stays blank instead of reading as unchecked.
    if (c.kind == GridColumnKind::CheckBox) {
        cell.type = ExportCell::Type::Text;
        cell.text = v.toInt() != 0 ? QStringLiteral("是") : QStringLiteral("否");
        return cell;
    }
    // Stays false when the column does not hold numbers, so the placeholder 0 below is never taken
    // for a value.
    bool ok = false;
    const double d = column.numbers ? v.toDouble(&ok) : 0;
    if (ok) {
        cell.type = ExportCell::Type::Number;
        cell.number = d;
        cell.format = column.numberFormat;
        if (allTexts)
            cell.text = model.cellTextOf(modelColumn, v);
        return cell;
    }
    // A column may have no table field, in which case tc is negative and must not index the field
    // list; it then counts as text unless its kind is Date.
    const FieldType type = tc >= 0 ? t.fields()[tc].type : FieldType::Text;
    if (c.kind == GridColumnKind::Date || type == FieldType::DateTime) {
        const QDate date = dateOf(v);
        if (date.isValid()) {
            cell.type = ExportCell::Type::Date;
            cell.date = date;
            cell.format = dateFormat;
            if (allTexts)
                cell.text = date.toString(QStringLiteral("yyyy-MM-dd"));
            return cell;
        }
    }
    cell.text = model.cellTextOf(modelColumn, v);
    // A value whose display text is empty becomes an Empty cell, so spreadsheets get no cell
    // holding an empty string.
    cell.type = cell.text.isEmpty() ? ExportCell::Type::Empty : ExportCell::Type::Text;
    return cell;
}

ExportCell summaryCell(const GridSummary *s, const QVariant &value, const QString &text)
{
    // Bold is set before the early return, so even a blank cell in a footer row is bold; its type
    // remains Empty and the spreadsheet writers leave it out.
    ExportCell cell;
    cell.bold = true;
    cell.text = text;
    if (!s || text.isEmpty())
        return cell;
    if (s->label || value.isNull()) {
        cell.type = ExportCell::Type::Text;
        return cell;
    }
    cell.type = ExportCell::Type::Number;
    cell.number = value.toDouble();
    cell.format = s->format;
    return cell;
}

[[noreturn]] void writeFailed(const QString &fileName, const QString &reason, int error = 0)
{
    throw AppException(WriteFailureText(fileName, reason), error);
}

// Writes a file whole or not at all; throws AppException with the reason.
void commitBytes(const QString &fileName, const QByteArray &bytes)
{
    int error = 0;
    const QString failure = WriteWholeFile(fileName, bytes, {}, &error);
    if (!failure.isEmpty())
        writeFailed(fileName, failure, error);
}

// A temporary name for a file another library writes; throws AppException with the reason when
// nothing may be written under the name (a pipe or device behind a link, a folder of another's).
QString partFileFor(const QString &fileName)
{
    QString failure;
    const QString part = NewPartFile(fileName, &failure);
    if (part.isEmpty())
        writeFailed(fileName, failure);
    return part;
}

// The cell formats of a workbook, one per number format and weight. A plain cell (General, not
// bold) gets none: the library then writes it as it is, without working out a format for it.
class XlsxFormats
{
  public:
    // The formats belong to the workbook and are freed with it, so the cached pointers must not be
    // used once the workbook is closed.
    explicit XlsxFormats(lxw_workbook *wb) : wb_(wb) {}
    lxw_format *get(const QString &numberFormat, bool bold)
    {
        if (numberFormat.isEmpty() && !bold)
            return nullptr;
        // The suffix keeps the weights apart: "0.00" is cached under "0.00|" when plain and
        // "0.00|b" when bold.
        const QString key = numberFormat + (bold ? "|b" : "|");
        if (auto it = cache_.constFind(key); it != cache_.constEnd())
            return *it;
        lxw_format *f = workbook_add_format(wb_);
        if (!numberFormat.isEmpty())
            format_set_num_format(f, numberFormat.toUtf8().constData());
        if (bold)
            format_set_bold(f);
        cache_.insert(key, f);
        return f;
    }

  private:
    lxw_workbook *wb_;
    QHash<QString, lxw_format *> cache_;
};

void writeXlsxCell(lxw_worksheet *ws, lxw_format *f, int row, int col, const ExportCell &cell)
{
    // The type alone decides what is written. An Empty cell is skipped even if it carries a text,
    // and a format is lost with it.
    switch (cell.type) {
    case ExportCell::Type::Number:
        worksheet_write_number(ws, row, col, cell.number, f);
        break;
    case ExportCell::Type::Date: {
        lxw_datetime dt{cell.date.year(), cell.date.month(), cell.date.day(), 0, 0, 0};
        worksheet_write_datetime(ws, row, col, &dt, f);
        break;
    }
    case ExportCell::Type::Text:
        worksheet_write_string(ws, row, col, XlsxWriterText(cell.text).constData(), f);
        break;
    case ExportCell::Type::Empty:
        break;
    }
}

// An xlsx file written row by row in libxlsxwriter's constant-memory mode, into a temporary
// file that finish() renames over the target; dropped unfinished or failed, it leaves nothing
// behind: no file, no descriptor open on one of the library's temporary files. Lives and ends on
// one thread.
class XlsxStream
{
  public:
    // A constructor that throws never runs its class's destructor, so each failure path below has
    // to free the workbook and remove the part file itself.
    XlsxStream(const QString &fileName, const QStringList &headers, const QVector<int> &widths)
        : fileName_(fileName), temp_(partFileFor(fileName))
    {
        const QByteArray tempPath = QFile::encodeName(temp_);
        // The library's own temporary files go into the target's folder instead of the system's
        // temporary folder. Both encoded paths are kept in variables so that their pointers stay
        // valid during the call.
        const QByteArray tmpDir = QFile::encodeName(QFileInfo(fileName).absolutePath());
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char *>(tmpDir.constData());
        wb_ = workbook_new_opt(tempPath.constData(), &options);
        if (!wb_) {
            RemovePartFile(temp_);
            throw AppException(QStringLiteral("无法创建文件：") + fileName);
        }
        formats_ = std::make_unique<XlsxFormats>(wb_);
        ws_ = workbook_add_worksheet(wb_, "Sheet1");
        if (!ws_) {
            // No row file: nothing is written yet, so the workbook is only freed.
            const int error = errno;
            // The errno value was saved first because freeing the workbook can overwrite it.
            lxw_workbook_free(wb_);
            wb_ = nullptr;
            RemovePartFile(temp_);
            writeFailed(fileName, FileErrorText(error));
        }
        // Pixels become character widths at 7 pixels each, with a minimum of 4: 100 pixels give
        // 14, and 20 pixels give 2, raised to 4.
        for (int c = 0; c < widths.size(); ++c)
            worksheet_set_column(ws_, lxw_col_t(c), lxw_col_t(c), qMax(4, widths[c] / 7), nullptr);
        lxw_format *bold = formats_->get({}, true);
        for (int c = 0; c < headers.size(); ++c)
            worksheet_write_string(ws_, 0, lxw_col_t(c), XlsxWriterText(headers[c]).constData(),
                                   bold);
    }
    // Cleans up when finish() was not reached, for instance when building a row threw. The
    // workbook is closed before the part file is removed, since closing is what writes that file
    // and releases it.
    ~XlsxStream()
    {
        if (!wb_)
            return;
        workbook_close(wb_);
        RemovePartFile(temp_);
    }
    XlsxStream(const XlsxStream &) = delete;
    XlsxStream &operator=(const XlsxStream &) = delete;

    void writeRow(const QVector<ExportCell> &cells)
    {
        // Row 0 holds the headers, so the first call writes row 1. Constant-memory mode accepts
        // rows only in ascending order, and the counter also moves on for a row of Empty cells,
        // which keeps its place in the sheet.
        ++row_;
        if (lastFormats_.size() < cells.size())
            lastFormats_.resize(cells.size());
        for (int c = 0; c < cells.size(); ++c) {
            // A column's cells mostly share one format: looked up only when it changes.
            const ExportCell &cell = cells[c];
            LastFormat &last = lastFormats_[c];
            // The sharing test is a cheap pointer comparison that succeeds when cells copy the
            // column's format string; the texts are compared only when it fails.
            if (!last.known || last.bold != cell.bold ||
                !(last.numberFormat.isSharedWith(cell.format) || last.numberFormat == cell.format))
                last = {cell.format, cell.bold, formats_->get(cell.format, cell.bold), true};
            writeXlsxCell(ws_, last.format, row_, c, cell);
        }
    }

    // To be called once, after the last row. Without it the destructor discards the file.
    void finish()
    {
        // The library writes the rows to a file of its own without checking; a disk that
        // filled up while they were written leaves its mark on that file.
        const QString failure = CloseXlsxWorkbook(wb_, ws_->optimize_tmpfile, temp_);
        // The workbook is gone whether or not closing succeeded. Clearing the pointer keeps the
        // destructor from closing it a second time, and leaves removal of the part file to the
        // branches below.
        wb_ = nullptr;
        if (!failure.isEmpty()) {
            RemovePartFile(temp_);
            writeFailed(fileName_, failure);
        }
        int error = 0;
        if (const QString moved = MoveFileOver(temp_, fileName_, true, TargetLinks::Follow,
                                               FileAccess::Shared, &error);
            !moved.isEmpty()) {
            RemovePartFile(temp_);
            writeFailed(fileName_, moved, error);
        }
    }

  private:
    // First, so that it watches the row file the sheet gets and ends after everything else,
    // closing that file where a failed close of the workbook left it open.
    XlsxTemporaryFiles temporaryFiles_;
    QString fileName_;
    QString temp_;
    // Null means there is nothing left for the destructor to close or remove.
    lxw_workbook *wb_ = nullptr;
    lxw_worksheet *ws_ = nullptr;
    std::unique_ptr<XlsxFormats> formats_;
    // The format last used in a column, compared by number format and weight before the shared
    // cache is asked.
    struct LastFormat {
        QString numberFormat;
        bool bold = false;
        lxw_format *format = nullptr; // none for a plain cell
        bool known = false;
    };
    QVector<LastFormat> lastFormats_;
    // Index of the last row written; 0 is the header row.
    int row_ = 0;
};

// If a row throws, the stream is destroyed without finish(), so the target keeps its old content.
void writeXlsx(const ExportTable &table, const QString &fileName)
{
    XlsxStream stream(fileName, table.headers, table.widths);
    for (const auto &row : table.rows)
        stream.writeRow(row);
    stream.finish();
}

// The shown columns of the model: their model columns, captions and widths.
struct ShownColumns {
    QVector<int> columns;
    QStringList headers;
    QVector<int> widths;
};

ShownColumns shownColumns(const GridModel &model)
{
    ShownColumns shown;
    // Model columns run from 1 up to and including the count. The three lists grow together, so
    // one index addresses the same column in each.
    for (int col = 1; col <= model.columns().size(); ++col)
        if (model.columnDef(col).visible) {
            shown.columns << col;
            shown.headers << model.columnDef(col).caption;
            shown.widths << model.columnDef(col).width;
        }
    return shown;
}

// Every exported row in view order, groups expanded, group footers and the footer included,
// handed over one at a time.
void visitExportRows(const GridModel &model, const QVector<int> *onlyRows,
                     const QVector<int> &shown, bool allTexts,
                     const std::function<void(const QVector<ExportCell> &)> &take)
{
    // Runs parallel to shown: columns[i], shown[i] and cells[i] all concern the same exported
    // column.
    QVector<ExportColumn> columns;
    for (const int col : shown) {
        const GridColumnDef &c = model.columnDef(col);
        // Columns of these kinds are never written as numbers, even over a numeric field, so an
        // image combo exports its display text and not the stored code.
        const bool typedColumn = c.kind != GridColumnKind::ImageCombo &&
                                 c.kind != GridColumnKind::Picture &&
                                 c.kind != GridColumnKind::Blob;
        columns.push_back({col, typedColumn && model.isNumberColumn(col),
                           c.numberFormat ? SpreadsheetNumberFormat(c.displayFormat) : QString()});
    }
    // One buffer serves all rows. The callback gets a reference that is overwritten by the next
    // row, so it must use or copy the cells before it returns.
    QVector<ExportCell> cells(shown.size());
    for (const auto &w : model.walkRows(onlyRows)) {
        // Clears what the previous row left. A group row sets only its first cell and would
        // otherwise show old data in the others.
        cells.fill(ExportCell());
        switch (w.kind) {
        case GridModel::RowKind::Data:
            for (int i = 0; i < shown.size(); ++i)
                cells[i] = dataCell(model, w.sourceRow, columns[i], allTexts);
            break;
        case GridModel::RowKind::Group:
            // With no column shown there is no first cell to hold the caption.
            if (!cells.isEmpty()) {
                cells[0].type = ExportCell::Type::Text;
                cells[0].text = model.groupText(w.group);
                cells[0].bold = true;
            }
            break;
        case GridModel::RowKind::GroupFooter:
            for (int i = 0; i < shown.size(); ++i)
                cells[i] = summaryCell(model.columnDef(shown[i]).groupFooterSummary(),
                                       model.groupFooterValue(w.group, shown[i]),
                                       model.groupFooterText(w.group, shown[i]));
            break;
        }
        take(cells);
    }
    // The walk does not deliver the grid footer, so it is added last. Every cell is assigned here,
    // which is why the buffer needs no clearing first.
    if (model.hasFooter()) {
        for (int i = 0; i < shown.size(); ++i) {
            const auto &s = model.columnDef(shown[i]).footerSummary;
            // The summary is optional; a null pointer makes summaryCell return a blank cell.
            cells[i] = summaryCell(s ? &*s : nullptr, model.footerValue(shown[i]),
                                   model.footerText(shown[i]));
        }
        take(cells);
    }
}

} // namespace

QStringList ExportDialogFilters()
{
    QStringList filters;
    for (const auto &f : formatTable)
        filters << QString::fromUtf8(f.filter);
    return filters;
}

ExportFormat ExportFormatOfFilter(const QString &filter)
{
    // Compares the whole filter text, so the caller has to pass back a string exactly as
    // ExportDialogFilters gave it.
    for (const auto &f : formatTable)
        if (filter == QString::fromUtf8(f.filter))
            return f.format;
    return ExportFormat::Xlsx;
}

QString ExportExtension(ExportFormat format)
{
    for (const auto &f : formatTable)
        if (f.format == format)
            return QString::fromLatin1(f.extension);
    return QStringLiteral("xlsx");
}

QString ProposedExportName(const QString &captionPart, const QDateTime &now)
{
    return captionPart + "_" + now.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString FinalExportFileName(const QString &chosen, ExportFormat format)
{
    QString name = TrimmedFileName(chosen);
    // Both kinds of slash count as separators on every platform. With neither present the result
    // is -1, which still works in the test below.
    const int slash = int(qMax(name.lastIndexOf('/'), name.lastIndexOf('\\')));
    const int dot = int(name.lastIndexOf('.'));
    // The dot must lie in the last path part and not be its first character. "report.v2.csv" loses
    // only ".csv"; in "C:\a.b\list" the slash is at 6 and the dot at 4, so nothing is cut; ".grid"
    // as xlsx becomes ".grid.xlsx".
    if (dot > slash + 1)
        name.truncate(dot);
    return name + "." + ExportExtension(format);
}

QString SpreadsheetNumberFormat(const QString &displayFormat)
{
    QString out;
    // Null outside a quoted section, otherwise the character that opened it. Only the same
    // character closes the section, so an apostrophe inside double quotes is plain text.
    QChar quote;
    for (int i = 0; i < displayFormat.size(); ++i) {
        const QChar c = displayFormat[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == '"' || c == '\'') {
            // A percent sign inside quotes is already literal, so the text up to the closing quote
            // is copied unchanged.
            quote = c;
        } else if (c == '%' && (i == 0 || displayFormat[i - 1] != '\\')) {
            // "0.00%" becomes "0.00\%", while a percent sign that already follows a backslash is
            // left as it is. The test for position 0 protects the look back.
            out += '\\';
        }
        out += c;
    }
    return out;
}

ExportTable CollectExportTable(const GridModel &model, const QVector<int> *onlyRows)
{
    const ShownColumns shown = shownColumns(model);
    ExportTable table;
    table.headers = shown.headers;
    table.widths = shown.widths;
    // Display texts are requested for all cells because the table may go to the txt, html or xml
    // writer, which print the text and not the value.
    visitExportRows(model, onlyRows, shown.columns, true,
                    [&](const QVector<ExportCell> &cells) { table.rows.push_back(cells); });
    return table;
}

void WriteGridXlsx(const GridModel &model, const QVector<int> *onlyRows, const QString &fileName)
{
    const ShownColumns shown = shownColumns(model);
    XlsxStream stream(fileName, shown.headers, shown.widths);
    // The xlsx writer uses the value of number and date cells, so their display texts are not
    // worked out.
    visitExportRows(model, onlyRows, shown.columns, false,
                    [&](const QVector<ExportCell> &cells) { stream.writeRow(cells); });
    stream.finish();
}

QByteArray ExportText(const ExportTable &table)
{
    QString text;
    text += table.headers.join(',') + "\r\n";
    for (const auto &row : table.rows) {
        QStringList texts;
        // Empty cells still add an entry, which keeps the number of commas the same in every row
        // of the table.
        for (const auto &cell : row)
            texts << cell.text;
        text += texts.join(',') + "\r\n";
    }
    QByteArray bytes("\xFF\xFE", 2);
    // The size counts UTF-16 units of two bytes each, so a character outside the basic plane takes
    // four bytes. The units are copied in the machine's byte order, which agrees with the mark on
    // little-endian machines.
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

QByteArray ExportHtml(const ExportTable &table)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<title>Export</title>\n</head>\n<body>\n"
                                  "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n"
                                  "<thead>\n<tr>");
    // Captions and cell texts are escaped before they are joined with the tags, so "a<b" shows as
    // text and does not open an element.
    for (const QString &h : table.headers)
        html += "<th>" + h.toHtmlEscaped() + "</th>";
    html += "</tr>\n</thead>\n<tbody>\n";
    for (const auto &row : table.rows) {
        html += "<tr>";
        for (const auto &cell : row) {
            const QString align =
                cell.type == ExportCell::Type::Number ? " align=\"right\"" : QString();
            const QString text =
                cell.bold ? "<b>" + cell.text.toHtmlEscaped() + "</b>" : cell.text.toHtmlEscaped();
            html += "<td" + align + ">" + text + "</td>";
        }
        html += "</tr>\n";
    }
    html += "</tbody>\n</table>\n</body>\n</html>\n";
    return html.toUtf8();
}

QByteArray ExportXml(const ExportTable &table)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("grid"));
    xml.writeStartElement(QStringLiteral("columns"));
    for (const QString &h : table.headers)
        xml.writeTextElement(QStringLiteral("column"), h);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("rows"));
    for (const auto &row : table.rows) {
        xml.writeStartElement(QStringLiteral("row"));
        for (const auto &cell : row) {
            xml.writeStartElement(QStringLiteral("cell"));
            // Attributes have to be written before the element's characters. Seventeen significant
            // digits let a double be read back unchanged, though 0.1 then appears as
            // 0.10000000000000001. Text and Empty cells get no value attribute.
            if (cell.type == ExportCell::Type::Number)
                xml.writeAttribute(QStringLiteral("value"), QString::number(cell.number, 'g', 17));
            else if (cell.type == ExportCell::Type::Date)
                xml.writeAttribute(QStringLiteral("value"),
                                   cell.date.toString(QStringLiteral("yyyy-MM-dd")));
            xml.writeCharacters(cell.text);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray ExportXls(const ExportTable &table)
{
    // A sheet holds 65,536 rows: longer tables go on into further sheets, each with the header.
    XlsWriter xls;
    const int bold = xls.cellStyle({}, true);
    // One row of each sheet goes to the header, leaving 65,535 for data.
    const int rowsPerSheet = XlsWriter::MaxRows - 1;
    // Rounds up: 70,000 rows give (70,000 + 65,534) / 65,535 = 2 sheets. An empty table still gets
    // one sheet with its header.
    const int sheetCount = qMax(1, int((table.rows.size() + rowsPerSheet - 1) / rowsPerSheet));
    // Checked before any sheet is added; the limit is on columns, which cannot run on into a
    // further sheet as rows do.
    if (table.headers.size() > XlsWriter::MaxColumns)
        throw AppException(QStringLiteral("列数超过256列，不能导出为xls文件"));
    for (int sheet = 0; sheet < sheetCount; ++sheet) {
        xls.addSheet(QStringLiteral("Sheet%1").arg(sheet + 1));
        for (int c = 0; c < table.widths.size(); ++c)
            xls.setColumnWidth(c, qMax(4, table.widths[c] / 7));
        for (int c = 0; c < table.headers.size(); ++c)
            xls.writeText(0, c, table.headers[c], bold);
        // The second sheet starts at table row 65,535 and, with 70,000 rows, ends before 70,000.
        const int first = sheet * rowsPerSheet;
        const int last = qMin(int(table.rows.size()), first + rowsPerSheet);
        for (int r = first; r < last; ++r) {
            const auto &row = table.rows[r];
            for (int c = 0; c < row.size(); ++c) {
                const ExportCell &cell = row[c];
                const int style = xls.cellStyle(cell.format, cell.bold);
                // Position within the sheet, one below the header: table row 65,535 lands in row 1
                // of the second sheet.
                const int at = r - first + 1;
                switch (cell.type) {
                case ExportCell::Type::Number:
                    xls.writeNumber(at, c, cell.number, style);
                    break;
                case ExportCell::Type::Date:
                    xls.writeDate(at, c, cell.date, style);
                    break;
                case ExportCell::Type::Text:
                    xls.writeText(at, c, cell.text, style);
                    break;
                case ExportCell::Type::Empty:
                    break;
                }
            }
        }
    }
    return xls.toBytes();
}

void WriteExportFile(const ExportTable &table, ExportFormat format, const QString &fileName)
{
    // There is no default branch, so a new format needs a case here as well as an entry in
    // formatTable; without the case nothing would be written and no exception thrown.
    switch (format) {
    case ExportFormat::Xlsx:
        writeXlsx(table, fileName);
        return;
    case ExportFormat::Xls:
        commitBytes(fileName, ExportXls(table));
        return;
    case ExportFormat::Txt:
        commitBytes(fileName, ExportText(table));
        return;
    case ExportFormat::Html:
        commitBytes(fileName, ExportHtml(table));
        return;
    case ExportFormat::Xml:
        commitBytes(fileName, ExportXml(table));
        return;
    }
}
