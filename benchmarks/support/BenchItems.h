/*
 * Fills the category and item tables with rows worked out from running numbers alone, so the same
 * count gives the same rows. FillBenchItems writes the category tree first, because its last id
 * then spreads the items over the categories. BenchItemCode lets a caller name a stored item
 * without reading the database.
 */
#pragma once
// The expense items of the benchmarks that search them: itemCount items ("XM000001",
// "费用项目1", mnemonic "FYXM1", remarks "备注0" to "备注999") in 300 categories (30 with nine
// below each), written on a bare connection into the data file of the program folder.

#include "data/Connections.h"
#include "support/BareSqlite.h"

#include <QByteArray>
#include <QString>

constexpr int BenchTopCategories = 30;
constexpr int BenchChildrenPerCategory = 9;

// The item code of item i, as FillBenchItems writes it.
inline QString BenchItemCode(int i)
{
    // Six digits is a minimum width: item 42 gives XM000042, item 1000000 keeps all seven.
    return QStringLiteral("XM%1").arg(i, 6, 10, QChar('0'));
}

// A level code of two digits.
inline QByteArray BenchLevelCode(int n)
{
    return QByteArray::number(n).rightJustified(2, '0');
}

inline void FillBenchItems(int itemCount)
{
    BareDb bare(ConnectionDefFile(DataConnectionDefName));
    // One transaction spans both passes, so the inserts share a single commit instead of flushing
    // one by one, and a qFatal on the way leaves nothing committed.
    bare.run("BEGIN");
    sqlite3_stmt *category = bare.prepare("insert into aa_goodstype(goodstypeid,parentid,name,"
                                          "namecode,tablecode,levelcode) values(?,?,?,?,?,?)");
    auto addCategory = [&](int id, int parent, const QByteArray &name, const QByteArray &code) {
        sqlite3_bind_int(category, 1, id);
        sqlite3_bind_int(category, 2, parent);
        sqlite3_bind_text(category, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(category, 4, "LB", -1, SQLITE_STATIC);
        sqlite3_bind_text(category, 5, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(category, 6, code.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(category) != SQLITE_DONE)
            qFatal("category insert failed: %s", sqlite3_errmsg(bare.db));
        sqlite3_reset(category);
    };
    int id = 0;
    for (int top = 1; top <= BenchTopCategories; ++top) {
        const int parent = ++id;
        addCategory(parent, -1, QStringLiteral("类别%1").arg(top).toUtf8(), BenchLevelCode(top));
        // Here id is the last id used, hence id + 1 for the child. The first top category takes 1
        // and its children 2 to 10, the next top takes 11, and id ends at 300.
        for (int child = 1; child <= BenchChildrenPerCategory; ++child, ++id)
            addCategory(id + 1, parent, QStringLiteral("子类%1").arg(id + 1).toUtf8(),
                        BenchLevelCode(top) + BenchLevelCode(child));
    }
    sqlite3_finalize(category);
    sqlite3_stmt *item = bare.prepare(
        "insert into aa_goods(goodsid,tablecode,name,namecode,goodstypeid,unit_name,price,remark,"
        "useflag,startdate,updatetime,updateop) "
        "values(?,?,?,?,?,?,?,?,0,'2026-01-01','2026-01-01 08:00:00','管理员')");
    for (int i = 1; i <= itemCount; ++i) {
        const QByteArray texts[] = {BenchItemCode(i).toUtf8(),
                                    QStringLiteral("费用项目%1").arg(i).toUtf8(),
                                    QStringLiteral("FYXM%1").arg(i).toUtf8()};
        sqlite3_bind_int(item, 1, i);
        for (int t = 0; t < 3; ++t)
            sqlite3_bind_text(item, t + 2, texts[t].constData(), -1, SQLITE_TRANSIENT);
        // With id at 300, item 1 goes to category 2, item 299 to 300 and item 300 back to 1, so
        // top categories hold items too.
        sqlite3_bind_int(item, 5, 1 + i % id);
        sqlite3_bind_text(item, 6, i % 3 ? "次" : "天", -1, SQLITE_STATIC);
        // Prices run from 0.5 to 499.5 and repeat after 500 items.
        sqlite3_bind_double(item, 7, i % 500 + 0.5);
        const QByteArray remark = QStringLiteral("备注%1").arg(i % 1000).toUtf8();
        sqlite3_bind_text(item, 8, remark.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(item) != SQLITE_DONE)
            qFatal("item insert failed: %s", sqlite3_errmsg(bare.db));
        sqlite3_reset(item);
    }
    sqlite3_finalize(item);
    bare.run("COMMIT");
}
