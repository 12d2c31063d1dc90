// The common data routines on a data file of 100,000 bills and 1,000,000 lines: a page of the
// bill list (first and last), all rows into a memory table, and the insert with duplicate check.

#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

namespace
{

// QV_BENCH_BILLS changes the number of bills, and the number of lines follows at LinesPerBill
// times that.
const int BillCount = EnvInt("QV_BENCH_BILLS", 100000);
constexpr int LinesPerBill = 10;

// The saleid settles the order among bills of one day: 100,000 bills over 2,500 days put 40 on
// each, and by date alone their places on a page would be left open.
const QString BillOrder = QStringLiteral("billdate desc,saleid desc");
// Drops the bills whose id divides by 17, which fillBills gives state 2: 5,882 of 100,000, so
// 94,118 are listed.
const QString BillCondition = QStringLiteral("billstate<>2");

void fillBills()
{
    DbConnection conn(DataConnectionDefName);
    // One transaction around all inserts, as SQLite would otherwise commit each of the 1.1 million
    // rows on its own.
    Transaction tx(conn);
    QSqlQuery bill(conn.db());
    PrepareForwardOnly(bill,
                       "insert into ss_sale(saleid,billcode,billdate,op_name,ywy_name,"
                       "department_name,totalqty,totalamt,billstate) values(?,?,?,?,?,?,?,?,?)");
    QSqlQuery line(conn.db());
    PrepareForwardOnly(line,
                       "insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,"
                       "amt) values(?,?,?,?,?,?,?)");
    const QDate first(2020, 1, 1);
    int lineId = 0;
    for (int id = 1; id <= BillCount; ++id) {
        // The day wraps every 2,500 bills, so date order is not id order: bill 2499 falls on the
        // last day and bill 2500 is back on 2020-01-01.
        const QDate date = first.addDays(id % 2500);
        bill.addBindValue(id);
        // Bill 7 gets BX-20200108-000007; the id at the end keeps codes unique.
        bill.addBindValue(
            QStringLiteral("BX-%1-%2").arg(date.toString("yyyyMMdd")).arg(id, 6, 10, QChar('0')));
        bill.addBindValue(date.toString("yyyy-MM-dd"));
        bill.addBindValue(QStringLiteral("管理员"));
        bill.addBindValue(QStringLiteral("员工%1").arg(id % 50));
        bill.addBindValue(QStringLiteral("部门%1").arg(id % 8));
        bill.addBindValue(LinesPerBill);
        bill.addBindValue(LinesPerBill * 12.5);
        bill.addBindValue(id % 17 == 0 ? 2 : 0);
        if (!bill.exec())
            qFatal("bill insert failed");
        for (int l = 0; l < LinesPerBill; ++l) {
            line.addBindValue(++lineId);
            line.addBindValue(id);
            line.addBindValue(QStringLiteral("XM%1").arg(l + 1, 4, 10, QChar('0')));
            line.addBindValue(QStringLiteral("费用项目%1").arg(l + 1));
            line.addBindValue(1.0);
            line.addBindValue(12.5);
            line.addBindValue(12.5);
            if (!line.exec())
                qFatal("line insert failed");
        }
    }
    // The rows above were given their ids directly, so the highest one is recorded here, in the
    // same transaction.
    conn.exec("insert or replace into xt_tablekey(tablename,maxkey) values('ss_sale',?)",
              {BillCount});
    tx.commit();
    conn.exec("analyze");
}

BenchProgramFolder &folder()
{
    static BenchProgramFolder instance;
    // The comma expression runs the fill once, on the first call, after the folder exists.
    // Benchmarks call folder() ahead of their loops, which keeps the fill out of the timings.
    static const bool filled = (fillBills(), true);
    Q_UNUSED(filled);
    return instance;
}

void BM_BillListPage(benchmark::State &state, bool lastPage)
{
    folder();
    MemTable table;
    // This untimed read has to come first: QueryPageCount is taken from it to find the last page.
    OpenQueryIntoTable(table, 1, "ss_sale", "*", BillOrder, "saleid", 1, BillCondition);
    const int page = lastPage ? QueryPageCount : 1;
    for (auto _ : state) {
        OpenQueryIntoTable(table, 1, "ss_sale", "*", BillOrder, "saleid", page, BillCondition);
        benchmark::DoNotOptimize(table.rowCount());
    }
    state.counters["rows"] = table.rowCount();
    state.counters["pages"] = QueryPageCount;
}

void BM_BillListFirstPage(benchmark::State &state)
{
    BM_BillListPage(state, false);
}
void BM_BillListLastPage(benchmark::State &state)
{
    BM_BillListPage(state, true);
}

// Reads the table without a condition, sorted by its first column.
void BM_AllRowsIntoTable(benchmark::State &state, const char *tableName)
{
    folder();
    MemTable table;
    for (auto _ : state) {
        OpenQueryIntoTable(table, tableName, "*", "1", "", "");
        benchmark::DoNotOptimize(table.rowCount());
    }
    state.counters["rows"] = table.rowCount();
}

void BM_AllBillsIntoTable(benchmark::State &state)
{
    BM_AllRowsIntoTable(state, "ss_sale");
}
void BM_AllLinesIntoTable(benchmark::State &state)
{
    BM_AllRowsIntoTable(state, "ss_saledetail");
}

void BM_InsertWithDuplicateCheck(benchmark::State &state)
{
    folder();
    // Static because the library may call this function several times with growing iteration
    // counts; a counter starting over would repeat codes already stored and meet the duplicate
    // check.
    static int n = 0;
    for (auto _ : state) {
        const QString code = QStringLiteral("BENCH-%1").arg(++n);
        // An empty answer means the row went in; any other text is reported as the error.
        const QString answer = InsertWithDuplicateCheck(
            "ss_sale", "billcode,billdate", SqlTextLiteral(code) + ",'2026-12-16'",
            "billcode=" + SqlTextLiteral(code), QStringLiteral("单据编号"), "saleid");
        if (!answer.isEmpty())
            state.SkipWithError((answer + " " + AppFolder).toUtf8().constData());
    }
}

} // namespace

BENCHMARK(BM_BillListFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillListLastPage)->Unit(benchmark::kMillisecond);
// Fixed counts keep these long reads to 3 runs and 1 run, where the library would otherwise choose
// the number itself.
BENCHMARK(BM_AllBillsIntoTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AllLinesIntoTable)->Unit(benchmark::kMillisecond)->Iterations(1);
// Registered last, so the rows it adds do not enlarge the tables the reads above measure.
BENCHMARK(BM_InsertWithDuplicateCheck)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Qt needs the application object before it loads its SQL driver plugins.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
