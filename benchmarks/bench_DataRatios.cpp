// The data layer against bare SQLite in one run: a page of the bill list (first and last) over
// 10,000 and 100,000 bills, all 1,000,000 lines into a memory table (time and memory), and a
// bill of 100 lines through the save engine. Prints one "ratio" line per path.
//
// Arguments: any of "pages", "lines", "save" (all when none). QV_BENCH_ROUNDS sets the rounds.

#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/ChangeSet.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/DatabaseGate.h"
#include "data/SaveEngine.h"
#include "support/BareSqlite.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSaveRequest.h"
#include "support/BenchSetup.h"
#include "support/RatioRounds.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QJsonObject>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace
{

constexpr int LinesPerBill = 10;
const char *BillOrder = "billdate desc,saleid desc";
const char *BillCondition = "billstate<>2";

void fillBills(const QString &path, int billCount)
{
    BareDb bare(path);
    bare.run("BEGIN IMMEDIATE");
    sqlite3_stmt *bill = bare.prepare(
        "insert into ss_sale(saleid,billcode,billdate,op_name,ywy_name,department_name,totalqty,"
        "totalamt,billstate) values(?,?,?,'管理员',?,?,?,?,?)");
    sqlite3_stmt *line = bare.prepare(
        "insert into ss_saledetail(saledetailid,saleid,tablecode,name,unit_name,qty,price,amt,"
        "d_remark) values(?,?,?,?,'次',1,12.5,12.5,'出差报销')");
    const QDate first(2020, 1, 1);
    qint64 lineId = 0;
    for (int id = 1; id <= billCount; ++id) {
        const QDate date = first.addDays(id % 2500);
        const QByteArray code = QStringLiteral("BX-%1-%2")
                                    .arg(date.toString("yyyyMMdd"))
                                    .arg(id, 6, 10, QChar('0'))
                                    .toUtf8();
        const QByteArray day = date.toString("yyyy-MM-dd").toUtf8();
        const QByteArray person = QStringLiteral("员工%1").arg(id % 50).toUtf8();
        const QByteArray department = QStringLiteral("部门%1").arg(id % 8).toUtf8();
        sqlite3_bind_int64(bill, 1, id);
        sqlite3_bind_text(bill, 2, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 3, day.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 4, person.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 5, department.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(bill, 6, LinesPerBill);
        sqlite3_bind_double(bill, 7, LinesPerBill * 12.5);
        sqlite3_bind_int(bill, 8, id % 17 == 0 ? 2 : 0);
        if (sqlite3_step(bill) != SQLITE_DONE)
            qFatal("bill insert failed");
        sqlite3_reset(bill);
        for (int l = 0; l < LinesPerBill; ++l) {
            const QByteArray itemCode =
                QStringLiteral("XM%1").arg(l + 1, 4, 10, QChar('0')).toUtf8();
            const QByteArray name = QStringLiteral("费用项目%1").arg(l + 1).toUtf8();
            sqlite3_bind_int64(line, 1, ++lineId);
            sqlite3_bind_int64(line, 2, id);
            sqlite3_bind_text(line, 3, itemCode.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 4, name.constData(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(line) != SQLITE_DONE)
                qFatal("line insert failed");
            sqlite3_reset(line);
        }
    }
    sqlite3_finalize(bill);
    sqlite3_finalize(line);
    const QByteArray keys =
        QStringLiteral("insert or replace into xt_tablekey(tablename,maxkey) values"
                       "('ss_sale',%1),('ss_saledetail',%2)")
            .arg(billCount)
            .arg(lineId)
            .toUtf8();
    bare.run(keys.constData());
    // The items and the unit the lines name exist, as they would after the first saves.
    for (int l = 1; l <= LinesPerBill * 5; ++l) {
        const QByteArray item =
            QStringLiteral(
                "insert into aa_goods(goodsid,tablecode,name) values(%1,'XM%2','费用项目%3')")
                .arg(l + 1000)
                .arg(l, 4, 10, QChar('0'))
                .arg(l)
                .toUtf8();
        bare.run(item.constData());
    }
    bare.run("insert into aa_unit(unitid,name) select 1000,'次' where not exists"
             "(select 1 from aa_unit where name='次')");
    bare.run("COMMIT");
    bare.run("ANALYZE");
}

// Closes every kept connection, so that the next folder starts clean.
void closeKeptConnections()
{
    ExclusiveDatabaseAccess access;
    access.acquire();
}

void benchPages(int billCount, const char *firstName, const char *lastName,
                const char *lastOverFirstName)
{
    BenchProgramFolder folder;
    fillBills(folder.dir.filePath(DataFileName()), billCount);
    BareDb bare(folder.dir.filePath(DataFileName()));
    MemTable probe;
    OpenQueryIntoTable(probe, 1, "ss_sale", "*", BillOrder, "saleid", 1, BillCondition);
    const int lastPage = QueryPageCount;
    const int pageSize = PageSize < 1 ? 30 : PageSize;

    const auto measurePage = [&](int page) {
        const QByteArray count =
            QByteArray("select count(1) as iCnt from ss_sale where ") + BillCondition;
        const QByteArray select = QStringLiteral("select * from ss_sale where %1 order by %2 "
                                                 "limit %3 offset %4")
                                      .arg(BillCondition, BillOrder)
                                      .arg(pageSize)
                                      .arg(qint64(page - 1) * pageSize)
                                      .toUtf8();
        MemTable table;
        return MeasureInterleaved(
            [&] {
                OpenQueryIntoTable(table, 1, "ss_sale", "*", BillOrder, "saleid", page,
                                   BillCondition);
            },
            [&] {
                BareReadAll(bare.prepare(count));
                BareReadAll(bare.prepare(select));
            },
            EnvInt("QV_BENCH_ROUNDS", 11), billCount > 20000 ? 10 : 20);
    };
    const RatioResult first = measurePage(1);
    const RatioResult last = measurePage(lastPage);
    PrintDetail(firstName, first);
    PrintDetail(lastName, last);
    PrintRatio(firstName, first.ratio(), 1.2);
    PrintRatio(lastName, last.ratio(), 1.2);
    if (lastOverFirstName)
        PrintRatio(lastOverFirstName, last.project / first.project, 3);
    closeKeptConnections();
}

void benchLines()
{
    BenchProgramFolder folder;
    const QString path = folder.dir.filePath(DataFileName());
    fillBills(path, 100000);
    const qint64 fileSize = QFileInfo(path).size();
    BareDb bare(path);
    const QByteArray select = "select * from ss_saledetail where 1=1 order by 1";
    {
        MemTable table;
        const RatioResult r = MeasureInterleaved(
            [&] {
                table.close();
                OpenQueryIntoTable(table, "ss_saledetail", "*", "1", "", "");
            },
            [&] { BareReadAll(bare.prepare(select)); }, EnvInt("QV_BENCH_ROUNDS", 5));
        PrintDetail("lines-1m-time", r);
        PrintRatio("lines-1m-time", r.ratio(), 2.5);
    }
    const qint64 before = ResidentBytes();
    MemTable table;
    OpenQueryIntoTable(table, "ss_saledetail", "*", "1", "", "");
    const qint64 used = ResidentBytes() - before;
    std::fprintf(stderr, "  lines-1m: %d rows, %.1f MB in memory, file %.1f MB\n", table.rowCount(),
                 used / 1e6, fileSize / 1e6);
    PrintRatio("lines-1m-memory-over-file", double(used) / double(fileSize), 2.5);
    closeKeptConnections();
}

void benchSave()
{
    BenchProgramFolder folder;
    OperatorName = QStringLiteral("管理员");
    const QString path = folder.dir.filePath(DataFileName());
    fillBills(path, 10000);
    const MemTable structure = EmptyClaimLines();
    BareDb bare(path);
    qint64 bareKey = 50'000'000;
    // The same request each time: the engine numbers and keys every save anew.
    const QJsonObject request = NewClaimSaveRequest(structure, 100);
    const RatioResult r = MeasureInterleaved(
        [&] {
            if (!SaveEngine(request)["msg"].toString().isEmpty())
                qFatal("save failed");
        },
        [&] {
            bare.run("BEGIN IMMEDIATE");
            sqlite3_stmt *bill = bare.prepare(
                "insert into ss_sale(saleid,billcode,billdate,op_name,ywy_name,skfs_name,"
                "totalqty,totalamt) values(?,?,'2026-03-15','管理员','员工1','现金',100,1250)");
            const qint64 saleId = ++bareKey;
            const QByteArray code = QByteArray("BARE-") + QByteArray::number(saleId);
            sqlite3_bind_int64(bill, 1, saleId);
            sqlite3_bind_text(bill, 2, code.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(bill);
            sqlite3_finalize(bill);
            sqlite3_stmt *line = bare.prepare(
                "insert into ss_saledetail(saledetailid,saleid,tablecode,name,unit_name,qty,"
                "price,amt,d_remark) values(?,?,?,?,?,?,?,?,?)");
            for (int l = 0; l < 100; ++l) {
                const QByteArray itemCode =
                    QStringLiteral("XM%1").arg(l % 50 + 1, 4, 10, QChar('0')).toUtf8();
                const QByteArray name = QStringLiteral("费用项目%1").arg(l % 50 + 1).toUtf8();
                sqlite3_bind_int64(line, 1, saleId * 1000 + l);
                sqlite3_bind_int64(line, 2, saleId);
                sqlite3_bind_text(line, 3, itemCode.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(line, 4, name.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(line, 5, "次", -1, SQLITE_STATIC);
                sqlite3_bind_double(line, 6, 1);
                sqlite3_bind_double(line, 7, 12.5);
                sqlite3_bind_double(line, 8, 12.5);
                sqlite3_bind_text(line, 9, "出差报销", -1, SQLITE_STATIC);
                if (sqlite3_step(line) != SQLITE_DONE)
                    qFatal("bare line insert failed");
                sqlite3_reset(line);
            }
            sqlite3_finalize(line);
            bare.run("COMMIT");
        },
        EnvInt("QV_BENCH_ROUNDS", 31), 3);
    PrintDetail("save-100-lines", r);
    PrintRatio("save-100-lines", r.ratio(), 2);
    closeKeptConnections();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty())
        parts = {"pages", "lines", "save"};
    if (parts.contains("pages")) {
        benchPages(10000, "page-first-10k", "page-last-10k", nullptr);
        benchPages(100000, "page-first-100k", "page-last-100k", "page-last-over-first-100k");
    }
    if (parts.contains("lines"))
        benchLines();
    if (parts.contains("save"))
        benchSave();
    return 0;
}
