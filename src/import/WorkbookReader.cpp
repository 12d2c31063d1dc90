#include "import/WorkbookReader.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/AppException.h"
#include "common/DateText.h"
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
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("无法打开文件：%1").arg(path));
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

} // namespace

QStringList WorkbookSheetNames(const QString &path)
{
    switch (FormatOf(path)) {
    case WorkbookFormat::Xlsx:
        return XlsxSheetNames(path);
    case WorkbookFormat::Xls:
        return XlsSheetNames(path);
    case WorkbookFormat::OlderXls:
        RaiseOlderExcelFormat();
    default:
        RaiseNotWorkbook();
    }
}

SheetTable ReadWorkbookSheet(const QString &path, const QString &sheetName)
{
    switch (FormatOf(path)) {
    case WorkbookFormat::Xlsx:
        return ReadXlsxSheet(path, sheetName);
    case WorkbookFormat::Xls:
        return ReadXlsSheet(path, sheetName);
    case WorkbookFormat::OlderXls:
        RaiseOlderExcelFormat();
    default:
        RaiseNotWorkbook();
    }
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

QString DateCellText(double serial)
{
    // Day numbers of the 1900 system agree with Access's from 1900-03-01 (61) on; below it
    // Excel counts the day 1900-02-29 that never was.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return {};
    const double adjusted = serial < 61 ? serial + 1 : serial;
    const QDateTime when = DateFromDayNumber(adjusted);
    if (!when.isValid())
        return {};
    const QTime time = when.time();
    if (time == QTime(0, 0))
        return when.date().toString(QStringLiteral("yyyy-MM-dd"));
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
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

bool IsBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) ||
           (id >= 50 && id <= 58);
}

bool IsDateFormatCode(const QString &code)
{
    bool quoted = false;
    bool bracket = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\\' || c == u'_' || c == u'*')
            ++i; // the next character is literal
        else if (c == u'[')
            bracket = true;
        else if (c == u']')
            bracket = false;
        else if (!bracket && QStringLiteral("dmyhsDMYHS").contains(c))
            return true;
    }
    return false;
}

QString NumberCellText(double value, bool dateStyle, bool date1904)
{
    if (dateStyle)
        return DateCellText(date1904 ? value + 1462 : value);
    return NumberCellText(value);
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

void SheetGrid::reserveCell(int row, int column, qint64 textBytes)
{
    if (row < 0 || row >= WorkbookLimits::MaxRows || column < 0 ||
        column >= WorkbookLimits::MaxColumns)
        RaiseDamagedWorkbook(QStringLiteral("单元格位置无效"));
    // The table pads every row to the widest one, so every row costs the full width.
    const qint64 rows = std::max<qint64>(rows_.size(), row + 1);
    const qint64 width = std::max(width_, column + 1);
    textBytes_ += textBytes;
    const qint64 bytes =
        rows * (qint64(sizeof(QStringList)) + width * qint64(sizeof(QString))) + textBytes_;
    if (bytes > WorkbookLimits::MaxTableBytes)
        RaiseSheetTooLarge();
    width_ = int(width);
    if (row >= rows_.size())
        rows_.resize(row + 1);
    QStringList &cells = rows_[row];
    if (column >= cells.size()) {
        cells.reserve(std::max(column + 1, width_));
        cells.resize(column + 1);
    }
}

void SheetGrid::setText(int row, int column, QString text)
{
    if (text.isEmpty())
        return;
    reserveCell(row, column, TextBytes(text.size()));
    text.squeeze(); // a text built by appending keeps room to grow
    rows_[row][column] = std::move(text);
}

void SheetGrid::setShared(int row, int column, quint32 index)
{
    // The list of shared cells grows by doubling: count its slack too.
    reserveCell(row, column, 2 * qint64(sizeof(SharedCell)));
    sharedCells_.push_back({row, column, index});
    wantedSorted_ = false;
}

const QVector<quint32> &SheetGrid::wantedSharedStrings()
{
    if (!wantedSorted_) {
        wanted_.clear();
        wanted_.reserve(sharedCells_.size());
        for (const SharedCell &cell : sharedCells_)
            wanted_.push_back(cell.index);
        std::sort(wanted_.begin(), wanted_.end());
        wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
        wantedTexts_.clear();
        wantedSorted_ = true;
    }
    return wanted_;
}

void SheetGrid::addSharedString(QString text)
{
    if (wantedTexts_.size() >= wanted_.size())
        return;
    textBytes_ += TextBytes(text.size()) + qint64(sizeof(QString));
    if (textBytes_ > WorkbookLimits::MaxTableBytes)
        RaiseSheetTooLarge();
    text.squeeze();
    wantedTexts_.push_back(std::move(text));
}

SheetTable SheetGrid::take()
{
    // Cells of one shared string share its text.
    for (const SharedCell &cell : std::as_const(sharedCells_)) {
        const auto at = std::lower_bound(wanted_.cbegin(), wanted_.cend(), cell.index);
        const qsizetype i = at - wanted_.cbegin();
        if (i < wantedTexts_.size())
            rows_[cell.row][cell.column] = wantedTexts_.at(i);
    }
    sharedCells_ = {};
    wantedTexts_ = {};
    wanted_ = {};
    while (!rows_.isEmpty()) {
        const QStringList &last = rows_.constLast();
        if (std::any_of(last.begin(), last.end(), [](const QString &c) { return !c.isEmpty(); }))
            break;
        rows_.removeLast();
    }
    SheetTable table;
    if (rows_.isEmpty())
        return table;
    // Empty cells at the right end of the title row name no column unless data stands below.
    QStringList header = rows_.takeFirst();
    header.resize(width_);
    QSet<QString> names;
    for (int c = 0; c < width_; ++c) {
        QString name = header.at(c).trimmed();
        if (name.isEmpty() || names.contains(name))
            name = QStringLiteral("F%1").arg(c + 1);
        names.insert(name);
        table.columns << name;
    }
    for (QStringList &row : rows_)
        row.resize(width_);
    table.rows = std::move(rows_);
    rows_ = {};
    width_ = 0;
    return table;
}
