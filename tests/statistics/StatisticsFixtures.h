/*
 * Keeps a small, fixed set of bills and lines, writes it into the data file and sums the same
 * values in memory, so that a query's result can be checked against figures made without SQL. The
 * insert and the sums read the same two static lists, so a changed value reaches both. A line
 * finds its bill by saleid, and the bill supplies the state, the date and the later grouping keys.
 * The sums land in a map ordered by month and key, where a null key stays apart from an empty one.
 */
#pragma once
// A small set of claims with their lines written straight into the data file, and the figures
// the statistics must show, worked out here in plain C++ from the same values.

#include "ProgramFolder.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"

#include <QDate>
#include <QVariant>

#include <map>
#include <optional>

struct FixtureBill {
    int saleid;
    QString billcode, billdate;
    int billstate;
    QString zg, kj, skr, ywy, department, skfs, op, remark;
    QVariant zfdate; // null, or "yyyy-mm-dd hh:mm:ss"
};

struct FixtureLine {
    int saledetailid, saleid;
    QVariant tablecode, name, goodstype; // QVariant(): null
    QVariant qty, amt;
    QString remark;
};

// Today in the fixtures: 2026-12-17.
inline QDate FixtureToday()
{
    return QDate(2026, 12, 17);
}

inline const std::vector<FixtureBill> &FixtureBills()
{
    // Bills 1 and 3 lie on the first and the last day of the range 2026-12-01 to 2026-12-17, so a
    // comparison that leaves out either end changes the figures.
    static const std::vector<FixtureBill> bills = {
        {1,
         "BX001",
         "2026-12-01",
         0,
         "主管甲",
         "会计甲",
         "出纳甲",
         "张三",
         "财务部",
         "现金",
         "管理员",
         "差旅",
         {}},
        {2,
         "BX002",
         "2026-12-05",
         0,
         "主管乙",
         "会计甲",
         "出纳乙",
         "李四",
         "销售部",
         "转账",
         "管理员",
         "招待'客户",
         {}},
        {3,
         "BX003",
         "2026-12-17",
         0,
         "主管甲",
         "会计乙",
         "出纳甲",
         "张三",
         "",
         "现金",
         "录入员",
         "",
         {}},
        // Voided today in the afternoon.
        {4, "BX004", "2026-12-10", 2, "主管乙", "会计乙", "出纳乙", "王五", "销售部", "转账",
         "管理员", "", QVariant(QStringLiteral("2026-12-17 15:30:00"))},
        // Last month.
        {5,
         "BX005",
         "2026-11-28",
         0,
         "主管甲",
         "会计甲",
         "出纳甲",
         "李四",
         "财务部",
         "现金",
         "管理员",
         "",
         {}},
    };
    return bills;
}

inline const std::vector<FixtureLine> &FixtureLines()
{
    static const std::vector<FixtureLine> lines = {
        {1, 1, "A01", "交通费", "差旅", 2.0, 120.5, "出租车"},
        {2, 1, "A02", "住宿费", "差旅", 1.0, 380.0, ""},
        {3, 2, "B01", "餐费", "招待", 3.0, 450.25, "晚餐"},
        {4, 2, "A01", "交通费", "差旅", {}, -20.0, "退票"},
        {5, 3, "C01", "办公用品", {}, 5.0, 75.0, ""},
        {6, 3, "C02", "打印纸", QString(""), 10.0, {}, ""},
        {7, 4, "A01", "交通费", "差旅", 4.0, 200.0, ""},
        {8, 5, "A02", "住宿费", "差旅", 2.0, 760.0, ""},
        // A line whose bill row is missing.
        {9, 99, "D01", "其他", "杂项", 1.0, 9.0, ""},
    };
    return lines;
}

inline void InsertFixtureClaims()
{
    DbConnection conn(DataConnectionDefName);
    Transaction tx(conn);
    // The values are bound in the order of the column list, so the apostrophe in bill 2's remark
    // needs no doubling here.
    for (const auto &b : FixtureBills())
        conn.exec("insert into ss_sale(saleid,billcode,billdate,billstate,zg_name,kj_name,skr_name,"
                  "ywy_name,department_name,skfs_name,op_name,m_remark,zfdate)"
                  "values(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                  {b.saleid, b.billcode, b.billdate, b.billstate, b.zg, b.kj, b.skr, b.ywy,
                   b.department, b.skfs, b.op, b.remark, b.zfdate});
    for (const auto &l : FixtureLines())
        conn.exec(
            "insert into ss_saledetail(saledetailid,saleid,tablecode,name,goodstype_name,"
            "qty,amt,d_remark)values(?,?,?,?,?,?,?,?)",
            {l.saledetailid, l.saleid, l.tablecode, l.name, l.goodstype, l.qty, l.amt, l.remark});
    tx.commit();
}

inline const FixtureBill *FixtureBillOf(const FixtureLine &line)
{
    for (const auto &b : FixtureBills())
        if (b.saleid == line.saleid)
            return &b;
    return nullptr;
}

// The key of a line for a key index of StatisticsKeys (nullopt: null).
inline std::optional<QString> FixtureKeyOf(const FixtureLine &l, int keyIndex)
{
    auto value = [](const QVariant &v) -> std::optional<QString> {
        return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
    };
    // The first three keys come from the line itself, so a line without a bill still has them; the
    // later ones are null for it.
    if (keyIndex == 0)
        return value(l.tablecode);
    if (keyIndex == 1)
        return value(l.name);
    if (keyIndex == 2)
        return value(l.goodstype);
    const FixtureBill *b = FixtureBillOf(l);
    if (!b)
        return std::nullopt;
    switch (keyIndex) {
    case 3:
        return b->zg;
    case 4:
        return b->kj;
    case 5:
        return b->skr;
    case 6:
        return b->ywy;
    case 7:
        return b->department;
    case 8:
        return b->skfs;
    // Index 9 is the month: "2026-12-05" gives "2026-12". Any other index that gets this far lands
    // here too.
    default:
        return b->billdate.left(7);
    }
}

// Lines of bills in state 0 dated in the range (the start condition).
inline bool FixtureLineInStart(const FixtureLine &l, const QDate &from, const QDate &to)
{
    const FixtureBill *b = FixtureBillOf(l);
    if (!b || b->billstate != 0)
        return false;
    const QDate d = QDate::fromString(b->billdate, Qt::ISODate);
    return d >= from && d <= to;
}

struct FixtureTotals {
    double qty = 0, amt = 0;
    int lines = 0;
};

// Totals per key (and month, when byMonth) of the lines the filter takes.
template <class Filter>
std::map<std::pair<QString, std::optional<QString>>, FixtureTotals>
FixtureSummary(int keyIndex, bool byMonth, Filter take)
{
    // nullopt sorts before any text, which is also where the queries put a null key, so a test can
    // walk both results side by side.
    std::map<std::pair<QString, std::optional<QString>>, FixtureTotals> totals;
    for (const auto &l : FixtureLines()) {
        if (!take(l))
            continue;
        const FixtureBill *b = FixtureBillOf(l);
        const QString month = byMonth && b ? b->billdate.left(7) : QString();
        auto &t = totals[{month, FixtureKeyOf(l, keyIndex)}];
        t.qty += l.qty.toDouble();
        t.amt += l.amt.toDouble();
        ++t.lines;
    }
    return totals;
}
