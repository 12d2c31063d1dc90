// The statistics windows' 统计 as the clerk waits for it, over 10,000 claims of ten lines each in
// this month, through the real windows against a plain Qt window running the same statements on
// a worker in the same run (support/PlainQueryWindow.h: bare sqlite3, plain arrays, a plain
// QTreeView), until the rows are on screen:
// - statistics-window-detail-100k-lines: 单据明细统计, every line of the month with its bill
//   (the plain program reads the tables' columns as the window does, then the lines);
// - statistics-window-summary: 单据汇总统计 by its first key, added up by SQLite.
// QV_BENCH_BILLS sets the number of claims, QV_BENCH_ROUNDS the rounds of each measurement.

#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "data/Connections.h"
#include "grids/GridModel.h"
#include "grids/ui/ListGrid.h"
#include "statistics/StatisticsQuery.h"
#include "statistics/ui/DetailStatisticsWindow.h"
#include "statistics/ui/StatisticsConditionPanel.h"
#include "statistics/ui/SummaryStatisticsWindow.h"
#include "support/BareSqlite.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/PlainListShape.h"
#include "support/PlainQueryWindow.h"
#include "support/RatioRounds.h"

#include <QApplication>
#include <QCheckBox>

#include <cstdio>

namespace
{

// Fills a data file with generated claims, opens each statistics window once, and times repeated
// runs of it against a plain window given the same SQL. The SQL is built from the opened window's
// own columns, key and condition text, so a window must have settled before its statement is
// taken. A run on either side starts the work and then spins the event loop until the result is
// there. After the rounds the row counts of both sides must agree, or the program stops. The fixed
// date here ties the generated bill dates to the clock the windows see.
const QDate BenchToday(2026, 6, 17);
constexpr int LinesPerBill = 10;

// Writes straight through one bare connection, with two prepared statements reused for every row
// and a single transaction around them all, so that SQLite does not commit each insert by itself.
// All values derive from the running numbers, so the same bill count gives the same data.
void fillClaims(int billCount)
{
    BareDb bare(ConnectionDefFile(DataConnectionDefName));
    bare.run("BEGIN");
    sqlite3_stmt *bill = bare.prepare(
        "insert into ss_sale(saleid,billcode,billdate,billstate,op_name,zg_name,kj_name,"
        "skr_name,ywy_name,department_name,skfs_name,totalqty,totalamt) "
        "values(?,?,?,0,'管理员',?,?,?,?,?,?,20,250)");
    sqlite3_stmt *line = bare.prepare(
        "insert into ss_saledetail(saledetailid,saleid,tablecode,name,goodstype_name,unit_name,"
        "qty,price,amt) values(?,?,?,?,?,'次',?,12.5,?)");
    int lineId = 0;
    for (int id = 1; id <= billCount; ++id) {
        // Days run from 1 to 17, so no bill is dated after the fixed today: bill 16 falls on the
        // 17th, bill 17 on the 1st.
        const QByteArray date = QDate(BenchToday.year(), BenchToday.month(), 1 + id % 17)
                                    .toString("yyyy-MM-dd")
                                    .toUtf8();
        // The order must follow the placeholders of the bill insert: entry t is bound to parameter
        // t + 2, since parameter 1 is the key.
        const QByteArray texts[] = {QStringLiteral("BX%1").arg(id, 8, 10, QChar('0')).toUtf8(),
                                    date,
                                    QStringLiteral("主管%1").arg(id % 5).toUtf8(),
                                    QStringLiteral("会计%1").arg(id % 3).toUtf8(),
                                    QStringLiteral("出纳%1").arg(id % 4).toUtf8(),
                                    QStringLiteral("员工%1").arg(id % 50).toUtf8(),
                                    QStringLiteral("部门%1").arg(id % 8).toUtf8(),
                                    QStringLiteral("方式%1").arg(id % 4).toUtf8()};
        sqlite3_bind_int(bill, 1, id);
        for (int t = 0; t < 8; ++t)
            sqlite3_bind_text(bill, t + 2, texts[t].constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(bill) != SQLITE_DONE)
            qFatal("bill insert failed: %s", sqlite3_errmsg(bare.db));
        // A statement that has been stepped must be reset before it takes new values; SQLite
        // refuses to bind to it otherwise.
        sqlite3_reset(bill);
        for (int l = 0; l < LinesPerBill; ++l) {
            // Spreads the lines over 300 items. Within a bill the ten items differ, as the steps
            // of 13 add up to at most 117: bill 1 starts with items 7, 20 and 33.
            const int item = (id * 7 + l * 13) % 300;
            const QByteArray code = QStringLiteral("XM%1").arg(item, 4, 10, QChar('0')).toUtf8();
            const QByteArray name = QStringLiteral("费用项目%1").arg(item).toUtf8();
            // Depends on the item alone, so an item has the same kind in every bill: items 7 and
            // 27 both get kind 7.
            const QByteArray kind = QStringLiteral("类别%1").arg(item % 20).toUtf8();
            sqlite3_bind_int(line, 1, ++lineId);
            sqlite3_bind_int(line, 2, id);
            sqlite3_bind_text(line, 3, code.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 4, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 5, kind.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(line, 6, 1 + l % 3);
            // Quantity times the price of 12.5 in the insert, so the amounts are 12.5, 25 or 37.5.
            sqlite3_bind_double(line, 7, 12.5 * (1 + l % 3));
            if (sqlite3_step(line) != SQLITE_DONE)
                qFatal("line insert failed: %s", sqlite3_errmsg(bare.db));
            sqlite3_reset(line);
        }
    }
    // Finalized before the connection goes out of scope, as SQLite does not fully close a
    // connection that still has statements.
    sqlite3_finalize(bill);
    sqlite3_finalize(line);
    bare.run("COMMIT");
}

// The processors of each run, the same for the k-th run of either side.
RunProcessors processors;

// 统计 in the window until its rows are on screen.
double runWindow(StatisticsWindow *w)
{
    // Done before the clock starts, so that switching processors is not measured.
    processors.beforeProjectRun();
    return PathSecondsOf([&] {
        w->panel()->runButton()->click();
        // Relies on the click having started the run by the time it returns; if the run began
        // later, this wait would end at once.
        SpinUntil([&] { return !w->isRunning(); });
    });
}

// The statements in the plain window until its rows are on screen.
double runPlain(PlainQueryWindow &plain, const std::vector<QByteArray> &leading,
                const QByteArray &sql)
{
    processors.beforePlainRun();
    bool shown = false;
    const double seconds = PathSecondsOf([&] {
        // The closures hold references to this function's locals. The wait below keeps those alive
        // until the rows are shown.
        plain.listWorker.post([&](BareDb &db) {
            // The results are dropped; these statements run only for the time they cost.
            for (const QByteArray &statement : leading)
                PlainSelect(db, statement);
            PlainRows rows = PlainSelect(db, sql);
            // The rows are moved along rather than copied, which is why the closure must be
            // mutable.
            PlainOnGuiThread([&, rows = std::move(rows)]() mutable {
                plain.lists[0]->show(std::move(rows));
                shown = true;
            });
        });
        SpinUntil([&] { return shown; });
    });
    // Lets the worker finish outside the measured time, so that its remaining work does not fall
    // into the next run. Each pass handles events for at most 5 ms.
    while (!plain.idle())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return seconds;
}

template <class W> std::unique_ptr<W> openWindow()
{
    auto w = std::make_unique<W>();
    w->resize(1200, 700);
    w->show();
    // Waits out a run the window may have started on opening, then the background threads, so that
    // neither disturbs the first round.
    SpinUntil([&] { return !w->isRunning(); });
    WaitForBackgroundThreads(60000);
    return w;
}

void report(const char *path, const RatioResult &r, double goal)
{
    PrintDetail(path, r);
    PrintRatio(path, r.ratio(), goal);
}

void benchDetail(int rounds, const QString &dataFile)
{
    auto w = openWindow<DetailStatisticsWindow>();
    const GridModel *model = w->grid()->model();
    QStringList fields;
    for (const GridColumnDef &c : model->columns()) {
        fields << c.field;
        // Such a column needs two fields from the query, its own and the one named here.
        if (!c.byField.isEmpty())
            fields << c.byField;
    }
    // Read once, untimed, to build the statement; the plain runs repeat these reads inside their
    // measured time.
    QStringList lineColumns, billColumns;
    {
        BareDb db(dataFile);
        for (auto [table, list] :
             {std::pair{"ss_saledetail", &lineColumns}, std::pair{"ss_sale", &billColumns}}) {
            const PlainRows names =
                PlainSelect(db, QByteArray("select name from pragma_table_info('") + table + "')");
            for (int r = 0; r < names.rowCount(); ++r)
                *list << names.qtext(r, 0);
        }
    }
    // Without group fields the order stays empty; otherwise it is the expression of the key chosen
    // in the panel.
    const QString groupOrder = model->groupFields().isEmpty()
                                   ? QString()
                                   : StatisticsKeys().value(w->panel()->keyIndex()).expression;
    const QByteArray sql = DetailStatisticsSql(DetailFieldList(fields, lineColumns, billColumns),
                                               w->ConditionText, groupOrder)
                               .toUtf8();
    PlainQueryWindow plain(dataFile, {PlainListShapeOf(model)});
    // Both lists get the same size, so that they have a like area to paint.
    plain.sizeListsAs({w->grid()->view()});
    const RatioResult r = MeasureInterleavedRuns(
        [&] { return runWindow(w.get()); },
        [&] {
            return runPlain(plain,
                            {"select name from pragma_table_info('ss_saledetail')",
                             "select name from pragma_table_info('ss_sale')"},
                            sql);
        },
        rounds);
    // Compares the number of rows after the last round, not their contents.
    if (model->recordCount() != plain.lists[0]->rows.rowCount())
        qFatal("the detail listed %d lines, the plain window %d", model->recordCount(),
               plain.lists[0]->rows.rowCount());
    report("statistics-window-detail-100k-lines", r, 1.3);
}

void benchSummary(int rounds, const QString &dataFile)
{
    auto w = openWindow<SummaryStatisticsWindow>();
    const QByteArray sql =
        BuildSummaryQuery(w->panel()->keyIndex(), w->groupOption()->isChecked(), w->ConditionText)
            .sql.toUtf8();
    // Takes its list shape from the window's model, which therefore has to be set up by now.
    PlainQueryWindow plain(dataFile, {PlainListShapeOf(w->grid()->model())});
    plain.sizeListsAs({w->grid()->view()});
    const RatioResult r = MeasureInterleavedRuns([&] { return runWindow(w.get()); },
                                                 [&] { return runPlain(plain, {}, sql); }, rounds);
    if (w->grid()->model()->recordCount() != plain.lists[0]->rows.rowCount())
        qFatal("the summary listed %d rows, the plain window %d", w->grid()->model()->recordCount(),
               plain.lists[0]->rows.rowCount());
    report("statistics-window-summary", r, 1.3);
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    BenchProgramFolder folder;
    SignInAsBenchAdministrator();
    // Set before any window is opened, so that a period worked out from the clock falls in the
    // month of the generated bills.
    SetFixedNow(QDateTime(BenchToday, QTime(10, 0)));
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);
    // The rows must be in place before the first window opens and reads the data file.
    fillClaims(EnvInt("QV_BENCH_BILLS", 10000));
    const int rounds = EnvInt("QV_BENCH_ROUNDS", 7);
    benchDetail(rounds, dataFile);
    benchSummary(rounds, dataFile);
    // Called while the folder and the application object still exist; both are destroyed when main
    // returns.
    EndWorkersAsTheProgramDoes();
    return 0;
}
