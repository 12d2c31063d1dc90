// The xls side of the workbook reader, through freexl: BIFF8 workbooks of Excel 97-2003.
// freexl types each cell; dates come as "yyyy-mm-dd" texts, date-times and times with their
// clock time.
#include <QFile>

#include <freexl.h>

#include "common/AppException.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

[[noreturn]] void RaiseDamaged(int code)
{
    throw AppException(QStringLiteral("Excel文件已损坏或格式不受支持（错误代码 %1）。").arg(code));
}

class XlsHandle
{
  public:
    explicit XlsHandle(const QString &path)
    {
        const int rc = freexl_open(QFile::encodeName(path).constData(), &handle_);
        // freexl can answer success without a handle (an empty text in the string table).
        if (rc != FREEXL_OK || !handle_) {
            if (handle_)
                freexl_close(handle_);
            handle_ = nullptr;
            RaiseDamaged(rc != FREEXL_OK ? rc : FREEXL_NULL_HANDLE);
        }
    }
    ~XlsHandle()
    {
        if (handle_)
            freexl_close(handle_);
    }
    XlsHandle(const XlsHandle &) = delete;
    XlsHandle &operator=(const XlsHandle &) = delete;
    const void *get() const { return handle_; }

  private:
    const void *handle_ = nullptr;
};

QStringList SheetNames(const XlsHandle &xls)
{
    unsigned int count = 0;
    int rc = freexl_get_info(xls.get(), FREEXL_BIFF_SHEET_COUNT, &count);
    if (rc != FREEXL_OK)
        RaiseDamaged(rc);
    QStringList names;
    for (unsigned int i = 0; i < count && i < 65535; ++i) {
        const char *name = nullptr;
        rc = freexl_get_worksheet_name(xls.get(), static_cast<unsigned short>(i), &name);
        if (rc != FREEXL_OK)
            RaiseDamaged(rc);
        names << QString::fromUtf8(name ? name : "");
    }
    return names;
}

QString CellText(const FreeXL_CellValue &cell)
{
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return NumberCellText(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
        return QString::fromUtf8(cell.value.text_value ? cell.value.text_value : "");
    case FREEXL_CELL_DATETIME: {
        // A date-time at midnight reads as the date alone, as in the xlsx reader.
        QString text = QString::fromUtf8(cell.value.text_value ? cell.value.text_value : "");
        if (text.endsWith(QLatin1String(" 00:00:00")))
            text.chop(9);
        return text;
    }
    case FREEXL_CELL_TIME:
        return QStringLiteral("1899-12-31 %1")
            .arg(QString::fromUtf8(cell.value.text_value ? cell.value.text_value : ""));
    default:
        return {};
    }
}

} // namespace

QStringList XlsSheetNames(const QString &path)
{
    XlsHandle xls(path);
    return SheetNames(xls);
}

SheetTable ReadXlsSheet(const QString &path, const QString &sheetName)
{
    XlsHandle xls(path);
    const int index = SheetNames(xls).indexOf(sheetName);
    if (index < 0)
        throw AppException(QStringLiteral("工作簿中没有工作表“%1”。").arg(sheetName));
    int rc = freexl_select_active_worksheet(xls.get(), static_cast<unsigned short>(index));
    if (rc != FREEXL_OK)
        RaiseDamaged(rc);
    unsigned int rows = 0;
    unsigned short columns = 0;
    rc = freexl_worksheet_dimensions(xls.get(), &rows, &columns);
    if (rc != FREEXL_OK)
        RaiseDamaged(rc);
    if (rows > unsigned(WorkbookLimits::MaxRows) ||
        qint64(rows) * columns > WorkbookLimits::MaxCells)
        throw AppException(QStringLiteral("工作表过大，无法导入。"));
    QVector<QStringList> grid;
    grid.resize(int(rows));
    for (unsigned int r = 0; r < rows; ++r) {
        QStringList &line = grid[int(r)];
        line.reserve(columns);
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            rc = freexl_get_cell_value(xls.get(), r, c, &cell);
            line << (rc == FREEXL_OK ? CellText(cell) : QString());
        }
    }
    return TableFromGrid(std::move(grid));
}
