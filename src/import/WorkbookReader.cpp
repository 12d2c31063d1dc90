#include "import/WorkbookReader.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include <sys/stat.h>

#include "common/AppException.h"
#include "common/DateText.h"
#include "common/RegularFile.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

enum class WorkbookFormat { Xlsx, Xls, OlderXls, Unknown };

// Whether the file starts with the BOF record of an Excel 2.x, 3.0 or 4.0 file, which stands
// alone, not in a compound file: its type and a length of a few bytes.
bool StartsWithOlderBof(const QByteArray &head)
{
    if (head.size() < 4 || head.at(0) != 0x09 || head.at(3) != 0)
        return false;
    const char kind = head.at(1);
    return (kind == 0x00 || kind == 0x02 || kind == 0x04) && uchar(head.at(2)) <= 16;
}

// Decided by the file's first bytes, so that a renamed file is still read by its real format.
WorkbookFormat FormatOf(const QString &path)
{
    QFile file(path);
    OpenWorkbookFile(file, path);
    const QByteArray head = file.read(8);
    if (head.startsWith("PK"))
        return WorkbookFormat::Xlsx;
    if (head == QByteArray::fromHex("D0CF11E0A1B11AE1"))
        return WorkbookFormat::Xls;
    if (StartsWithOlderBof(head))
        return WorkbookFormat::OlderXls;
    return WorkbookFormat::Unknown;
}

[[noreturn]] void RaiseNotWorkbook()
{
    throw AppException(QStringLiteral("文件不是Excel工作簿（*.xls、*.xlsx）。"));
}

std::unique_ptr<OpenedWorkbookFormat> OpenFormat(const QString &path, WorkbookReadWork *work)
{
    switch (FormatOf(path)) {
    case WorkbookFormat::Xlsx:
        return OpenXlsxWorkbook(path, work);
    case WorkbookFormat::Xls:
        return OpenXlsWorkbook(path, work);
    case WorkbookFormat::OlderXls:
        RaiseOlderExcelFormat();
    default:
        RaiseNotWorkbook();
    }
}

// The file's stamp as the path names it now; that of no file when it names none.
OpenedWorkbook::FileStamp StampOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    const auto ns = [](const timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), ns(info.st_mtim),
            ns(info.st_ctim)};
}

} // namespace

void OpenWorkbookFile(QFile &file, const QString &path, QIODevice::OpenMode extraMode)
{
    const QString failure = OpenChosenFile(file, extraMode);
    if (!failure.isEmpty())
        throw AppException(CannotOpenFileText(path, failure));
}

void RaiseNoSuchSheet(const QString &sheetName)
{
    throw AppException(QStringLiteral("工作簿中没有工作表“%1”。").arg(sheetName));
}

OpenedWorkbook::OpenedWorkbook(const QString &path, WorkbookReadWork *work)
    : path_(path), work_(work)
{
    open();
}

OpenedWorkbook::~OpenedWorkbook() = default;

// The stamp is taken before the file is opened: a file changed meanwhile differs from it at the
// next read, which then opens it again.
void OpenedWorkbook::open()
{
    const FileStamp stamp = StampOf(path_);
    std::unique_ptr<OpenedWorkbookFormat> format = OpenFormat(path_, work_);
    sheetNames_ = format->sheetNames();
    format_ = std::move(format);
    stamp_ = stamp;
}

SheetTable OpenedWorkbook::readSheet(const QString &sheetName)
{
    if (StampOf(path_) != stamp_)
        open();
    return format_->readSheet(sheetName);
}

QStringList WorkbookSheetNames(const QString &path)
{
    return OpenedWorkbook(path).sheetNames();
}

SheetTable ReadWorkbookSheet(const QString &path, const QString &sheetName)
{
    return OpenedWorkbook(path).readSheet(sheetName);
}

QString NumberCellText(double value)
{
    if (!std::isfinite(value))
        return {};
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return QString::number(value, 'g', 17);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

namespace
{

constexpr qint64 MsecsPerDay = 86400000;

// Writes a separator and two digits at `end`; answers the new end.
char *TwoDigits(char *end, char before, int value)
{
    *end++ = before;
    *end++ = char('0' + value / 10);
    *end++ = char('0' + value % 10);
    return end;
}

// Writes "hh:mm:ss" of a time of day in milliseconds (the seconds begun), after a separator.
char *TimeOfDay(char *end, char before, qint64 msecs)
{
    const int seconds = int(msecs / 1000);
    end = TwoDigits(end, before, seconds / 3600);
    end = TwoDigits(end, ':', seconds / 60 % 60);
    return TwoDigits(end, ':', seconds % 60);
}

} // namespace

QString DateCellText(double serial)
{
    // Day numbers of the 1900 system agree with Access's from 1900-03-01 (61) on; below it
    // Excel counts the day 1900-02-29 that never was.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return {};
    const double adjusted = serial < 61 ? serial + 1 : serial;
    // As DateFromDayNumber reads a day number, written out here: a sheet holds dates by the
    // hundred thousand.
    const double days = std::trunc(adjusted);
    qint64 msecs = std::llround((adjusted - days) * double(MsecsPerDay));
    const QDate date = DayNumberZero().addDays(qint64(days) + msecs / MsecsPerDay);
    msecs %= MsecsPerDay;
    if (!date.isValid())
        return {};
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    char text[32];
    char *end = std::to_chars(text, text + 8, year).ptr; // four digits from 1899 on
    end = TwoDigits(end, '-', month);
    end = TwoDigits(end, '-', day);
    if (msecs != 0)
        end = TimeOfDay(end, ' ', msecs);
    const int length = int(end - text);
    return QString::fromLatin1(text, length);
}

QString TimeOfDayCellText(double serial)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= 1)
        return {};
    char text[16];
    const qint64 msecs = std::llround(serial * double(MsecsPerDay)) % MsecsPerDay;
    const char *end = TimeOfDay(text, ' ', msecs);
    return QString::fromLatin1(text + 1, int(end - text - 1)); // without the separator
}

void RaiseDamagedWorkbook(const QString &detail)
{
    throw AppException(QStringLiteral("Excel文件已损坏或格式不受支持：%1").arg(detail));
}

void RaiseOlderExcelFormat()
{
    RaiseDamagedWorkbook(
        QStringLiteral("不支持Excel 4.0及更早版本的文件，请用Excel另存为xlsx格式后再导入"));
}

void RaiseSheetTooLarge()
{
    throw AppException(
        QStringLiteral("工作表过大，无法导入。请把数据分成几个较小的工作表后再导入。"));
}

// ---------------------------------------------------------------------------------------------

namespace
{

// What a text keeps on the heap: the string header and its characters, as the allocator
// rounds them.
qint64 TextBytes(qsizetype length)
{
    return length == 0 ? 0 : (16 + 2 * (qint64(length) + 1) + 8 + 15) & ~qint64(15);
}

} // namespace

void SheetGrid::requireRoom(qint64 bytes) const
{
    if (keptBytes_ + bytes > WorkbookLimits::MaxTableBytes)
        RaiseSheetTooLarge();
}

template <class T> void SheetGrid::append(QVector<T> &list, T value)
{
    // A full list grows to about twice its block; a large block is moved by the system, not
    // copied, so only the added part counts.
    if (list.size() == list.capacity())
        requireRoom(qint64(std::max<qsizetype>(list.capacity(), 16)) * qint64(sizeof(T)));
    const qsizetype held = list.capacity();
    list.push_back(std::move(value));
    keptBytes_ += qint64(list.capacity() - held) * qint64(sizeof(T));
}

void SheetGrid::addCell(int row, int column, quint32 text)
{
    if (row < 0 || row >= WorkbookLimits::MaxRows || column < 0 ||
        column >= WorkbookLimits::MaxColumns)
        RaiseDamagedWorkbook(QStringLiteral("单元格位置无效"));
    if (runs_.isEmpty() || runs_.constLast().row != row) {
        if (!runs_.isEmpty() && runs_.constLast().row > row)
            inOrder_ = false;
        append(runs_, RowRun{row, qint32(cellTexts_.size())});
    } else if (cellColumns_.constLast() >= column) {
        inOrder_ = false;
    }
    append(cellColumns_, quint16(column));
    append(cellTexts_, text);
}

quint32 SheetGrid::addText(QString text)
{
    if (text.isEmpty())
        return NoText;
    // The limit keeps the ids far below SharedMark: a text takes 40 bytes at least.
    // A text built by appending keeps room to grow.
    if (text.capacity() > text.size())
        text.squeeze();
    const qint64 bytes = TextBytes(text.size());
    requireRoom(bytes);
    append(texts_, std::move(text));
    keptBytes_ += bytes;
    return quint32(texts_.size() - 1);
}

void SheetGrid::setTextId(int row, int column, quint32 id)
{
    if (id != NoText)
        addCell(row, column, id);
}

void SheetGrid::setText(int row, int column, QString text)
{
    if (!text.isEmpty())
        addCell(row, column, addText(std::move(text)));
}

void SheetGrid::setShared(int row, int column, quint32 index)
{
    // No table holds 2^31 strings: a cell of such an index stays empty.
    if (index >= (NoText & ~SharedMark)) {
        addCell(row, column, NoText);
        return;
    }
    addCell(row, column, index | SharedMark);
    ++sharedCells_;
    largestShared_ = std::max(largestShared_, index);
    wantedSorted_ = false;
}

const QVector<quint32> &SheetGrid::wantedSharedStrings()
{
    if (!wantedSorted_) {
        keptBytes_ -=
            qint64(wanted_.capacity() + wantedPlaces_.capacity()) * qint64(sizeof(quint32));
        wanted_ = {};
        wantedPlaces_ = {};
        placeWantedDensely();
        if (wantedPlaces_.isEmpty() && sharedCells_ > 0) {
            requireRoom(sharedCells_ * qint64(sizeof(quint32)));
            wanted_.reserve(sharedCells_);
            keptBytes_ += qint64(wanted_.capacity()) * qint64(sizeof(quint32));
            for (const quint32 text : std::as_const(cellTexts_))
                if (IsSharedIndex(text))
                    wanted_.push_back(text & ~SharedMark);
            std::sort(wanted_.begin(), wanted_.end());
            wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
        }
        keptBytes_ -= qint64(wantedTexts_.capacity()) * qint64(sizeof(quint32));
        wantedTexts_ = {};
        wantedSorted_ = true;
    }
    return wanted_;
}

// With no more indices than a few for each shared cell, a table by index finds the wanted ones
// in order, and each cell's place among them, without sorting.
void SheetGrid::placeWantedDensely()
{
    if (sharedCells_ == 0 || qint64(largestShared_) >= 4 * sharedCells_ + 4096)
        return;
    const qint64 places = qint64(largestShared_) + 1;
    requireRoom(places * qint64(sizeof(quint32)));
    wantedPlaces_.fill(NoText, places);
    keptBytes_ += qint64(wantedPlaces_.capacity()) * qint64(sizeof(quint32));
    for (const quint32 text : std::as_const(cellTexts_))
        if (IsSharedIndex(text))
            wantedPlaces_[text & ~SharedMark] = 0;
    qsizetype count = 0;
    for (const quint32 place : std::as_const(wantedPlaces_))
        count += place == 0;
    requireRoom(qint64(count) * qint64(sizeof(quint32)));
    wanted_.reserve(count);
    keptBytes_ += qint64(wanted_.capacity()) * qint64(sizeof(quint32));
    for (qint64 index = 0; index < places; ++index)
        if (wantedPlaces_.at(index) == 0) {
            wantedPlaces_[index] = quint32(wanted_.size());
            wanted_.push_back(quint32(index));
        }
}

void SheetGrid::addSharedString(QString text)
{
    if (wantedTexts_.size() < wanted_.size())
        addSharedStringId(addText(std::move(text)));
}

void SheetGrid::addSharedStringId(quint32 id)
{
    if (wantedTexts_.size() < wanted_.size())
        append(wantedTexts_, id);
}

void SheetGrid::resolveSharedCells()
{
    if (sharedCells_ == 0)
        return;
    wantedSharedStrings();
    // Cells of one shared string share its text; those of an index past the table's end, or
    // of an empty text, stay empty.
    for (quint32 &text : cellTexts_) {
        if (!IsSharedIndex(text))
            continue;
        const quint32 index = text & ~SharedMark;
        qsizetype place = 0;
        if (!wantedPlaces_.isEmpty()) {
            place = wantedPlaces_.at(index);
        } else {
            const auto at = std::lower_bound(wanted_.cbegin(), wanted_.cend(), index);
            place = at - wanted_.cbegin();
        }
        text = place < wantedTexts_.size() ? wantedTexts_.at(place) : NoText;
    }
    sharedCells_ = 0;
    wantedTexts_ = {};
    wanted_ = {};
    wantedPlaces_ = {};
}

// Cells in the order of their positions; of cells written twice, the later one stays.
void SheetGrid::sortByPosition()
{
    const qsizetype n = cellTexts_.size();
    requireRoom(qint64(n) * qint64(sizeof(qint32) * 3 + sizeof(quint16)));
    QVector<qint32> rows(n);
    for (qsizetype r = 0; r < runs_.size(); ++r) {
        const qsizetype end = r + 1 < runs_.size() ? runs_.at(r + 1).first : n;
        std::fill(rows.begin() + runs_.at(r).first, rows.begin() + end, runs_.at(r).row);
    }
    QVector<qint32> order(n);
    std::iota(order.begin(), order.end(), 0);
    const auto before = [&](qint32 a, qint32 b) {
        return rows.at(a) != rows.at(b) ? rows.at(a) < rows.at(b)
                                        : cellColumns_.at(a) < cellColumns_.at(b);
    };
    std::stable_sort(order.begin(), order.end(), before);
    QVector<RowRun> runs;
    QVector<quint16> columns;
    QVector<quint32> texts;
    columns.reserve(n);
    texts.reserve(n);
    for (qsizetype k = 0; k < n; ++k) {
        const qint32 i = order.at(k);
        if (k + 1 < n && !before(i, order.at(k + 1)))
            continue; // the same cell again later
        if (runs.isEmpty() || runs.constLast().row != rows.at(i))
            runs.push_back({rows.at(i), qint32(texts.size())});
        columns.push_back(cellColumns_.at(i));
        texts.push_back(cellTexts_.at(i));
    }
    runs_ = std::move(runs);
    cellColumns_ = std::move(columns);
    cellTexts_ = std::move(texts);
    inOrder_ = true;
}

// Removes the cells without a text (shared strings that were empty or missing), and the rows
// left without cells.
void SheetGrid::dropEmptyCells()
{
    qsizetype kept = 0;
    qsizetype keptRuns = 0;
    for (qsizetype r = 0; r < runs_.size(); ++r) {
        const qsizetype end = r + 1 < runs_.size() ? runs_.at(r + 1).first : cellTexts_.size();
        const qsizetype first = kept;
        for (qsizetype i = runs_.at(r).first; i < end; ++i) {
            if (cellTexts_.at(i) == NoText)
                continue;
            if (kept != i) {
                cellColumns_[kept] = cellColumns_.at(i);
                cellTexts_[kept] = cellTexts_.at(i);
            }
            ++kept;
        }
        if (kept > first)
            runs_[keptRuns++] = {runs_.at(r).row, qint32(first)};
    }
    runs_.resize(keptRuns);
    cellColumns_.resize(kept);
    cellTexts_.resize(kept);
}

SheetTable SheetGrid::take()
{
    resolveSharedCells();
    if (!inOrder_)
        sortByPosition();
    dropEmptyCells();
    SheetTable table;
    if (runs_.isEmpty())
        return table;
    // The sheet is as wide as its filled cells: an empty text, however the file keeps it, is an
    // empty cell. Empty cells at the right end of the title row name no column unless data
    // stands below.
    const int width = *std::max_element(cellColumns_.cbegin(), cellColumns_.cend()) + 1;
    QStringList header(width);
    qsizetype run = 0;
    if (runs_.constFirst().row == 0) {
        const qsizetype end = runs_.size() > 1 ? runs_.at(1).first : cellTexts_.size();
        for (qsizetype i = 0; i < end; ++i)
            header[cellColumns_.at(i)] = texts_.at(cellTexts_.at(i));
        run = 1;
    }
    QSet<QString> names;
    for (int c = 0; c < width; ++c) {
        QString name = header.at(c).trimmed();
        if (name.isEmpty() || names.contains(name))
            name = QStringLiteral("F%1").arg(c + 1);
        names.insert(name);
        table.columns << name;
    }
    const qint32 lastRow = runs_.constLast().row;
    if (lastRow > 0) {
        requireRoom(qint64(lastRow + 1) * qint64(sizeof(qint32)));
        table.rowStarts_.reserve(lastRow + 1);
        for (qint32 row = 1; row <= lastRow; ++row) {
            table.rowStarts_.push_back(run < runs_.size() ? runs_.at(run).first
                                                          : qint32(cellTexts_.size()));
            if (run < runs_.size() && runs_.at(run).row == row)
                ++run;
        }
        table.rowStarts_.push_back(qint32(cellTexts_.size()));
    }
    table.cellColumns_ = std::move(cellColumns_);
    table.cellTexts_ = std::move(cellTexts_);
    table.texts_ = std::move(texts_);
    *this = SheetGrid();
    return table;
}

// ---------------------------------------------------------------------------------------------

QString SheetTable::cell(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0)
        return {};
    const auto first = cellColumns_.cbegin() + rowStarts_.at(row);
    const auto last = cellColumns_.cbegin() + rowStarts_.at(row + 1);
    const auto at = std::lower_bound(first, last, column);
    if (at == last || *at != column)
        return {};
    return texts_.at(cellTexts_.at(at - cellColumns_.cbegin()));
}

QStringList SheetTable::row(int index) const
{
    QStringList cells(columns.size());
    if (index < 0 || index >= rowCount())
        return cells;
    for (qint32 i = rowStarts_.at(index); i < rowStarts_.at(index + 1); ++i)
        if (cellColumns_.at(i) < cells.size())
            cells[cellColumns_.at(i)] = texts_.at(cellTexts_.at(i));
    return cells;
}

void SheetTable::appendRow(const QStringList &cells)
{
    if (rowStarts_.isEmpty())
        rowStarts_.push_back(0);
    for (int c = 0; c < cells.size() && c < WorkbookLimits::MaxColumns; ++c) {
        if (cells.at(c).isEmpty())
            continue;
        cellColumns_.push_back(quint16(c));
        cellTexts_.push_back(quint32(texts_.size()));
        texts_.push_back(cells.at(c));
    }
    rowStarts_.push_back(qint32(cellTexts_.size()));
}

SheetTable SheetTable::FromRows(QStringList columns, const QVector<QStringList> &rows)
{
    SheetTable table;
    table.columns = std::move(columns);
    for (const QStringList &cells : rows)
        table.appendRow(cells);
    return table;
}
