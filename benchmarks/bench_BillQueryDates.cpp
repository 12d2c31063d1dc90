// The bill query's first page under the date nodes 今日, 本周, 本月 and 今年, against the same
// rows fetched by an index range of literal dates on a bare sqlite3 connection, at 10,000,
// 100,000 and 1,000,000 bills. The office writes the same number of bills each day, so every
// size holds the same rows for each node and only the history before them grows: the time of
// a page should not grow with it. Prints the ratio at 100,000 bills (the worst of the four
// nodes) and the flatness: the ratio of the four pages together at 1,000,000 bills over the
// same at 10,000. The bare index range takes the same time at every size, so this is the
// project's growth, measured against a reference taken at the same moment rather than against
// a time taken minutes earlier on a busy machine; the times themselves go to the details.
//
// The filled data files are kept in QV_BENCH_CACHE (default: "bench-data" beside the program
// folder of the build) and made again only when the built data file changes.
// QV_BENCH_ROUNDS sets the rounds of each measurement.

#include "bills/BillQuery.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataModule.h"
#include "data/DatabaseGate.h"
#include "grids/DateTreeFilter.h"
#include "grids/GridColumns.h"
#include "grids/GridLayout.h"
#include "grids/GridPager.h"
#include "support/BareSqlite.h"
#include "support/BenchBills.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/RatioRounds.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>
#include <utility>

namespace
{

constexpr int PageRows = 40;
// Raised whenever the rows the generator writes change, so that kept files are made again.
constexpr int GeneratorVersion = 1;

struct DateNode {
    const char *label; // UTF-8
    QDate from, to;    // the rows the node selects: from <= billdate < to
};

QDate weekStart(const QDate &day)
{
    return day.addDays(-(day.dayOfWeek() % 7));
}

const DateNode Nodes[] = {
    {"今日", BenchToday, BenchToday.addDays(1)},
    {"本周", weekStart(BenchToday), weekStart(BenchToday).addDays(7)},
    {"本月", QDate(BenchToday.year(), BenchToday.month(), 1),
     QDate(BenchToday.year(), BenchToday.month(), 1).addMonths(1)},
    {"今年", QDate(BenchToday.year(), 1, 1), QDate(BenchToday.year() + 1, 1, 1)},
};

// The bills of the last billCount / BillsPerDay days up to today, oldest first.
void fillBills(const QString &path, int billCount)
{
    BareDb bare(path);
    bare.run("BEGIN");
    sqlite3_stmt *bill = bare.prepare(
        "insert into ss_sale(saleid,billcode,billdate,op_name,zg_name,ywy_name,department_name,"
        "skfs_name,m_remark,totalqty,totalamt,billstate) "
        "values(?,?,?,'管理员','主管',?,?,'现金',?,10,125,?)");
    for (int id = 1; id <= billCount; ++id) {
        BindBenchBillHeader(bill, id, billCount);
        sqlite3_bind_int(bill, 7, id % 17 == 0 ? 2 : 0);
        if (sqlite3_step(bill) != SQLITE_DONE)
            qFatal("bill insert failed: %s", sqlite3_errmsg(bare.db));
        sqlite3_reset(bill);
    }
    sqlite3_finalize(bill);
    bare.run("COMMIT");
    bare.run("PRAGMA wal_checkpoint(TRUNCATE)");
}

// A program folder with the built files and billCount bills, kept between runs.
QString keptProgramFolder(int billCount)
{
    return KeptBenchProgramFolder(QStringLiteral("bill-dates-%1").arg(billCount), GeneratorVersion,
                                  [&](const QString &dataFile) { fillBills(dataFile, billCount); });
}

QString billListFields()
{
    GridBuildOptions options;
    options.keyFields = "saleid,billtype";
    options.ensureBillState = true;
    return BuildGridColumns(LoadGridColumnConfig(BillListGridName).rows, options).fieldList;
}

// The bare count and page of a node: the same statements the window runs, the node's term
// written as a range of literal dates.
void barePage(BareDb &bare, const QString &fields, const DateNode &node)
{
    const QString where =
        QStringLiteral("where 1=1 and billdate>='%1' and billdate<'%2'")
            .arg(node.from.toString("yyyy-MM-dd"), node.to.toString("yyyy-MM-dd"));
    BareReadAll(bare.prepare(("select count(1) as iCnt from ss_sale a " + where).toUtf8()));
    BareReadAll(
        bare.prepare(("select " + fields + " from ss_sale a " + where +
                      QStringLiteral(" order by saleid desc limit %1 offset 0").arg(PageRows))
                         .toUtf8()));
}

struct SizeResult {
    double worstRatio = 0;
    double projectSeconds = 0; // the four nodes' medians added up
    double bareSeconds = 0;
    double overallRatio() const { return projectSeconds / bareSeconds; }
};

// Each node's first page, the project's against the bare one, on the data file in use.
SizeResult measureNodes(int billCount)
{
    const QString fields = billListFields();
    BareDb bare(ConnectionDefFile(DataConnectionDefName));
    const QStringList labels = DateTreeLabels(true);
    // Each page a few times first, so that the first node measured finds the caches warm as
    // the later ones do.
    for (int i = 0; i < 20; ++i)
        for (const DateNode &node : Nodes)
            barePage(bare, fields, node);
    SizeResult size;
    for (const DateNode &node : Nodes) {
        const QString label = QString::fromUtf8(node.label);
        const QString condition =
            DateTreeCondition(true, int(labels.indexOf(label)) + 1, label, "billdate", "1=1");
        GridPageResult page;
        const RatioResult r = MeasureInterleaved(
            [&] { page = LoadGridPage(BillListPageQuery(fields, condition, 1)); },
            [&] { barePage(bare, fields, node); }, EnvInt("QV_BENCH_ROUNDS", 15));
        if (page.rows.rowCount() != PageRows)
            qFatal("%s gave %d rows", node.label, page.rows.rowCount());
        const QByteArray what = QStringLiteral("bill-query %1 %2 bills (%3 rows)")
                                    .arg(label)
                                    .arg(billCount)
                                    .arg(page.recordCount)
                                    .toUtf8();
        PrintDetail(what.constData(), r);
        size.worstRatio = qMax(size.worstRatio, r.ratio());
        size.projectSeconds += r.project;
        size.bareSeconds += r.bare;
    }
    return size;
}

SizeResult measureSize(int billCount)
{
    SetStartupValues(keptProgramFolder(billCount));
    PageSize = PageRows;
    SetFixedNow(QDateTime(BenchToday, QTime(10, 0)));
    auto dataModule = std::make_unique<DataModule>();
    const SizeResult size = measureNodes(billCount);
    dataModule.reset();
    ExclusiveDatabaseAccess closeAll; // no kept connection outlives its folder
    closeAll.acquire();
    return size;
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv); // the data module's shared grid styles need one
    SetStartupValues(QStringLiteral(QV_PROGRAM_DIR)); // names the data files
    const SizeResult small = measureSize(10000);
    const SizeResult middle = measureSize(100000);
    const SizeResult large = measureSize(1000000);
    PrintRatio("bill-query-today-100k", middle.worstRatio, 1.5);
    PrintRatio("bill-query-today-1m-over-10k", large.overallRatio() / small.overallRatio(), 1.5);
    for (const auto &[name, size] : {std::pair{"10k", small}, {"100k", middle}, {"1m", large}})
        std::fprintf(stderr,
                     "  bill-query %s: worst ratio %.3f, four pages %.3f ms (bare %.3f ms)\n", name,
                     size.worstRatio, size.projectSeconds * 1000, size.bareSeconds * 1000);
    return 0;
}
