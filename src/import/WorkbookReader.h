#pragma once
// Reading one sheet of an Excel workbook (".xlsx" through libzip and the XML stream reader,
// ".xls" through freexl) as a table of texts. The first row names the columns; every cell is
// read as text: a number as its shortest decimal, a date (by its cell style in xlsx, by its
// record type in xls) as "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss", a boolean as TRUE or FALSE.
// Damaged or hostile files raise AppException with a Chinese reason; they never crash.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

struct SheetTable {
    QStringList columns;       // names from the sheet's first row ("F<n>" for an empty cell)
    QVector<QStringList> rows; // the data rows, each as long as columns
    int columnIndex(const QString &name) const { return columns.indexOf(name); }
};

// The sheet names in workbook order. Throws AppException when the file is no readable workbook.
QStringList WorkbookSheetNames(const QString &path);
// The named sheet. Throws AppException when the file or the sheet cannot be read.
SheetTable ReadWorkbookSheet(const QString &path, const QString &sheetName);

// The cell text of a number: the shortest decimal that reads back as the same value, without
// an exponent ("3", "0.1", "-2.5"); "inf"/"nan" never come out of a workbook cell.
QString NumberCellText(double value);
// The text of an Excel day number of the 1900 system: "yyyy-mm-dd" for a whole day,
// "yyyy-mm-dd hh:mm:ss" otherwise; an empty text for a value outside the calendar.
QString DateCellText(double serial);

// Limits that keep a hostile file from exhausting memory.
namespace WorkbookLimits
{
constexpr qint64 MaxPartBytes = 512LL * 1024 * 1024; // one uncompressed xlsx part
constexpr int MaxColumns = 16384;
constexpr int MaxRows = 1048576;
constexpr qint64 MaxCells = 20LL * 1000 * 1000;
} // namespace WorkbookLimits
