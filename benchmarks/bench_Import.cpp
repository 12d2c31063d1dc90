// The import engine alone, without its window and without reading the workbook: 10,000 items of
// five categories and 2,000 claims of 10 lines, each against the plain program of the import
// wizard's benchmark writing the same sheet's rows on bare SQLite as the import writes them
// (support/PlainItemImport.h, support/PlainClaimImport.h). Both sides take the sheet as read
// before the rounds: the engine the program's table of it, the plain program the bare reader's.
// After the rounds the rows both stored must be the same, or the benchmark stops.
// The program folder is in memory (/dev/shm), on both sides: each item is a transaction of its
// own, and on a disk its flush takes many times the engine's work for the row, so that there an
// engine half as slow again barely moved the items' line (1.12). In memory a flush costs next to
// nothing, and what each line measures is the engine's work against the plain program's. The
// wizard's benchmark measures the whole path on the disk. Each run is timed less the time its
// thread stood in the run queue (PathSecondsOf). The items' line measures 1.19 to 1.23, 1.21 with
// every core busy; the claims' line, the median of fifteen rounds (ClaimRounds), 1.20 to 1.24,
// and 1.20 to 1.27 with every core busy and fifteen more programs spinning. Slowed 1.5 times, the
// engine reads 1.80 to 1.90 on the items and 1.86 to 1.87 on the claims, the latter with every
// core busy: the goals, 1.4 and 1.5, hold and fail it.
// QV_BENCH_SLOWER_ENGINE=<factor> makes the engine's side that many times slower in its own
// work (after each run its thread spins for the processor time the run took on it, times the
// factor less one), to show that a line sees an engine half as slow again (1.5).
// Prints "ratio <path>: <ratio> (goal <= <limit>)" lines; the timings go to stderr.
#include <QCoreApplication>
#include <QFile>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "data/Connections.h"
#include "import/ImportRun.h"
#include "support/BareXlsxSheet.h"
#include "support/BenchImportSheets.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/PlainClaimImport.h"
#include "support/PlainItemImport.h"
#include "support/RatioRounds.h"

namespace
{

// The rounds of the claims' line. Each side of a round is one import of 2,000 claims, some 400 ms,
// and where every core is busy the load meets one side of a round and not the other: one round's
// ratio ranges from 0.8 to 2.1 there, and bursts span several rounds in a row, so that the median
// of five rounds read 1.57 in one run and 1.27 in the next. The median of fifteen holds.
constexpr int ClaimRounds = 3 * MinimumRatioRounds;

// The processor time this thread has taken so far.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The factor of QV_BENCH_SLOWER_ENGINE, 1 where it is not set.
double SlowerEngineFactor()
{
    bool ok = false;
    const double factor = qEnvironmentVariable("QV_BENCH_SLOWER_ENGINE").toDouble(&ok);
    return ok && factor > 1 ? factor : 1;
}

// Runs the engine, slowed by the factor: its thread then spins for the processor time the run
// took on it, times the factor less one.
void RunSlowedBy(double factor, const std::function<void()> &engine)
{
    const double start = ThreadCpuSeconds();
    engine();
    const double end = ThreadCpuSeconds() + (ThreadCpuSeconds() - start) * (factor - 1);
    while (ThreadCpuSeconds() < end) {
    }
}

// The engine against the plain program on the sheet of `workbook`, each run on emptied tables;
// answers the ratio after checking that both stored the same rows.
RatioResult MeasureEngine(ImportKind kind, const QString &workbook, int expectedLines, int rounds)
{
    const SheetTable sheet = ReadWorkbookSheet(workbook, QStringLiteral("S"));
    const BareSheet bareSheet = ReadBareXlsxSheet(QFile::encodeName(workbook).constData());
    const FieldMapping mapping = BuildMapping(kind, sheet.columns);
    const ImportContext context{OperatorName, AllowNegativeTotal, NumberDisplaySettings.point_amt};
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);
    const QByteArray operatorName = OperatorName.toUtf8();
    std::optional<QStringList> engineRows, plainRows;
    const double slower = SlowerEngineFactor();
    const RatioResult result = MeasureInterleavedTimes(
        [&] {
            ResetImportedData();
            const double seconds = PathSecondsOf([&] {
                RunSlowedBy(slower, [&] { RunImport(kind, mapping, sheet, context, {}); });
            });
            if (!engineRows)
                engineRows = StoredImportRows();
            return seconds;
        },
        [&] {
            ResetImportedData();
            std::vector<std::string> results;
            const double seconds = PathSecondsOf([&] {
                if (kind == ImportKind::Items)
                    results = PlainItemImport(dataFile, operatorName).run(bareSheet);
                else
                    results = PlainClaimImport(dataFile, operatorName, context.amountDecimals)
                                  .run(bareSheet);
            });
            if (int(results.size()) != expectedLines)
                qFatal("the plain import gave %zu result lines", results.size());
            if (!plainRows)
                plainRows = StoredImportRows();
            return seconds;
        },
        rounds);
    RequireSameRows(kind == ImportKind::Items ? "the item import" : "the claim import", *engineRows,
                    *plainRows);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchProgramFolder program(MemoryFolder());
    if (SlowerEngineFactor() > 1)
        std::fprintf(stderr, "  the engine slowed %.2f times\n", SlowerEngineFactor());
    OperatorName = QStringLiteral("管理员");
    NumberDisplaySettings.point_amt = 2; // as the start-up reads it when the settings hold none
    AddBenchCategories();
    const int rounds = EnvInt("QV_BENCH_ROUNDS", MinimumRatioRounds);

    const QString items = program.dir.filePath(QStringLiteral("items.xlsx"));
    WriteBenchXlsx(items, "S", BenchItemSheet());
    const RatioResult itemRatio = MeasureEngine(ImportKind::Items, items, BenchItemCount, rounds);
    PrintDetail("the import engine, 10,000 items, over the plain program", itemRatio);
    PrintRatio("import-engine-10000-items", itemRatio.ratio(), 1.4);

    const QString claims = program.dir.filePath(QStringLiteral("claims.xlsx"));
    WriteBenchXlsx(claims, "S", BenchClaimSheet());
    const RatioResult claimRatio = MeasureEngine(ImportKind::Claims, claims, BenchClaimCount,
                                                 EnvInt("QV_BENCH_ROUNDS", ClaimRounds));
    PrintDetail("the import engine, 2,000 claims of 10 lines, over the plain program", claimRatio);
    PrintRatio("import-engine-2000-claims", claimRatio.ratio(), 1.5);
    return 0;
}
