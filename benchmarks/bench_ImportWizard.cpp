// The import wizard at work: the real window (offscreen unless QT_QPA_PLATFORM says otherwise),
// from the choice of the workbook (its listing, and the read of its sheet that 下一步 asks for at
// once) and from the click on 下一步 on its mapping page to the moment its lists hold the last
// result line, against a plain program doing the same work: the sheet read by the bare zlib +
// expat reader, its rows written as the import writes them on bare SQLite
// (support/PlainItemImport.h and support/PlainClaimImport.h); 10,000 items of five categories and
// 2,000 claims of 10 lines. After the rounds, the rows both sides stored must be the same, or the
// benchmark stops. Of both also the window's share: its import alone (from the click on the
// mapping page) against the import engine alone on the same sheet, in the same rounds (a line for
// the items, a detail for the claims); and, of the items, the time
// in which the window hands the last 4,000 result lines to its lists over the time in which it
// hands them the 4,000 after the first 1,000 (the lists are frozen during a run, so this is not
// painting; the first 1,000 hold the start of the run): it stays near 1 while a line costs the same
// however many came before it. Each stretch spans many of the batches the window takes from the
// queue every 100 ms, so that where one batch meets a pause of the machine the ratio does not swing
// with it. Prints "ratio <path>: <ratio>" lines, each the median of interleaved rounds after a
// warm-up; absolute times go to stderr. QV_BENCH_ROUNDS sets the rounds, 5 at least: one round on a
// loaded machine ranges too widely to tell.
// `bench_ImportWizard items <count>` instead runs the wizard once on that many items and prints
// its time, the moment each thousandth line is handed to the lists, and the engine's time
// alone, to stderr. `bench_ImportWizard read-pause` prints how long the window went without
// painting while 下一步 on its first page read a sheet of 65,535 rows of 30 columns from an xls.
//
// The goals. The items' line measures 1.12 to 1.18 on a quiet machine, 1.18 with eight cores
// busy and 1.33 (quartiles 1.20 to 1.38) with every core busy while another program flushed
// files all the while: each side is some five seconds of 10,000 flushed transactions, which such
// a disk spreads. Its goal is 1.4, which half as slow again (1.7 quiet) fails. The claims' line
// measures 1.1 to 1.3 on a quiet machine, on the disk and with the program folder in memory, and
// 1.2 to 1.46 with every core busy, whose rounds spread from 1.1 to 2.0 there; its goal is 1.5,
// which half as slow again (1.8 quiet) fails. The window adds nothing to it that shows (its
// import over the engine's alone is 0.97 to 1.1), and the read of the sheet takes about the bare
// reader's time: the rest is the engine's (import-engine-2000-claims).
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Closures.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/XlsWriter.h"
#include "import/ImportRun.h"
#include "import/ui/ImportWizard.h"
#include "support/BareSqlite.h"
#include "support/BareXlsxSheet.h"
#include "support/BenchImportSheets.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/PlainClaimImport.h"
#include "support/PlainItemImport.h"
#include "support/RatioRounds.h"
#include "support/StoredRows.h"

namespace
{

// The fewest rounds a wizard ratio is the median of.
constexpr int MinimumRounds = 5;

// What the window handed to its lists: after each insertion into one of them, the seconds since
// the click on 下一步 and the number of result lines the two lists held then; and the seconds
// until the run was over with every line in place (the lists laid out, the busy state gone).
// Before it, the seconds from the choice of the workbook until the mapping page showed.
struct HandedLines {
    std::vector<std::pair<double, int>> points;
    double seconds = 0;
    double readSeconds = 0;
    double total() const { return readSeconds + seconds; }

    // The moment the lists came to hold `lines` lines, interpolated linearly between the two
    // observations around it (the lines of one batch arrive together; between batches the
    // engine goes on at its pace, so a straight line is the honest estimate of when each row
    // of a batch was done). The click is the observation (0, 0).
    double momentOf(int lines) const
    {
        double t0 = 0;
        int n0 = 0;
        for (const auto &[t1, n1] : points) {
            if (n1 >= lines)
                return n1 == n0 ? t1 : t0 + (t1 - t0) * double(lines - n0) / double(n1 - n0);
            t0 = t1;
            n0 = n1;
        }
        return t0;
    }
};

ImportContext WizardContext()
{
    return {OperatorName, AllowNegativeTotal, NumberDisplaySettings.point_amt};
}

// One run of the wizard over the workbook: chosen, its sheet read, mapped as the wizard
// proposes, then started with 下一步 and watched until `expectedLines` result lines are in its
// lists and the run is over. `progress` prints the moment of every thousandth line to stderr.
HandedLines RunWizard(ImportKind kind, const QString &workbook, int expectedLines,
                      bool progress = false)
{
    ImportWizard::ChooseWorkbookFile = [workbook](QWidget *) { return workbook; };
    ImportWizard wizard(nullptr, kind);
    wizard.show();
    QApplication::processEvents();
    HandedLines shown;
    QElapsedTimer reading;
    reading.start();
    wizard.chooseWorkbook();
    wizard.nextButton()->click();
    while (wizard.readingWorkbook())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    shown.readSeconds = reading.nsecsElapsed() / 1e9;
    if (wizard.step() != 2) {
        std::fprintf(stderr, "the wizard did not reach its mapping page\n");
        std::exit(1);
    }
    QElapsedTimer clock;
    QEventLoop waiting;
    int nextReport = 1000;
    const auto observe = [&] {
        const int lines = wizard.successList()->count() + wizard.failureList()->count();
        shown.points.emplace_back(clock.nsecsElapsed() / 1e9, lines);
        for (; progress && lines >= nextReport; nextReport += 1000)
            std::fprintf(stderr, "  %6d lines handed to the lists at %8.2f s\n", nextReport,
                         shown.momentOf(nextReport));
        if (lines >= expectedLines)
            waiting.quit();
    };
    for (QListWidget *list : {wizard.successList(), wizard.failureList()})
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &waiting, observe);
    clock.start();
    wizard.nextButton()->click();
    if (shown.points.empty() || shown.points.back().second < expectedLines)
        waiting.exec();
    while (wizard.importRunning())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    shown.seconds = clock.nsecsElapsed() / 1e9;
    WaitForBackgroundThreads(600000);
    if (wizard.failureList()->count() > 0)
        std::fprintf(stderr, "  %d failure lines, the first: %s\n", wizard.failureList()->count(),
                     qPrintable(wizard.failureList()->item(0)->text()));
    ImportWizard::ChooseWorkbookFile = {};
    return shown;
}

// The seconds of the engine alone, run on a thread of its own as in the wizard (the closing of
// the thread's connections afterwards not counted, as the wizard does not wait for it either).
double RunEngine(ImportKind kind, const SheetTable &sheet)
{
    double seconds = 0;
    std::thread([&] {
        const FieldMapping mapping = BuildMapping(kind, sheet.columns);
        const ImportContext context = WizardContext();
        seconds = SecondsOf([&] { RunImport(kind, mapping, sheet, context, {}); });
    }).join();
    return seconds;
}

// The plain program's run: the sheet read by the bare reader, then its rows written; answers its
// seconds and keeps its result lines.
double RunPlain(ImportKind kind, const QString &workbook, std::vector<std::string> &results)
{
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);
    const QByteArray operatorName = OperatorName.toUtf8();
    return SecondsOf([&] {
        const BareSheet sheet = ReadBareXlsxSheet(QFile::encodeName(workbook).constData());
        if (kind == ImportKind::Items)
            results = PlainItemImport(dataFile, operatorName).run(sheet);
        else
            results = PlainClaimImport(dataFile, operatorName, NumberDisplaySettings.point_amt)
                          .run(sheet);
    });
}

struct WizardMeasure {
    RatioResult overPlain;         // the wizard, its read included, over the plain program
    RatioResult windowOverEngine;  // the wizard's import alone over the engine alone
    std::vector<HandedLines> runs; // what each measured wizard run showed
};

// The wizard against the plain program and against the import engine alone,
// in the same rounds, each run on emptied tables (the emptying and the mapping page are not
// measured). The rows of the first run of the wizard and of the plain program must be the same.
WizardMeasure MeasureWizard(ImportKind kind, const QString &workbook, const QString &sheetName,
                            int expectedLines, int rounds)
{
    const SheetTable sheet = ReadWorkbookSheet(workbook, sheetName);
    WizardMeasure measure;
    std::optional<QStringList> wizardRows, plainRows;
    std::vector<std::string> plainResults;
    std::vector<std::function<double()>> sides = {
        [&] {
            ResetImportedData();
            measure.runs.push_back(RunWizard(kind, workbook, expectedLines));
            if (!wizardRows)
                wizardRows = StoredImportRows();
            return measure.runs.back().total();
        },
        [&] {
            ResetImportedData();
            const double seconds = RunPlain(kind, workbook, plainResults);
            if (!plainRows)
                plainRows = StoredImportRows();
            if (int(plainResults.size()) != expectedLines)
                qFatal("the plain import gave %zu result lines", plainResults.size());
            return seconds;
        },
        [&] {
            ResetImportedData();
            return RunEngine(kind, sheet);
        }};
    const std::vector<std::vector<double>> times = MeasureSidesInTurn(sides, rounds);
    RequireSameRows(kind == ImportKind::Items ? "the item import" : "the claim import", *wizardRows,
                    *plainRows);
    measure.runs.erase(measure.runs.begin()); // the warm-up
    std::vector<double> reads, imports;
    for (const HandedLines &run : measure.runs) {
        reads.push_back(run.readSeconds);
        imports.push_back(run.seconds);
    }
    std::fprintf(stderr, "  the wizard's runs: the read %.1f ms, the import %.1f ms (medians)\n",
                 MedianOf(reads) * 1000, MedianOf(imports) * 1000);
    measure.overPlain = MediansOfRounds(times[0], times[1]);
    measure.windowOverEngine = MediansOfRounds(imports, times[2]);
    return measure;
}

// One wizard run over `count` items, with the moments of every thousandth line.
void TimeOneItemRun(const QString &folder, int count)
{
    const QString workbook = folder + QStringLiteral("/items-%1.xlsx").arg(count);
    WriteBenchXlsx(workbook, "S", BenchItemSheet(count));
    ResetImportedData();
    const HandedLines shown = RunWizard(ImportKind::Items, workbook, count, true);
    std::fprintf(stderr, "the wizard imported %d items in %.2f s\n", count, shown.seconds);
    ResetImportedData();
    std::fprintf(stderr, "the engine alone: %.2f s\n",
                 RunEngine(ImportKind::Items, ReadWorkbookSheet(workbook, "S")));
}

// The window's longest pause in painting while 下一步 on its first page reads a sheet of the
// largest size an xls holds (65,535 rows of 30 columns of texts and numbers): a timer on the
// window's thread asks it to repaint every 10 ms, and the longest time between two of its paints,
// from the click until its mapping page shows, is printed with the time of the whole read.
void TimeSheetReadPause(const QString &folder)
{
    constexpr int Rows = 65535;
    constexpr int Columns = 30;
    XlsWriter writer;
    writer.addSheet(QStringLiteral("S"));
    for (int c = 0; c < Columns; ++c)
        writer.writeText(0, c, QStringLiteral("列%1").arg(c + 1));
    for (int r = 1; r <= Rows; ++r)
        for (int c = 0; c < Columns; ++c)
            if (c % 2)
                writer.writeNumber(r, c, r * 0.25 + c);
            else
                writer.writeText(r, c, QStringLiteral("费用项目%1").arg((r * 7 + c) % 5000));
    const QString workbook = folder + QStringLiteral("/large.xls");
    QFile file(workbook);
    if (!file.open(QIODevice::WriteOnly) || file.write(writer.toBytes()) < 0)
        std::exit(1);
    file.close();

    ImportWizard::ChooseWorkbookFile = [workbook](QWidget *) { return workbook; };
    ImportWizard wizard(nullptr, ImportKind::Items);
    wizard.show();
    wizard.chooseWorkbook();
    QApplication::processEvents();
    struct PaintTimes : QObject {
        QElapsedTimer clock;
        std::vector<double> seconds{0}; // the click counts as the first paint
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                seconds.push_back(clock.nsecsElapsed() / 1e9);
            return false;
        }
    } paints;
    QTimer repaint;
    repaint.setInterval(10);
    QObject::connect(&repaint, &QTimer::timeout, &wizard, [&wizard] { wizard.update(); });
    wizard.installEventFilter(&paints);
    repaint.start();
    paints.clock.start();
    wizard.nextButton()->click();
    while (wizard.readingWorkbook())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double read = paints.clock.nsecsElapsed() / 1e9;
    paints.seconds.push_back(read);
    double longest = 0;
    for (size_t i = 1; i < paints.seconds.size(); ++i)
        longest = std::max(longest, paints.seconds[i] - paints.seconds[i - 1]);
    std::fprintf(stderr,
                 "reading the sheet of %d rows of %d columns took %.2f s; the window painted %zu "
                 "times meanwhile and went %.0f ms at most without painting%s\n",
                 Rows, Columns, read, paints.seconds.size() - 2, longest * 1000,
                 wizard.step() == 2 ? "" : " (the mapping page did not show)");
    ImportWizard::ChooseWorkbookFile = {};
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    BenchProgramFolder program;
    OperatorName = QStringLiteral("管理员");
    NumberDisplaySettings.point_amt = 2; // as the start-up reads it when the settings hold none
    AddBenchCategories();
    const QString folder = program.dir.path();
    if (argc == 3 && QByteArray(argv[1]) == "items") {
        TimeOneItemRun(folder, QByteArray(argv[2]).toInt());
        return 0;
    }
    if (argc == 2 && QByteArray(argv[1]) == "read-pause") {
        TimeSheetReadPause(folder);
        return 0;
    }
    const int rounds = std::max(MinimumRounds, EnvInt("QV_BENCH_ROUNDS", MinimumRounds));

    const QString items = folder + "/items.xlsx";
    WriteBenchXlsx(items, "S", BenchItemSheet());
    const WizardMeasure itemMeasure =
        MeasureWizard(ImportKind::Items, items, "S", BenchItemCount, rounds);
    PrintDetail("the wizard, 10,000 items, over the plain program", itemMeasure.overPlain);
    PrintDetail("the wizard's import of 10,000 items over the engine alone",
                itemMeasure.windowOverEngine);
    PrintRatio("import-wizard-10000-items", itemMeasure.overPlain.ratio(), 1.4);
    PrintRatio("import-wizard-10000-items-window-over-engine", itemMeasure.windowOverEngine.ratio(),
               1.3);

    const QString claims = folder + "/claims.xlsx";
    WriteBenchXlsx(claims, "S", BenchClaimSheet());
    const WizardMeasure claimMeasure =
        MeasureWizard(ImportKind::Claims, claims, "S", BenchClaimCount, rounds);
    PrintDetail("the wizard, 2,000 claims of 10 lines, over the plain program",
                claimMeasure.overPlain);
    PrintDetail("the wizard's import of 2,000 claims over the engine alone",
                claimMeasure.windowOverEngine);
    PrintRatio("import-wizard-2000-claims", claimMeasure.overPlain.ratio(), 1.5);

    // The last 4,000 item lines against the 4,000 after the first 1,000, both as the window
    // handed them to its lists; the median over the measured item runs.
    constexpr int Skipped = BenchItemCount / 10;
    constexpr int Stretch = BenchItemCount * 2 / 5;
    std::vector<double> lastOverFirst;
    for (const HandedLines &run : itemMeasure.runs) {
        const double first = run.momentOf(Skipped + Stretch) - run.momentOf(Skipped);
        const double last = run.momentOf(BenchItemCount) - run.momentOf(BenchItemCount - Stretch);
        std::fprintf(stderr,
                     "  item lines handed to the lists: %d after the first %d in %.1f ms, the "
                     "last %d in %.1f ms\n",
                     Stretch, Skipped, first * 1000, Stretch, last * 1000);
        lastOverFirst.push_back(first > 0 ? last / first : 0);
    }
    PrintRatio("import-wizard-last-over-first", MedianOf(lastOverFirst), 1.2);
    return 0;
}
