// The item list over 100,000 items in 300 categories: the first page, a fuzzy search and a
// category branch, each through the list's own query path and, as the reference, the same SQL
// (count, then the page) on a bare sqlite3 connection opened for the call. Prints each figure
// as a ratio to its reference, measured in the same run.

#include "common/Globals.h"
#include "data/Connections.h"
#include "masterdata/ItemListQuery.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

const int ItemCount = EnvInt("QV_BENCH_ITEMS", 100000);
constexpr int TopCategories = 30;
constexpr int ChildrenPerCategory = 9;
constexpr int Rounds = 15;

QString levelCode(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

void fillItems()
{
    DbConnection conn(DataConnectionDefName);
    Transaction tx(conn);
    QSqlQuery category(conn.db());
    category.prepare("insert into aa_goodstype(goodstypeid,parentid,name,namecode,tablecode,"
                     "levelcode) values(?,?,?,?,?,?)");
    int id = 0;
    for (int top = 1; top <= TopCategories; ++top) {
        const int parent = ++id;
        for (const QVariant &v :
             {QVariant(parent), QVariant(-1), QVariant(QStringLiteral("类别%1").arg(top)),
              QVariant("LB"), QVariant(levelCode(top)), QVariant(levelCode(top))})
            category.addBindValue(v);
        category.exec();
        for (int child = 1; child <= ChildrenPerCategory; ++child) {
            const QString code = levelCode(top) + levelCode(child);
            for (const QVariant &v :
                 {QVariant(++id), QVariant(parent), QVariant(QStringLiteral("子类%1").arg(id)),
                  QVariant("ZL"), QVariant(code), QVariant(code)})
                category.addBindValue(v);
            category.exec();
        }
    }
    QSqlQuery item(conn.db());
    item.prepare("insert into aa_goods(goodsid,tablecode,name,namecode,goodstypeid,unit_name,"
                 "price,remark,useflag,startdate,updatetime,updateop) "
                 "values(?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 1; i <= ItemCount; ++i) {
        for (const QVariant &v :
             {QVariant(i), QVariant(QStringLiteral("XM%1").arg(i, 6, 10, QLatin1Char('0'))),
              QVariant(QStringLiteral("费用项目%1").arg(i)),
              QVariant(QStringLiteral("FYXM%1").arg(i)), QVariant(1 + i % id),
              QVariant(i % 3 ? "次" : "天"), QVariant(i % 500 + 0.5),
              QVariant(QStringLiteral("备注%1").arg(i % 1000)), QVariant(i % 20 == 0 ? 1 : 0),
              QVariant("2026-01-01"), QVariant("2026-01-01 08:00:00"), QVariant("管理员")})
            item.addBindValue(v);
        if (!item.exec())
            qFatal("item insert failed");
    }
    tx.commit();
    conn.exec("analyze");
}

// The same two statements as the list's page query, stepped on a bare connection.
int bareQuery(const QByteArray &file, const QString &condition, int pageSize)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QString from = " from " + ItemQuerySource + " where " + condition;
    auto run = [&](const QString &sql, bool readAll) {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr);
        int rows = 0;
        long long sink = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            if (!readAll) {
                sink += sqlite3_column_int(stmt, 0);
                continue;
            }
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                sink += sqlite3_column_bytes(stmt, c) + (sqlite3_column_text(stmt, c) ? 1 : 0);
        }
        sqlite3_finalize(stmt);
        return readAll ? rows : int(sink);
    };
    const int count = run("select count(1) as iCnt" + from, false);
    run("select " + ItemQueryFields + from + " order by goodsid asc limit " +
            QString::number(pageSize) + " offset 0",
        true);
    sqlite3_close(db);
    return count;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double elapsedMs(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

void measure(const char *name, const QString &condition, const QByteArray &file)
{
    int ours = 0;
    int bare = 0;
    // Both once before timing, so the file's pages are cached for both.
    LoadItemPage(condition, 1);
    bareQuery(file, condition, PageSize);
    // The two paths take turns, so a busy moment of the machine falls on both.
    std::vector<double> oursMs, bareMs;
    for (int r = 0; r < Rounds; ++r) {
        oursMs.push_back(elapsedMs([&] { ours = LoadItemPage(condition, 1).recordCount; }));
        bareMs.push_back(elapsedMs([&] { bare = bareQuery(file, condition, PageSize); }));
    }
    if (ours != bare)
        qFatal("the two paths counted differently");
    const double o = median(oursMs), b = median(bareMs);
    std::printf("%-16s rows %6d  list %8.2f ms  bare sqlite3 %8.2f ms  ratio %.2f\n", name, ours, o,
                b, o / b);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchProgramFolder folder;
    fillItems();
    PageSize = 30;
    const QByteArray file = ConnectionDefFile(DataConnectionDefName).toUtf8();
    std::printf("item list over %d items (median of %d runs, ratio = list / bare)\n", ItemCount,
                Rounds);
    measure("first page", ItemListCondition("1=1", ItemStateFilter::InUse, ""), file);
    measure("fuzzy search",
            ItemListCondition(*ItemSearchCondition(ItemSearchMode::Fuzzy, "项目12"),
                              ItemStateFilter::InUse, ""),
            file);
    measure("category branch", ItemListCondition("1=1", ItemStateFilter::InUse, "07"), file);
    return 0;
}
