// The grid's xlsx export of 100,000 rows against bare libxlsxwriter in constant-memory mode
// writing the same cells from plain arrays, in one run, as a plain C program would write them:
// the header and sums bold, numbers and dates with their number formats, every other cell with no
// format at all, into a file of another name that is flushed to the disk and renamed over the
// target, whose folder is flushed then, as the export places its file; and the memory the export
// needs above the loaded grid, as the resident memory of the grid's rows with the export's peak
// over that of the rows alone: a plain program writing rows it holds, row by row, needs next to
// nothing above them (1.19 measured), and an export that collected every cell before writing
// reads about 10. Prints one "ratio" line per measured path.

#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DatabaseGate.h"
#include "grids/GridColumns.h"
#include "grids/GridExport.h"
#include "grids/GridModel.h"
#include "grids/GridPager.h"
#include "support/BenchClaimGrid.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/RatioRounds.h"

#include <QGuiApplication>
#include <QSqlQuery>

#include <xlsxwriter.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>

namespace
{

constexpr int RowCount = 100000;

// The cells of the file as plain C data, for the bare writer.
struct PlainCell {
    ExportCell::Type type = ExportCell::Type::Empty;
    std::string text;
    double number = 0;
    lxw_datetime date{};
    int format = -1; // index into the formats; -1 for a plain cell
};

struct PlainSheet {
    std::vector<std::string> headers;
    std::vector<int> widths;
    std::vector<std::vector<PlainCell>> rows;
    std::vector<std::pair<std::string, bool>> formats;
};

PlainSheet plainSheetOf(const ExportTable &table)
{
    PlainSheet sheet;
    for (const QString &h : table.headers)
        sheet.headers.push_back(h.toStdString());
    for (const int w : table.widths)
        sheet.widths.push_back(w);
    QHash<QString, int> formatIndex;
    for (const auto &row : table.rows) {
        std::vector<PlainCell> cells;
        for (const ExportCell &c : row) {
            PlainCell p;
            p.type = c.type;
            p.text = c.text.toStdString();
            p.number = c.number;
            p.date = {c.date.year(), c.date.month(), c.date.day(), 0, 0, 0};
            const QString key = c.format + (c.bold ? "|b" : "|");
            if (!c.format.isEmpty() || c.bold) {
                if (!formatIndex.contains(key)) {
                    formatIndex.insert(key, int(sheet.formats.size()));
                    sheet.formats.push_back({c.format.toStdString(), c.bold});
                }
                p.format = formatIndex.value(key);
            }
            cells.push_back(std::move(p));
        }
        sheet.rows.push_back(std::move(cells));
    }
    return sheet;
}

void flushToDisk(const char *path, int flags)
{
    const int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        qFatal("cannot flush %s", path);
    ::close(fd);
}

// The written file made the target's content for good: flushed, renamed over it, its folder
// flushed.
void placeDurably(const char *written, const char *target, const char *folder)
{
    flushToDisk(written, O_RDONLY);
    if (::rename(written, target) != 0)
        qFatal("cannot rename %s", written);
    flushToDisk(folder, O_RDONLY | O_DIRECTORY);
}

void writeBare(const PlainSheet &sheet, const char *path, const char *tmpDir)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tmpDir);
    lxw_workbook *wb = workbook_new_opt(path, &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
    std::vector<lxw_format *> formats;
    for (const auto &[numberFormat, bold] : sheet.formats) {
        lxw_format *f = workbook_add_format(wb);
        if (!numberFormat.empty())
            format_set_num_format(f, numberFormat.c_str());
        if (bold)
            format_set_bold(f);
        formats.push_back(f);
    }
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    for (size_t c = 0; c < sheet.widths.size(); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), qMax(4, sheet.widths[c] / 7), nullptr);
    for (size_t c = 0; c < sheet.headers.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), sheet.headers[c].c_str(), bold);
    for (size_t r = 0; r < sheet.rows.size(); ++r)
        for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
            const PlainCell &cell = sheet.rows[r][c];
            lxw_format *f = cell.format >= 0 ? formats[size_t(cell.format)] : nullptr;
            switch (cell.type) {
            case ExportCell::Type::Number:
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.number, f);
                break;
            case ExportCell::Type::Date: {
                lxw_datetime dt = cell.date;
                worksheet_write_datetime(ws, lxw_row_t(r + 1), lxw_col_t(c), &dt, f);
                break;
            }
            case ExportCell::Type::Text:
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.text.c_str(), f);
                break;
            case ExportCell::Type::Empty:
                break;
            }
        }
    if (workbook_close(wb) != LXW_NO_ERROR)
        qFatal("bare xlsx failed");
}

// The processor time of runs, added up as they are made.
class ProcessorTime
{
  public:
    void add(const std::function<void()> &work)
    {
        const std::clock_t start = std::clock();
        work();
        seconds_ += double(std::clock() - start) / CLOCKS_PER_SEC;
        ++runs_;
    }
    double perRun() const { return runs_ ? seconds_ / runs_ : 0; }

  private:
    double seconds_ = 0;
    int runs_ = 0;
};

// The greatest resident memory while the work runs, sampled every few milliseconds.
qint64 peakResidentDuring(const std::function<void()> &work)
{
    std::atomic<bool> done = false;
    std::atomic<qint64> peak = 0;
    std::thread sampler([&] {
        while (!done.load()) {
            QFile statm(QStringLiteral("/proc/self/statm"));
            if (statm.open(QIODevice::ReadOnly)) {
                const qint64 rss =
                    statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
                peak = qMax(peak.load(), rss);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    work();
    done = true;
    sampler.join();
    return peak.load();
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QGuiApplication app(argc, argv);
    const int rounds = EnvInt("QV_BENCH_ROUNDS", 5);
    {
        BenchProgramFolder folder;
        FillBenchClaims(RowCount);
        const GridColumnSet set = BenchClaimColumns();
        const qint64 beforeRows = ResidentBytes();
        GridModel model;
        model.setColumns(set.columns);
        model.setTable(LoadGridPage({"bench_claims", set.fieldList, "saleid asc", "saleid", "",
                                     GridPager::AllRows})
                           .rows);
        const QString projectFile = folder.dir.filePath("project.xlsx");
        const QByteArray bareFile = QFile::encodeName(folder.dir.filePath("bare.xlsx"));
        const QByteArray barePart = bareFile + ".part";
        const QByteArray tmpDir = QFile::encodeName(folder.dir.path());

        // Memory first, before the plain copy of the cells exists.
        const qint64 loaded = ResidentBytes();
        const qint64 peak = peakResidentDuring([&] { WriteGridXlsx(model, nullptr, projectFile); });
        const double rowsMb = (loaded - beforeRows) / (1024.0 * 1024.0);
        const double extraMb = (peak - loaded) / (1024.0 * 1024.0);

        const PlainSheet sheet = plainSheetOf(CollectExportTable(model));
        // The processor time of the same runs, for the details: a path that waited would show
        // there.
        ProcessorTime projectCpu;
        ProcessorTime bareCpu;
        const RatioResult r = MeasureInterleaved(
            [&] { projectCpu.add([&] { WriteGridXlsx(model, nullptr, projectFile); }); },
            [&] {
                bareCpu.add([&] {
                    writeBare(sheet, barePart.constData(), tmpDir.constData());
                    placeDurably(barePart.constData(), bareFile.constData(), tmpDir.constData());
                });
            },
            rounds);
        const double collected = MedianOf({SecondsOf(
            [&] { WriteExportFile(CollectExportTable(model), ExportFormat::Xlsx, projectFile); })});
        PrintDetail("export-xlsx-100k-time", r);
        std::fprintf(stderr,
                     "  export-xlsx-100k, processor time: project %.3f ms, bare %.3f ms a run, "
                     "ratio %.3f\n",
                     projectCpu.perRun() * 1000, bareCpu.perRun() * 1000,
                     projectCpu.perRun() / bareCpu.perRun());
        std::fprintf(stderr, "  through an export table: %.1f ms (%.3fx)\n", collected * 1000,
                     collected / r.bare);
        std::fprintf(stderr,
                     "  export-xlsx-100k memory: the rows %.1f MB, the export %.1f MB above\n",
                     rowsMb, extraMb);
        PrintRatio("export-xlsx-100k-time", r.ratio(), 1.3);
        PrintRatio("export-xlsx-100k-memory-over-rows", (rowsMb + extraMb) / rowsMb, 1.3);
        ExclusiveDatabaseAccess closeAll;
        closeAll.acquire();
    }
    return 0;
}
