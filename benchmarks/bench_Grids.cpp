// The list grid on 100,000 rows in a shown window, against a plain Qt program in the same run
// (support/PlainGridView.h: the same statement stepped on a bare sqlite3 connection, the rows
// kept in plain arrays and shown in a plain QTreeView over a minimal model of them):
// - grid-all-rows-100k: every row loaded into the grid (the pager's 全部) and shown;
// - grid-group-100k: the loaded grid ungrouped and grouped again by the claimant, its groups
//   opened and shown, and the footer's total; the plain program sorts its rows by the claimant,
//   adds up each group's amounts and quantities and the total, and opens its groups;
// - grid-scroll-grouped-100k: the grouped grid scrolled from top to bottom in 20 steps, each
//   drawn at once. The grid draws its rows faster than a QTreeView does (0.85-0.87 of it, quiet
//   and with every core busy), so its goal stands at 1.2, which a grid half as slow again crosses.
// The grid's xlsx export of these rows is measured by bench_ExportRatio. The xls export has no
// line: a plain writer of the same cells would need two sheets (a sheet holds 65,536 rows), the
// shared strings split over continued records and a compound file with a DIFAT, no small program.
// Prints one "ratio" line per path; the timings go to stderr. QV_BENCH_ROUNDS sets the rounds.

#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/GridPager.h"
#include "grids/ui/ListGrid.h"
#include "support/BareSqlite.h"
#include "support/BenchClaimGrid.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/PlainGridView.h"
#include "support/RatioRounds.h"

#include <QApplication>
#include <QScrollBar>

namespace
{

constexpr int RowCount = 100000;
const QString GroupField = QStringLiteral("ywy_name");

GridPageQuery allRowsQuery(const GridColumnSet &set)
{
    return {"bench_claims", set.fieldList, "saleid asc", "saleid", "", GridPager::AllRows};
}

// The statement the grid's 全部 runs, for the plain program.
QByteArray allRowsSql(const GridColumnSet &set)
{
    return ("select " + set.fieldList + " from bench_claims where 1=1 order by saleid asc")
        .toUtf8();
}

// The grid and the plain program side by side, each in a window of the same size.
struct GridPair {
    explicit GridPair(const QString &dataFile)
        : bare(dataFile), columns(BenchClaimColumns({})), fields(columns.fieldList.split(',')),
          plainModel(captions(), 1, {int(fields.indexOf("qty")), int(fields.indexOf("amt"))}),
          plainView(plainModel, widths())
    {
        grid.resize(1200, 800);
        grid.show();
        grid.applyColumns(columns);
    }

    void loadProjectRows() { grid.showPage(LoadGridPage(allRowsQuery(columns))); }
    void loadPlainRows(int groupColumn)
    {
        plainRows = PlainReadRows(bare.prepare(allRowsSql(columns)));
        plainModel.show(plainRows, groupColumn);
        plainView.showRows();
    }
    int groupColumn() const { return int(fields.indexOf(GroupField)); }

    // The plain view's captions and widths: the row number, then the grid's columns.
    QStringList captions() const
    {
        QStringList list{QStringLiteral("序号")};
        for (const GridColumnDef &c : columns.columns)
            list << c.caption;
        return list;
    }
    std::vector<int> widths() const
    {
        std::vector<int> list{40};
        for (const GridColumnDef &c : columns.columns)
            list.push_back(c.width);
        return list;
    }

    BareDb bare;
    GridColumnSet columns;
    QStringList fields; // the kept columns of a row, in the statement's order
    ListGrid grid;
    PlainRows plainRows;
    PlainGridModel plainModel;
    PlainGridView plainView;
};

void report(const char *name, const RatioResult &r, double goal)
{
    PrintDetail(name, r);
    PrintRatio(name, r.ratio(), goal);
}

void benchAllRows(GridPair &pair, int rounds)
{
    const RatioResult r = MeasureInterleaved(
        [&] {
            pair.loadProjectRows();
            QApplication::processEvents();
        },
        [&] {
            pair.loadPlainRows(-1);
            QApplication::processEvents();
        },
        rounds);
    report("grid-all-rows-100k", r, 1.3);
}

void benchGrouping(GridPair &pair, int rounds)
{
    GridModel *model = pair.grid.model();
    const int amount = model->columnOfField(QStringLiteral("amt"));
    const int plainAmount = int(pair.fields.indexOf("amt"));
    double projectTotal = 0, plainTotal = 0;
    const RatioResult r = MeasureInterleaved(
        [&] {
            model->setGroupFields({});
            model->setGroupFields({GroupField});
            QApplication::processEvents();
            projectTotal = model->footerValue(amount).toDouble();
        },
        [&] {
            pair.plainModel.show(pair.plainRows, -1);
            pair.plainView.showRows();
            pair.plainModel.show(pair.plainRows, pair.groupColumn());
            pair.plainView.showRows();
            QApplication::processEvents();
            plainTotal = pair.plainModel.total(plainAmount);
        },
        rounds);
    if (model->rowCount() != pair.plainModel.groupCount() || projectTotal != plainTotal)
        qFatal("the plain program grouped into %d groups with a total of %f, the grid into %d "
               "with %f",
               pair.plainModel.groupCount(), plainTotal, model->rowCount(), projectTotal);
    report("grid-group-100k", r, 1.5);
}

// Scrolls a view from top to bottom in 20 steps, drawing each at once.
void scrollThrough(QAbstractScrollArea *view)
{
    QScrollBar *bar = view->verticalScrollBar();
    for (int step = 0; step <= 20; ++step) {
        bar->setValue(bar->maximum() * step / 20);
        view->viewport()->repaint();
    }
}

void benchScrolling(GridPair &pair, int rounds)
{
    const RatioResult r = MeasureInterleaved([&] { scrollThrough(pair.grid.view()); },
                                             [&] { scrollThrough(&pair.plainView); }, rounds);
    report("grid-scroll-grouped-100k", r, 1.2);
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    const int rounds = EnvInt("QV_BENCH_ROUNDS", 5);
    BenchProgramFolder folder;
    FillBenchClaims(RowCount);
    GridPair pair(ConnectionDefFile(DataConnectionDefName));
    benchAllRows(pair, rounds);
    // The grid grouped as the plain program groups its rows, then both scrolled.
    pair.grid.model()->setGroupFields({GroupField});
    pair.plainModel.show(pair.plainRows, pair.groupColumn());
    pair.plainView.showRows();
    QApplication::processEvents();
    benchGrouping(pair, rounds);
    benchScrolling(pair, rounds);
    CloseThreadConnections();
    return 0;
}
