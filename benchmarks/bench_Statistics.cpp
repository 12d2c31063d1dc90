// The statistics on a data file of 100,000 claims and 1,000,000 lines: the summary by each of
// the ten keys (and by month) through the program's routine, against the same SQL stepped
// through on a bare sqlite3 connection in the same run; then the detail statistics' query of the
// default layout against the same bare run, and the grouping of its 1,000,000 rows in the grid
// model (work the window does on the main thread after the worker has loaded them).
//
// A plain main: each pair runs interleaved (bare, program, bare, program ...) and the fastest
// run of each side is compared, which keeps the other work of a shared machine out of the
// figure. QV_BENCH_BILLS sets the number of claims (ten lines each); QV_BENCH_ROUNDS the runs
// per side (5).

#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/GridColumns.h"
#include "grids/GridLayout.h"
#include "grids/GridModel.h"
#include "statistics/StatisticsQuery.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

const int BillCount = EnvInt("QV_BENCH_BILLS", 100000);
const int Rounds = EnvInt("QV_BENCH_ROUNDS", 5);
constexpr int LinesPerBill = 10;

void fillClaims()
{
    DbConnection conn(DataConnectionDefName);
    Transaction tx(conn);
    QSqlQuery bill(conn.db());
    PrepareForwardOnly(
        bill, "insert into ss_sale(saleid,billcode,billdate,billstate,op_name,zg_name,kj_name,"
              "skr_name,ywy_name,department_name,skfs_name,zfdate) "
              "values(?,?,?,?,?,?,?,?,?,?,?,?)");
    QSqlQuery line(conn.db());
    PrepareForwardOnly(
        line, "insert into ss_saledetail(saledetailid,saleid,tablecode,name,goodstype_name,"
              "unit_name,qty,price,amt,d_remark) values(?,?,?,?,?,?,?,?,?,?)");
    const QDate first(2020, 1, 1);
    int lineId = 0;
    for (int id = 1; id <= BillCount; ++id) {
        const QDate date = first.addDays(id % 2500);
        const bool voided = id % 17 == 0;
        const QVariantList values = {id,
                                     QStringLiteral("BX%1").arg(id, 8, 10, QChar('0')),
                                     date.toString(Qt::ISODate),
                                     voided ? 2 : 0,
                                     QStringLiteral("管理员"),
                                     QStringLiteral("主管%1").arg(id % 5),
                                     QStringLiteral("会计%1").arg(id % 3),
                                     QStringLiteral("出纳%1").arg(id % 4),
                                     QStringLiteral("员工%1").arg(id % 50),
                                     QStringLiteral("部门%1").arg(id % 8),
                                     QStringLiteral("方式%1").arg(id % 4),
                                     voided ? QVariant(date.toString(Qt::ISODate) + " 10:00:00")
                                            : QVariant()};
        for (const QVariant &v : values)
            bill.addBindValue(v);
        if (!bill.exec())
            qFatal("bill insert failed");
        for (int l = 0; l < LinesPerBill; ++l) {
            const int item = (id * 7 + l * 13) % 300;
            line.addBindValue(++lineId);
            line.addBindValue(id);
            line.addBindValue(QStringLiteral("XM%1").arg(item, 4, 10, QChar('0')));
            line.addBindValue(QStringLiteral("费用项目%1").arg(item));
            line.addBindValue(QStringLiteral("类别%1").arg(item % 20));
            line.addBindValue(QStringLiteral("次"));
            line.addBindValue(1.0 + l % 3);
            line.addBindValue(12.5);
            line.addBindValue(12.5 * (1 + l % 3));
            line.addBindValue(QString());
            if (!line.exec())
                qFatal("line insert failed");
        }
    }
    tx.commit();
    conn.exec("analyze");
}

// The same statement on a bare sqlite3 connection: every row stepped, every column read.
void runBare(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        qFatal("open failed");
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        qFatal("bare prepare failed: %s", sqlite3_errmsg(db));
    const int columns = sqlite3_column_count(stmt);
    long long bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c)
            bytes += sqlite3_column_bytes(stmt, c);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (bytes < 0)
        std::puts("");
}

double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

double fastest(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

// Interleaved runs of the bare statement and the program's routine; prints the fastest of each.
double compare(const char *label, const QString &file, const QString &sql,
               const std::function<int()> &program)
{
    std::vector<double> bare, ours;
    int rows = 0;
    for (int r = 0; r < Rounds; ++r) {
        bare.push_back(milliseconds([&] { runBare(file, sql); }));
        ours.push_back(milliseconds([&] { rows = program(); }));
    }
    const double ratio = fastest(ours) / fastest(bare);
    std::printf("%-34s rows %8d  bare %8.1f ms  program %8.1f ms  ratio %.3f\n", label, rows,
                fastest(bare), fastest(ours), ratio);
    std::fflush(stdout);
    return ratio;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchProgramFolder folder;
    std::printf("filling %d claims, %d lines ...\n", BillCount, BillCount * LinesPerBill);
    std::fflush(stdout);
    fillClaims();
    const QString file = ConnectionDefFile(DataConnectionDefName);

    double worst = 0;
    const QString everyLine = QStringLiteral("1=1");
    for (bool byMonth : {false, true})
        for (int key = 0; key < StatisticsKeys().size(); ++key) {
            if (byMonth && key % 3 != 0)
                continue; // by month: a line key, a bill key and the month itself
            const SummaryQuery q = BuildSummaryQuery(key, byMonth, everyLine);
            const QByteArray label = ("summary " + q.caption).toUtf8();
            worst = std::max(worst, compare(label.constData(), file, q.sql, [&] {
                                 MemTable t;
                                 if (!RunStatisticsQuery(t, q.sql))
                                     qFatal("summary failed");
                                 return t.rowCount();
                             }));
        }
    std::printf("summary: worst ratio %.3f\n\n", worst);

    // The detail statistics of the default layout over every line, grouped by item code.
    const GridLayout layout = LoadGridColumnConfig(DetailGridName, 0);
    GridBuildOptions options;
    options.summaries = true;
    options.groupFields = {QStringLiteral("tablecode")};
    const GridColumnSet set = BuildGridColumns(layout.rows, options);
    QStringList fields;
    for (const auto &c : set.columns)
        fields << c.field;
    MemTable detail;
    QString detailSql;
    {
        DbConnection conn(DataConnectionDefName);
        QStringList line, bill;
        for (auto [table, list] :
             {std::pair{"ss_saledetail", &line}, std::pair{"ss_sale", &bill}}) {
            QSqlQuery q = conn.exec(QStringLiteral("select name from pragma_table_info('%1')")
                                        .arg(QLatin1String(table)));
            while (q.next())
                *list << q.value(0).toString();
        }
        detailSql = DetailStatisticsSql(DetailFieldList(fields, line, bill), everyLine,
                                        StatisticsKeys().first().expression);
    }
    compare("detail, default layout", file, detailSql, [&] {
        if (!LoadDetailStatistics(detail, fields, everyLine, StatisticsKeys().first().expression))
            qFatal("detail failed");
        return detail.rowCount();
    });
    GridModel model;
    model.setColumns(set.columns);
    const double grouping = milliseconds([&] {
        model.setGroupFields(set.groupFields);
        model.setTable(detail);
    });
    const double footer =
        milliseconds([&] { model.footerValue(model.columnOfField(QStringLiteral("amt"))); });
    std::printf("grid model: %d rows grouped into %d groups in %.1f ms, footer total %.1f ms "
                "(main thread, no bare reference)\n",
                model.recordCount(), model.rowCount(), grouping, footer);
    return 0;
}
