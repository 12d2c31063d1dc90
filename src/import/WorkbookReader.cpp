#include "import/WorkbookReader.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/AppException.h"
#include "common/DateText.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

enum class WorkbookFormat { Xlsx, Xls, Unknown };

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

SheetTable TableFromGrid(QVector<QStringList> grid)
{
    while (!grid.isEmpty()) {
        const QStringList &last = grid.constLast();
        if (std::any_of(last.begin(), last.end(), [](const QString &c) { return !c.isEmpty(); }))
            break;
        grid.removeLast();
    }
    SheetTable table;
    if (grid.isEmpty())
        return table;
    int width = 0;
    for (const QStringList &row : grid)
        width = std::max(width, int(row.size()));
    if (qint64(width) * grid.size() > WorkbookLimits::MaxCells)
        throw AppException(QStringLiteral("工作表过大，无法导入。"));
    // Empty cells at the right end of the title row name no column unless data stands below.
    QStringList header = grid.takeFirst();
    while (header.size() < width)
        header << QString();
    for (int c = 0; c < width; ++c) {
        QString name = header.at(c).trimmed();
        if (name.isEmpty() || table.columns.contains(name))
            name = QStringLiteral("F%1").arg(c + 1);
        table.columns << name;
    }
    table.rows.reserve(grid.size());
    for (QStringList &row : grid) {
        while (row.size() < width)
            row << QString();
        table.rows << std::move(row);
    }
    return table;
}
