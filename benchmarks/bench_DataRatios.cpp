// The data layer against bare SQLite in one run (a plain C program on a connection opened as the
// program's are, keeping what it reads): a page of the bill list (first and last) over 10,000
// and 100,000 bills, all 1,000,000 lines and all 100,000 bills into a memory table (time, and
// memory for the lines), and bills of 10, 100 and 500 lines saved as the bill frame saves them,
// one after the other into the same file, against a plain C program writing the same
// statements; and, against the project itself, the last page over the first and the next bill
// number at 200,000 bills over the same in an empty file. Prints one "ratio" line per path.
//
// The last page over the first has a goal of 3, the only one above 1.5, because no program that
// pages as the bill list does can read it for less: every page counts the bills for the page
// count, which reads every one of them, and the last page then steps over the 99,970 bills before
// its own, each looked up for the condition, as the bare program's last page does too (the line
// page-last-100k stays at 1.0 of it): about twice the reading of the first page, 2.3 to 2.5
// measured. All lines into memory take 0.97 of the bare program's time and 0.98 of the file's size
// in memory (goals 1.3, which a read half as slow again or half as large again crosses), the
// number at 200,000 bills 1.2 of the number in an empty file, quiet and with every core busy
// (goal 1.5).
//
// Arguments: any of "pages", "lines", "numbering", "save" (all when none). QV_BENCH_ROUNDS sets
// the rounds.

#include "bills/ClaimSave.h"
#include "common/AmountText.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/BillAmounts.h"
#include "data/BillNumbering.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/DatabaseGate.h"
#include "support/BareSqlite.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/BenchTypedClaim.h"
#include "support/PlainClaimWriter.h"
#include "support/RatioRounds.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

constexpr int LinesPerBill = 10;
const char *BillOrder = "billdate desc,saleid desc";
const char *BillCondition = "billstate<>2";

// Runs a statement that returns no rows and makes it ready for the next values.
void stepOnce(sqlite3_stmt *st)
{
    if (sqlite3_step(st) != SQLITE_DONE)
        qFatal("bare statement failed: %s", sqlite3_errmsg(sqlite3_db_handle(st)));
    sqlite3_reset(st);
}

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
        stepOnce(bill);
        for (int l = 0; l < LinesPerBill; ++l) {
            const QByteArray itemCode =
                QStringLiteral("XM%1").arg(l + 1, 4, 10, QChar('0')).toUtf8();
            const QByteArray name = QStringLiteral("费用项目%1").arg(l + 1).toUtf8();
            sqlite3_bind_int64(line, 1, ++lineId);
            sqlite3_bind_int64(line, 2, id);
            sqlite3_bind_text(line, 3, itemCode.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 4, name.constData(), -1, SQLITE_TRANSIENT);
            stepOnce(line);
        }
    }
    sqlite3_finalize(bill);
    sqlite3_finalize(line);
    const QByteArray keys =
        QStringLiteral("insert or replace into xt_tablekey(tablename,maxkey) values"
                       "('ss_sale',%1),('ss_saledetail',%2),('xt_log',0)")
            .arg(billCount)
            .arg(lineId)
            .toUtf8();
    bare.run(keys.constData());
    // The items, the unit and the payment method the bills name exist, as they would after the
    // first saves.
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
    bare.run("insert into aa_chargetype(chargetypeid,name) select 1000,'现金' where not exists"
             "(select 1 from aa_chargetype where name='现金')");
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
            EnvInt("QV_BENCH_ROUNDS", 15));
    };
    const RatioResult first = measurePage(1);
    const RatioResult last = measurePage(lastPage);
    PrintDetail(firstName, first);
    PrintDetail(lastName, last);
    PrintRatio(firstName, first.ratio(), 1.2);
    PrintRatio(lastName, last.ratio(), 1.2);
    if (lastOverFirstName) {
        // The two pages of the project against each other, in the same rounds.
        MemTable table;
        const auto page = [&](int number) {
            return [&table, number] {
                OpenQueryIntoTable(table, 1, "ss_sale", "*", BillOrder, "saleid", number,
                                   BillCondition);
            };
        };
        const RatioResult lastOverFirst =
            MeasureInterleaved(page(lastPage), page(1), EnvInt("QV_BENCH_ROUNDS", 15));
        PrintDetail(lastOverFirstName, lastOverFirst);
        PrintRatio(lastOverFirstName, lastOverFirst.ratio(), 3);
    }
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
        // The bills: fewer rows than the lines, each of many more columns, most of them empty.
        MemTable table;
        const RatioResult r = MeasureInterleaved(
            [&] {
                table.close();
                OpenQueryIntoTable(table, "ss_sale", "*", "1", "", "");
            },
            [&] { BareReadAll(bare.prepare("select * from ss_sale where 1=1 order by 1")); },
            EnvInt("QV_BENCH_ROUNDS", 5));
        PrintDetail("bills-100k-time", r);
        PrintRatio("bills-100k-time", r.ratio(), 1.3);
    }
    {
        MemTable table;
        const RatioResult r = MeasureInterleaved(
            [&] {
                table.close();
                OpenQueryIntoTable(table, "ss_saledetail", "*", "1", "", "");
            },
            [&] { BareReadAll(bare.prepare(select)); }, EnvInt("QV_BENCH_ROUNDS", 5));
        PrintDetail("lines-1m-time", r);
        PrintRatio("lines-1m-time", r.ratio(), 1.3);
    }
    const qint64 before = ResidentBytes();
    MemTable table;
    OpenQueryIntoTable(table, "ss_saledetail", "*", "1", "", "");
    const qint64 used = ResidentBytes() - before;
    std::fprintf(stderr, "  lines-1m: %d rows, %.1f MB in memory, file %.1f MB\n", table.rowCount(),
                 used / 1e6, fileSize / 1e6);
    PrintRatio("lines-1m-memory-over-file", double(used) / double(fileSize), 1.3);
    closeKeptConnections();
}

// Bills numbered as rule 4 numbers them with a serial that runs on over the whole table: 80 a
// day from 2020-01-01, "BX-yyyymmdd-" and the serial in four digits or more. Answers the day of
// the last bill.
QDate fillNumberedBills(const QString &path, int billCount)
{
    BareDb bare(path);
    bare.run("BEGIN IMMEDIATE");
    sqlite3_stmt *bill =
        bare.prepare("insert into ss_sale(saleid,billcode,billdate,billstate) values(?,?,?,0)");
    const QDate first(2020, 1, 1);
    QDate day = first;
    for (int id = 1; id <= billCount; ++id) {
        day = first.addDays((id - 1) / 80);
        const QByteArray code = QStringLiteral("BX-%1-%2")
                                    .arg(day.toString("yyyyMMdd"))
                                    .arg(id, 4, 10, QChar('0'))
                                    .toUtf8();
        const QByteArray date = day.toString("yyyy-MM-dd").toUtf8();
        sqlite3_bind_int64(bill, 1, id);
        sqlite3_bind_text(bill, 2, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 3, date.constData(), -1, SQLITE_TRANSIENT);
        stepOnce(bill);
    }
    sqlite3_finalize(bill);
    bare.run("COMMIT");
    bare.run("ANALYZE");
    return day;
}

// The next number of rule 4 at 200,000 stored bills against the same in an empty data file of
// this run, for each kind of rule (the serial counted per prefix, or over the whole table).
void benchNumbering()
{
    BenchProgramFolder folder;
    const QString full = folder.dir.filePath(DataFileName());
    const QString emptyName = QStringLiteral("numbering-empty.db");
    QFile::copy(full, folder.dir.filePath(emptyName));
    const QDate lastDay = fillNumberedBills(full, 200000);
    SetFixedNow(QDateTime(lastDay, QTime(10, 0)));
    const QString emptyDef = QStringLiteral("bench_numbering_empty");
    AddPooledConnectionDef(QStringLiteral("QSQLITE"), emptyName, QString(), emptyDef);
    double slowest = 0;
    for (const char *notype : {"-1", "0"}) {
        const QString rule =
            QStringLiteral("update xt_billconfig set notype=%1 where billconfigid=4").arg(notype);
        BareDb(full).run(rule.toUtf8().constData());
        BareDb(folder.dir.filePath(emptyName)).run(rule.toUtf8().constData());
        DbConnection stored(DataConnectionDefName);
        DbConnection empty(emptyDef);
        const auto next = [](DbConnection &conn) {
            if (BillNumberGenerator(conn, 4, QString()).isEmpty())
                qFatal("no number");
        };
        const RatioResult r = MeasureInterleaved([&] { next(stored); }, [&] { next(empty); },
                                                 EnvInt("QV_BENCH_ROUNDS", 15));
        const QByteArray what = QByteArray("numbering-200k-over-empty, notype ") + notype;
        PrintDetail(what.constData(), r);
        slowest = qMax(slowest, r.ratio());
    }
    PrintRatio("numbering-200k-over-empty", slowest, 1.5);
    closeKeptConnections();
}

void benchSave(int lineCount, const char *name)
{
    BenchProgramFolder folder;
    OperatorName = QStringLiteral("管理员");
    SetFixedNow(QDateTime()); // both number their bills by today's date
    const QString path = folder.dir.filePath(DataFileName());
    fillBills(path, 10000);
    const ClaimSnapshot form = TypedClaim(EmptyClaimLines(), lineCount);
    const PlainClaim claim = PlainClaimOf(form);
    PlainClaimWriter plain(path, claim);
    qint64 projectId = 0, plainId = 0;
    const RatioResult r =
        MeasureInterleaved([&] { projectId = SaveTypedClaim(form); },
                           [&] { plainId = plain.write(); }, EnvInt("QV_BENCH_ROUNDS", 15));
    CheckSameStoredClaim(path, projectId, plainId);
    PrintDetail(name, r);
    PrintRatio(name, r.ratio(), 1.5);
    closeKeptConnections();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty())
        parts = {"pages", "lines", "numbering", "save"};
    if (parts.contains("pages")) {
        benchPages(10000, "page-first-10k", "page-last-10k", nullptr);
        benchPages(100000, "page-first-100k", "page-last-100k", "page-last-over-first-100k");
    }
    if (parts.contains("lines"))
        benchLines();
    if (parts.contains("numbering"))
        benchNumbering();
    if (parts.contains("save")) {
        benchSave(10, "save-10-lines");
        benchSave(100, "save-100-lines");
        benchSave(500, "save-500-lines");
    }
    return 0;
}
