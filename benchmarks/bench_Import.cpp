// The import engine alone, without its window and without reading the workbook: 10,000 items of
// five categories and 2,000 claims of 10 lines, each against the plain program of the import
// wizard's benchmark writing the same sheet's rows on bare SQLite as the import writes them
// (support/PlainItemImport.h, support/PlainClaimImport.h). Both sides take the sheet as read
// before the rounds: the engine the program's table of it, the plain program the bare reader's.
// After the rounds the rows both stored must be the same, or the benchmark stops. Each round's
// sides are a second or so of flushed transactions, which a loaded machine spreads wider than the
// window's longer runs: the items' goal stands at 1.4 (1.1-1.2 measured, 1.22 with every core
// busy; a 1.5 times slower engine reads 1.65 and fails). The claims' stands at 1.5: 1.1-1.3
// measured on the disk and 1.2-1.27 with the program folder in memory, where no flush hides the
// program's own work, and 1.14-1.41 with every core busy, whose rounds spread from 1.1 to 1.6 on a
// disk that other programs' flushes keep busy; a 1.5 times slower engine reads 1.8 or more and
// fails.
// Prints "ratio <path>: <ratio> (goal <= <limit>)" lines; the timings go to stderr.
#include <QCoreApplication>
#include <QFile>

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
    const RatioResult result = MeasureInterleavedTimes(
        [&] {
            ResetImportedData();
            const double seconds = SecondsOf([&] { RunImport(kind, mapping, sheet, context, {}); });
            if (!engineRows)
                engineRows = StoredImportRows();
            return seconds;
        },
        [&] {
            ResetImportedData();
            std::vector<std::string> results;
            const double seconds = SecondsOf([&] {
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
    BenchProgramFolder program;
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
    const RatioResult claimRatio =
        MeasureEngine(ImportKind::Claims, claims, BenchClaimCount, rounds);
    PrintDetail("the import engine, 2,000 claims of 10 lines, over the plain program", claimRatio);
    PrintRatio("import-engine-2000-claims", claimRatio.ratio(), 1.5);
    return 0;
}
