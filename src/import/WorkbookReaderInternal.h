#pragma once
// What the two formats behind WorkbookReader.h share: the opened workbook of each, the grid a
// sheet is read into, and the damaged-file message.
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include "import/WorkbookReader.h"

class QFile;

// One format's side of an opened workbook (OpenedWorkbook): what listing the sheets parsed, kept
// with the file open for the reads of its sheets.
class OpenedWorkbookFormat
{
  public:
    virtual ~OpenedWorkbookFormat() = default;
    virtual QStringList sheetNames() const = 0;
    // Throws AppException when the sheet cannot be read.
    virtual SheetTable readSheet(const QString &sheetName) = 0;
};

// Open the workbook and list its sheets; throw AppException when the file is no workbook of
// the format that they read. The work of the listing and the reads goes into `work` unless it is
// null.
std::unique_ptr<OpenedWorkbookFormat> OpenXlsxWorkbook(const QString &path, WorkbookReadWork *work);
std::unique_ptr<OpenedWorkbookFormat> OpenXlsWorkbook(const QString &path, WorkbookReadWork *work);

// The refusal of a sheet the workbook does not list.
[[noreturn]] void RaiseNoSuchSheet(const QString &sheetName);

// The names of a format's list of sheets (entries with a `name`), in the workbook's order.
template <class Sheets> QStringList SheetNamesOf(const Sheets &sheets)
{
    QStringList names;
    for (const auto &sheet : sheets)
        names << sheet.name;
    return names;
}

// The entry of the sheet of the name in a format's list; RaiseNoSuchSheet when it lists none.
template <class Sheets> const auto &SheetOfName(const Sheets &sheets, const QString &sheetName)
{
    for (const auto &sheet : sheets)
        if (sheet.name == sheetName)
            return sheet;
    RaiseNoSuchSheet(sheetName);
}

// Opens the chosen workbook's file for reading (common/RegularFile.h: a pipe or device under its
// name is never waited for); throws AppException "无法打开文件：<path>（<reason>）" otherwise.
void OpenWorkbookFile(QFile &file, const QString &path, QIODevice::OpenMode extraMode = {});

// "Excel文件已损坏或格式不受支持：" followed by the detail.
[[noreturn]] void RaiseDamagedWorkbook(const QString &detail);
// The refusal of a worksheet or workbook of Excel 4.0 or earlier (BIFF2 to BIFF4), as a damaged
// file's message.
[[noreturn]] void RaiseOlderExcelFormat();
// The refusal of a sheet whose table would not fit WorkbookLimits::MaxTableBytes.
[[noreturn]] void RaiseSheetTooLarge();

// The cells of a sheet as they are read, in any order, kept within WorkbookLimits. Only filled
// cells are kept, each with its position and the id of its text, so that memory follows the
// cells a file holds rather than the range they span, and cells of one text hold it once; the
// limit counts the blocks really held, their growth included.
// Cells of shared strings (the xlsx shared strings, the xls string table) are kept as indices
// first; once the sheet is read, the reader walks the string table and hands over the texts of
// the indices that cells use, so that a table of millions of strings costs only those.
class SheetGrid
{
  public:
    // The id of no text: a cell of it stays empty.
    static constexpr quint32 NoText = 0xFFFFFFFF;

    // An empty text leaves the cell empty.
    void setText(int row, int column, QString text);
    // A text for cells to share, by its id; NoText for an empty text.
    quint32 addText(QString text);
    void setTextId(int row, int column, quint32 id);
    void setShared(int row, int column, quint32 index);

    // The shared-string indices that cells use, ascending, each once.
    const QVector<quint32> &wantedSharedStrings();
    // The text of the next index of wantedSharedStrings(), in their order: the text itself, or
    // the id of a text added before.
    void addSharedString(QString text);
    void addSharedStringId(quint32 id);

    // The table: the first row names the columns; trailing wholly empty rows are dropped.
    SheetTable take();

  private:
    // The cells of one row that came one after another, from `first` on in the cell lists.
    struct RowRun {
        qint32 row;
        qint32 first;
    };
    // A shared cell's index, marked, stands in for its text id until the texts are known.
    static constexpr quint32 SharedMark = 0x80000000;
    static bool IsSharedIndex(quint32 text) { return (text & SharedMark) && text != NoText; }

    // Adds a cell: its text id, or for a shared cell its marked index.
    void addCell(int row, int column, quint32 text);
    // Raises when holding `bytes` more would pass the limit.
    void requireRoom(qint64 bytes) const;
    // Appends to a list, counting the growth of its block against the limit.
    template <class T> void append(QVector<T> &list, T value);
    // The place in wanted_ of each index that cells use, when the indices are few and dense
    // enough for a table of them; left empty otherwise.
    void placeWantedDensely();
    void resolveSharedCells();
    void sortByPosition();
    void dropEmptyCells();

    QVector<RowRun> runs_;
    QVector<quint16> cellColumns_;
    QVector<quint32> cellTexts_;
    QVector<QString> texts_;
    bool inOrder_ = true;       // rows ascending, and columns ascending within a row
    qint64 sharedCells_ = 0;    // cells of shared strings, still to be resolved
    quint32 largestShared_ = 0; // the largest index they use
    qint64 keptBytes_ = 0;
    QVector<quint32> wanted_;
    QVector<quint32> wantedPlaces_; // by index, when dense: its place in wanted_ (NoText: none)
    bool wantedSorted_ = false;
    QVector<quint32> wantedTexts_; // the text ids of the wanted indices handed over so far
};
