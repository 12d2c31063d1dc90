// Reading the sheet of a genuine large workbook for the import: an xlsx of 100,000 rows of
// 30 columns (shared strings, numbers, dates) against the bare minimum of its format (unzipping
// the sheet and shared strings and scanning their XML tokens), and an xls of 10,000 rows of
// 30 columns against freexl reading every cell (freexl takes 10-20 s for the largest sheet an
// xls holds, 65,535 rows, which the program reads alone, once). Prints "ratio <path>: <ratio>"
// lines, and the peak memory each read adds (read in a child process) to stderr.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <freexl.h>
#include <functional>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "grids/XlsWriter.h"
#include "import/WorkbookReader.h"
#include "support/RatioRounds.h"

namespace
{

constexpr int XlsxRows = 100000;
constexpr int XlsRows = 10000;
constexpr int XlsMaxRows = 65535;
constexpr int Columns = 30;

// The text of a cell of the sample: names repeat (shared strings), amounts and dates vary.
QString SampleText(int row, int column)
{
    switch (column % 3) {
    case 0:
        return QStringLiteral("费用项目%1").arg((row * 7 + column) % 5000);
    case 1:
        return {};
    default:
        return QStringLiteral("备注%1").arg(row);
    }
}
double SampleNumber(int row, int column)
{
    return row * 0.25 + column;
}

void WriteSampleXlsx(const QString &path)
{
    // Not in constant-memory mode, which would write inline texts: Excel writes shared strings.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "S");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    for (int c = 0; c < Columns; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c),
                               QStringLiteral("列%1").arg(c).toUtf8().constData(), nullptr);
    for (int r = 1; r <= XlsxRows; ++r)
        for (int c = 0; c < Columns; ++c) {
            const QString text = SampleText(r, c);
            if (!text.isEmpty())
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(),
                                       nullptr);
            else if (c % 6 == 1)
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), 45000 + r % 300, date);
            else
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), SampleNumber(r, c), nullptr);
        }
    workbook_close(wb);
}

QByteArray SampleXls(int rows)
{
    XlsWriter writer;
    writer.addSheet(QStringLiteral("S"));
    const int date = writer.cellStyle(QStringLiteral("yyyy-mm-dd"), false);
    for (int c = 0; c < Columns; ++c)
        writer.writeText(0, c, QStringLiteral("列%1").arg(c));
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            const QString text = SampleText(r, c);
            if (!text.isEmpty())
                writer.writeText(r, c, text);
            else if (c % 6 == 1)
                writer.writeNumber(r, c, 45000 + r % 300, date);
            else
                writer.writeNumber(r, c, SampleNumber(r, c));
        }
    return writer.toBytes();
}

// The bare xlsx reference: both parts unpacked whole and every XML token scanned.
qint64 ScanXlsxParts(const QString &path)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    qint64 tokens = 0;
    for (const char *part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
        zip_stat_t st;
        if (zip_stat(zip, part, 0, &st) != 0)
            continue;
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen(zip, part, 0);
        zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            xml.readNext();
            ++tokens;
        }
    }
    zip_discard(zip);
    return tokens;
}

// The bare xls reference: freexl reading every cell of the sheet.
qint64 FreexlCells(const QString &path)
{
    const void *handle = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK)
        return -1;
    freexl_select_active_worksheet(handle, 0);
    unsigned int rows = 0;
    unsigned short columns = 0;
    freexl_worksheet_dimensions(handle, &rows, &columns);
    qint64 filled = 0;
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(handle, r, c, &cell) == FREEXL_OK &&
                cell.type != FREEXL_CELL_NULL)
                ++filled;
        }
    freexl_close(handle);
    return filled;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 StatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The memory a read adds at its peak, measured in a child process of its own whose peak is
// reset at its start.
qint64 PeakGrowthMb(const std::function<void()> &read)
{
    const pid_t child = fork();
    if (child == 0) {
        malloc_trim(0); // memory the parent freed would otherwise be reused unseen
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 start = StatusKb("VmRSS:");
        read();
        _exit(int(std::min<qint64>(250, (StatusKb("VmHWM:") - start) / 1024 / 4)));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) * 4 : -1;
}

// Reads the workbook's sheet against the bare reference: the ratio line, and the rows read and
// the peak memory of each side to the details.
void CompareReads(const QString &path, const std::function<void()> &bare, const char *bareName,
                  const char *detail, const char *ratioPath, double goal, int rounds)
{
    qsizetype rowsRead = 0;
    const auto read = [&] { rowsRead = ReadWorkbookSheet(path, QStringLiteral("S")).rowCount(); };
    const RatioResult ratio = MeasureInterleaved(read, bare, rounds);
    PrintDetail(detail, ratio);
    std::fprintf(stderr, "  %lld rows read; peak memory of the read %lld MB (%s %lld MB)\n",
                 qint64(rowsRead), PeakGrowthMb(read), bareName, PeakGrowthMb(bare));
    PrintRatio(ratioPath, ratio.ratio(), goal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int rounds = qEnvironmentVariableIntValue("QV_BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("QV_BENCH_ROUNDS")
                           : 3;

    const QString xlsx = dir.filePath(QStringLiteral("large.xlsx"));
    WriteSampleXlsx(xlsx);
    CompareReads(xlsx, [&] { ScanXlsxParts(xlsx); }, "bare scan", "reading the 100,000-row xlsx",
                 "read xlsx of 100000 rows", 2.5, rounds);

    const QString xls = dir.filePath(QStringLiteral("large.xls"));
    const auto writeXls = [&](int rows) {
        QFile file(xls);
        file.open(QIODevice::WriteOnly);
        file.write(SampleXls(rows));
    };
    writeXls(XlsRows);
    CompareReads(xls, [&] { FreexlCells(xls); }, "freexl", "reading the 10,000-row xls",
                 "read xls of 10000 rows", 1.5, rounds);

    writeXls(XlsMaxRows);
    qsizetype rowsRead = 0;
    const double largest =
        SecondsOf([&] { rowsRead = ReadWorkbookSheet(xls, QStringLiteral("S")).rowCount(); });
    std::fprintf(stderr, "  the 65,535-row xls: %lld rows read in %.1f ms, peak memory %lld MB\n",
                 qint64(rowsRead), largest * 1000,
                 PeakGrowthMb([&] { ReadWorkbookSheet(xls, QStringLiteral("S")); }));
    return 0;
}
