#pragma once
// Reading one sheet of an Excel workbook (".xlsx" through a zip reader of our own and expat,
// ".xls" of Excel 5.0 to 2003 through a BIFF5 and BIFF8 reader of our own) as a table of texts.
// The first row names the columns; every cell is read as text: a number as its shortest
// decimal, a date (by the number format of its cell style, NumberFormats.h) as "yyyy-mm-dd" or
// "yyyy-mm-dd hh:mm:ss", a time of day alone as "hh:mm:ss", an elapsed time as its format
// writes it, a boolean as TRUE or FALSE, an error as empty; a formula cell reads as the value
// stored with it.
// Damaged or hostile files raise AppException with a Chinese reason; they never crash. A read
// keeps only the filled cells, so its memory follows the cells a file holds (not the range they
// span, nor what the file declares), within WorkbookLimits::MaxTableBytes.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

// A sheet as the import reads it: the column names and the data rows. Only the filled cells are
// kept, so that a sheet whose few cells lie far apart costs what its cells hold, not the range
// they span; a row reads as padded to the width of the sheet.
class SheetTable
{
  public:
    QStringList columns; // names from the sheet's first row ("F<n>" for an empty cell)

    int columnIndex(const QString &name) const { return columns.indexOf(name); }
    int rowCount() const { return rowStarts_.isEmpty() ? 0 : int(rowStarts_.size() - 1); }
    // The text of a data cell; empty for a cell the file left empty or one outside the sheet.
    QString cell(int row, int column) const;
    // A data row with one text per column.
    QStringList row(int row) const;
    // Adds a data row after the others; its empty cells are not kept.
    void appendRow(const QStringList &cells);

    // A table made of the given rows, for sheets built in code.
    static SheetTable FromRows(QStringList columns, const QVector<QStringList> &rows);

  private:
    friend class SheetGrid;
    // Row r's cells are those at [rowStarts_[r], rowStarts_[r + 1]) of the two cell lists,
    // ascending by column. A cell's text is texts_[cellTexts_[i]]: cells of one text (a shared
    // string, a repeated value) hold it once.
    QVector<qint32> rowStarts_;
    QVector<quint16> cellColumns_;
    QVector<quint32> cellTexts_;
    QVector<QString> texts_;
};

class OpenedWorkbookFormat;

// The work a workbook's listing and reads did, counted as they go, so that what a file costs is
// bounded by the work it took rather than by the time: the counts are the same on any machine,
// however busy. A caller that wants them hands an OpenedWorkbook counts of its own, which the
// readers only add to; a refusal keeps what was done up to it.
struct WorkbookReadWork {
    struct Part {
        int parses = 0;           // times the part was handed to the XML parser
        qint64 unpackedBytes = 0; // bytes unpacked from its zip entry
        // The bytes the parser scanned: each byte it was handed, and once more each time it
        // scanned a token again from its start because a piece cut it.
        qint64 scannedBytes = 0;
    };
    QHash<QString, Part> parts; // the xlsx parts unpacked, by their names in the package
    // Bytes read from the file: an xlsx's zip records and packed parts, an xls's workbook stream.
    qint64 fileBytes = 0;
};

// A workbook opened to read its sheets, as the import wizard lists them and then reads one.
// Opening lists the sheets; what that parsed (an xlsx's package relationships, workbook and
// workbook relationships, an xls's workbook globals) is kept with the file open, so that reading
// a sheet afterwards parses none of it again. A read first checks that the path still names the
// file opened, unchanged (its device, inode, size, modification and change times): a file changed
// since is opened afresh. One read at a time.
class OpenedWorkbook
{
  public:
    // Throws AppException when the file is no readable workbook. The work of the listing and of
    // every read goes into `work` when one is given; it must outlive the workbook.
    explicit OpenedWorkbook(const QString &path, WorkbookReadWork *work = nullptr);
    ~OpenedWorkbook();
    OpenedWorkbook(const OpenedWorkbook &) = delete;
    OpenedWorkbook &operator=(const OpenedWorkbook &) = delete;

    const QString &path() const { return path_; }
    // The sheet names in workbook order.
    const QStringList &sheetNames() const { return sheetNames_; }
    // The named sheet. Throws AppException when the file or the sheet cannot be read.
    SheetTable readSheet(const QString &sheetName);

    // What tells a file from another, or from itself changed.
    struct FileStamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileStamp &) const = default;
    };

  private:
    void open();

    QString path_;
    WorkbookReadWork *work_;
    FileStamp stamp_; // of the file as it was opened
    std::unique_ptr<OpenedWorkbookFormat> format_;
    QStringList sheetNames_;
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
// The text "hh:mm:ss" of a time of day, a fraction of a day in [0, 1); empty for other values.
QString TimeOfDayCellText(double serial);

// Limits that keep a hostile file from exhausting memory or time.
namespace WorkbookLimits
{
// What one xlsx part unpacks to, and the size of an xls workbook stream; both are read piece
// by piece, so this bounds time, not memory. An xlsx part stating a larger size is refused
// before it is unpacked, and unpacking stops where a part passes its stated size.
constexpr qint64 MaxPartBytes = 512LL * 1024 * 1024;
constexpr int MaxColumns = 16384;
constexpr int MaxRows = 1048576;
// The memory the table of a sheet may take (its cells and texts): room for a sheet of 100,000
// rows of 30 columns with texts to spare.
constexpr qint64 MaxTableBytes = 320LL * 1024 * 1024;
constexpr int MaxCellChars = 32767; // the longest text a cell holds
constexpr int MaxNesting = 64;      // elements within elements inside one cell text
// Elements within elements in any xlsx part: its structure needs fewer than 10 levels, a cell
// text MaxNesting more.
constexpr int MaxPartNesting = 16 + MaxNesting;
// Attributes of one element of an xlsx part, namespace declarations included, and namespaces
// declared around an element: the formats need fewer than 30 of each.
constexpr int MaxAttributes = 64;
constexpr int MaxNamespacesInScope = 64;
constexpr int MaxSheets = 10000;
constexpr int MaxCellStyles = 65536;
// The characters a workbook's number formats of several sections or kinds hold, their codes and
// what their sections write (each distinct format an id shows, once), and for each such format
// what holding it takes beside them, in characters' worth (some 200): Excel writes a code of 255
// characters at most and a few hundred formats, LibreOffice a longer code where one is typed,
// and 20,000 formats of Excel's longest codes take 12 million. A workbook past it is refused.
constexpr qint64 MaxNumberFormatChars = 16LL * 1024 * 1024;
} // namespace WorkbookLimits
