#pragma once
// The bills the bill query and backup benchmarks fill their data files with: BillsPerDay of them a
// day for the last days up to BenchToday, oldest first, the texts of each header made from its id.

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QString>

#include <sqlite3.h>

#include "support/BareSqlite.h"

// A Wednesday, so that the week holds days before and after it.
inline const QDate BenchToday(2026, 6, 17);
constexpr int BillsPerDay = 40;

// The day of bill `id` of `billCount`, the last BillsPerDay of them today.
inline QDate BenchBillDate(int id, int billCount)
{
    const int days = (billCount + BillsPerDay - 1) / BillsPerDay;
    return BenchToday.addDays((id - 1) / BillsPerDay - days + 1);
}

// Binds bill `id`'s key and texts to the first six parameters of an insert into ss_sale: saleid,
// billcode, billdate, the claimant, the department and the remark.
inline void BindBenchBillHeader(sqlite3_stmt *bill, int id, int billCount)
{
    const QDate date = BenchBillDate(id, billCount);
    const QByteArray code = QStringLiteral("BX-%1-%2")
                                .arg(date.toString("yyyyMMdd"))
                                .arg(id, 7, 10, QChar('0'))
                                .toUtf8();
    const QByteArray day = date.toString("yyyy-MM-dd").toUtf8();
    const QByteArray claimant = QStringLiteral("员工%1").arg(id % 50).toUtf8();
    const QByteArray department = QStringLiteral("部门%1").arg(id % 8).toUtf8();
    const QByteArray remark = QStringLiteral("出差报销%1").arg(id % 100).toUtf8();
    sqlite3_bind_int(bill, 1, id);
    sqlite3_bind_text(bill, 2, code.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(bill, 3, day.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(bill, 4, claimant.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(bill, 5, department.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(bill, 6, remark.constData(), -1, SQLITE_TRANSIENT);
}

// Fills the data file with billCount bills (BindBenchBillHeader's headers), the newest `withLines`
// of them with linesPerBill lines each, and sets the keys of both tables.
inline void FillBenchBills(const QString &path, int billCount, int withLines, int linesPerBill)
{
    BareDb bare(path);
    bare.run("BEGIN");
    sqlite3_stmt *bill = bare.prepare(
        "insert into ss_sale(saleid,billcode,billdate,op_name,zg_name,ywy_name,department_name,"
        "skfs_name,m_remark,totalqty,totalamt,billstate) "
        "values(?,?,?,'管理员','主管',?,?,'现金',?,5,62.5,0)");
    sqlite3_stmt *line = bare.prepare(
        "insert into ss_saledetail(saledetailid,saleid,tablecode,name,unit_name,qty,price,amt) "
        "values(?,?,?,?,'次',1,12.5,12.5)");
    int lineId = 0;
    for (int id = 1; id <= billCount; ++id) {
        BindBenchBillHeader(bill, id, billCount);
        if (sqlite3_step(bill) != SQLITE_DONE)
            qFatal("bill insert failed: %s", sqlite3_errmsg(bare.db));
        sqlite3_reset(bill);
        for (int l = 0; l < linesPerBill && id > billCount - withLines; ++l) {
            const QByteArray item = QStringLiteral("XM%1").arg(l, 4, 10, QChar('0')).toUtf8();
            const QByteArray name = QStringLiteral("费用项目%1").arg(l).toUtf8();
            sqlite3_bind_int(line, 1, ++lineId);
            sqlite3_bind_int(line, 2, id);
            sqlite3_bind_text(line, 3, item.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 4, name.constData(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(line) != SQLITE_DONE)
                qFatal("line insert failed: %s", sqlite3_errmsg(bare.db));
            sqlite3_reset(line);
        }
    }
    sqlite3_finalize(bill);
    sqlite3_finalize(line);
    bare.run(QStringLiteral("insert or replace into xt_tablekey(tablename,maxkey) values"
                            "('ss_sale',%1),('ss_saledetail',%2),('xt_log',0)")
                 .arg(billCount)
                 .arg(lineId)
                 .toUtf8()
                 .constData());
    bare.run("COMMIT");
    bare.run("PRAGMA wal_checkpoint(TRUNCATE)");
}
