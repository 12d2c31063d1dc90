#pragma once
// The bills the bill query benchmarks fill their data files with: BillsPerDay of them a day for the
// last days up to BenchToday, oldest first, the texts of each header made from its id.

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QString>

#include <sqlite3.h>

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
