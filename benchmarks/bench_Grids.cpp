// The list grid on 100,000 rows: every row of a table loaded into the grid (the pager's "全部"),
// the grid grouped by one column, scrolled through, and exported to xlsx and xls.

#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/GridExport.h"
#include "grids/GridPager.h"
#include "grids/ui/ListGrid.h"
#include "support/BenchClaimGrid.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

namespace
{

constexpr int RowCount = 100000;

BenchProgramFolder &folder()
{
    static BenchProgramFolder instance;
    static const bool filled = (FillBenchClaims(RowCount), true);
    Q_UNUSED(filled);
    return instance;
}

// A grid with every row loaded and grouped by the claimant, shown in a window.
struct LoadedGrid {
    ListGrid grid;
    LoadedGrid()
    {
        grid.resize(1200, 800);
        grid.show();
        const GridColumnSet set = BenchClaimColumns({"ywy_name"});
        grid.applyColumns(set);
        grid.showPage(LoadGridPage(
            {"bench_claims", set.fieldList, "saleid asc", "saleid", "", GridPager::AllRows}));
        QApplication::processEvents();
    }
};

void BM_LoadAllRowsIntoGrid(benchmark::State &state)
{
    folder();
    const GridColumnSet set = BenchClaimColumns({});
    ListGrid grid;
    grid.resize(1200, 800);
    grid.show();
    grid.applyColumns(set);
    for (auto _ : state) {
        grid.showPage(LoadGridPage(
            {"bench_claims", set.fieldList, "saleid asc", "saleid", "", GridPager::AllRows}));
        QApplication::processEvents();
        benchmark::DoNotOptimize(grid.model()->rowCount());
    }
    state.counters["rows"] = grid.model()->rowCount();
}

void BM_GroupByOneColumn(benchmark::State &state)
{
    LoadedGrid loaded;
    GridModel *model = loaded.grid.model();
    for (auto _ : state) {
        model->setGroupFields({});
        model->setGroupFields({"ywy_name"});
        QApplication::processEvents();
        benchmark::DoNotOptimize(model->footerValue(6));
    }
    state.counters["groups"] = model->rowCount();
}

void BM_ScrollThroughGroupedGrid(benchmark::State &state)
{
    LoadedGrid loaded;
    QScrollBar *bar = loaded.grid.view()->verticalScrollBar();
    for (auto _ : state) {
        for (int step = 0; step <= 20; ++step) {
            bar->setValue(bar->maximum() * step / 20);
            loaded.grid.view()->viewport()->repaint();
        }
    }
}

void BM_Export(benchmark::State &state, ExportFormat format)
{
    LoadedGrid loaded;
    const QString file = folder().dir.filePath("bench." + ExportExtension(format));
    for (auto _ : state) {
        const ExportTable table = CollectExportTable(*loaded.grid.model());
        WriteExportFile(table, format, file);
    }
    state.counters["MB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
}

void BM_ExportXlsx(benchmark::State &state)
{
    BM_Export(state, ExportFormat::Xlsx);
}
void BM_ExportXls(benchmark::State &state)
{
    BM_Export(state, ExportFormat::Xls);
}

} // namespace

BENCHMARK(BM_LoadAllRowsIntoGrid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GroupByOneColumn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollThroughGroupedGrid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportXls)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
