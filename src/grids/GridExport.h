#pragma once
// Export of a grid view to a file: the export table made from a grid model (groups expanded,
// typed cells), the five writers (xlsx, xls, txt, html, xml) and the file-name rules of the
// export command. Each writer writes a temporary file beside the target and renames it, so a
// failure leaves no partial file and an existing file stays as it was.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

class GridModel;

enum class ExportFormat { Xlsx, Xls, Txt, Html, Xml };

// The file types of the save dialog, in their order ("Excel2007 文件(*.xlsx)" first).
QStringList ExportDialogFilters();
// The format of a dialog filter (by its position; an unknown filter gives xlsx).
ExportFormat ExportFormatOfFilter(const QString &filter);
QString ExportExtension(ExportFormat format);

// caption part + "_" + the time as yyyyMMddHHmmss.
QString ProposedExportName(const QString &captionPart, const QDateTime &now);
// The chosen name without leading and trailing control characters and blanks, with its
// extension replaced by the format's (or the format's appended when it has none).
QString FinalExportFileName(const QString &chosen, ExportFormat format);

// The grid's display pattern as a spreadsheet number format. The grid shows "%" as a plain
// character, so it is escaped: 12.5 under "0.00%" reads 12.50% in the sheet too, not 1250.00%.
QString SpreadsheetNumberFormat(const QString &displayFormat);

struct ExportCell {
    enum class Type { Empty, Text, Number, Date };
    Type type = Type::Empty;
    QString text;      // display text
    double number = 0; // Number
    QDate date;        // Date
    QString format;    // number format of a Number or Date cell; empty for General
    bool bold = false;
};

struct ExportTable {
    QStringList headers;
    QVector<int> widths; // pixels
    QVector<QVector<ExportCell>> rows;
};

// The shown columns and every row of the model in view order, groups expanded, group footers
// and the footer included. With onlyRows, only those records (and their groups).
ExportTable CollectExportTable(const GridModel &model, const QVector<int> *onlyRows = nullptr);

// Writes the grid's xlsx file row by row, straight from the model, without an export table in
// between; only the cells that the file shows as text get their display text. The file is the
// one that CollectExportTable and WriteExportFile would write. Throws AppException on failure.
void WriteGridXlsx(const GridModel &model, const QVector<int> *onlyRows, const QString &fileName);

// Writes the table; throws AppException with the reason on failure.
void WriteExportFile(const ExportTable &table, ExportFormat format, const QString &fileName);

// The text file: one line per row (header first), display texts joined by "," without quotes,
// CR LF line ends, UTF-16LE with a byte-order mark.
QByteArray ExportText(const ExportTable &table);
QByteArray ExportHtml(const ExportTable &table);
QByteArray ExportXml(const ExportTable &table);
QByteArray ExportXls(const ExportTable &table);
