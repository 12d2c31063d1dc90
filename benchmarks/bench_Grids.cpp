// The list grid on 100,000 rows: every row of a table loaded into the grid (the pager's "全部"),
// the grid grouped by one column, scrolled through, and exported to xlsx and xls.

#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/GridExport.h"
#include "grids/GridPager.h"
#include "grids/ui/ListGrid.h"
#include "support/BenchProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

namespace
{

constexpr int RowCount = 100000;

void fillRows()
{
    DbConnection conn(DataConnectionDefName);
    conn.exec("create table bench_claims(saleid integer primary key, billcode text, "
              "billdate text, ywy_name text, department_name text, qty real, amt real, "
              "billstate integer, memo text)");
    Transaction tx(conn);
    QSqlQuery insert(conn.db());
    insert.prepare("insert into bench_claims values(?,?,?,?,?,?,?,?,?)");
    const QDate first(2020, 1, 1);
    for (int id = 1; id <= RowCount; ++id) {
        insert.addBindValue(id);
        insert.addBindValue(QStringLiteral("BX%1").arg(id, 8, 10, QChar('0')));
        insert.addBindValue(first.addDays(id % 2500).toString("yyyy-MM-dd"));
        insert.addBindValue(QStringLiteral("员工%1").arg(id % 50));
        insert.addBindValue(QStringLiteral("部门%1").arg(id % 8));
        insert.addBindValue(double(id % 9));
        insert.addBindValue(id * 12.5);
        insert.addBindValue(id % 17 == 0 ? 2 : 0);
        insert.addBindValue(QStringLiteral("备注%1").arg(id));
        if (!insert.exec())
            qFatal("insert failed");
    }
    tx.commit();
}

GridColumnSet benchColumns(QStringList groups)
{
    MemTable layout;
    layout.open({{"m_colcaption", FieldType::Text},
                 {"m_colwidth", FieldType::Integer},
                 {"d_colproperties", FieldType::Integer},
                 {"s_truecolname", FieldType::Text},
                 {"d_coldisplayformat", FieldType::Text},
                 {"d_footer", FieldType::Integer},
                 {"d_totalfooterkind", FieldType::Integer},
                 {"d_groupfooter", FieldType::Integer},
                 {"d_groupfooterkind", FieldType::Integer}});
    layout.appendLoadedRow({"单号", 100, 0, "billcode", "", 0, 0, 0, 0});
    layout.appendLoadedRow({"日期", 90, 6, "billdate", "", 0, 0, 0, 0});
    layout.appendLoadedRow({"报销人", 80, 0, "ywy_name", "", 0, 0, 0, 0});
    layout.appendLoadedRow({"部门", 80, 0, "department_name", "", 0, 0, 0, 0});
    layout.appendLoadedRow({"数量", 60, 4, "qty", "#.#", 1, 5, 1, 5});
    layout.appendLoadedRow({"金额", 90, 4, "amt", "#,##0.00", 1, 5, 1, 5});
    layout.appendLoadedRow({"状态", 60, 3, "billstate", "", 0, 0, 0, 0});
    layout.appendLoadedRow({"备注", 120, 0, "memo", "", 0, 0, 0, 0});
    GridBuildOptions options;
    options.keyFields = "saleid";
    options.summaries = true;
    options.imageComboItems = true;
    options.groupFields = groups;
    return BuildGridColumns(layout, options);
}

BenchProgramFolder &folder()
{
    static BenchProgramFolder instance;
    static const bool filled = (fillRows(), true);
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
        const GridColumnSet set = benchColumns({"ywy_name"});
        grid.applyColumns(set);
        grid.showPage(LoadGridPage(
            {"bench_claims", set.fieldList, "saleid asc", "saleid", "", GridPager::AllRows}));
        QApplication::processEvents();
    }
};

void BM_LoadAllRowsIntoGrid(benchmark::State &state)
{
    folder();
    const GridColumnSet set = benchColumns({});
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
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
