/*
 * Gives a test a program folder, a fixed operator and a fixed clock, and lets it write and read
 * table rows directly through SQL. The seeding helpers insert a row through exec and then lift the
 * table's key counter; scalar and count read results back. Each call constructs its own
 * DbConnection on the data connection, so a test passes no connection between its steps.
 */
#pragma once
// A program folder with helpers to seed and read the master-data tables.

#include "ProgramFolder.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"

#include <QDateTime>

class MasterDataTest : public ::testing::Test
{
  protected:
    // The operator values are globals and TearDown resets only the clock, so a test that changes
    // the rights relies on the next SetUp to restore them.
    void SetUp() override
    {
        OperatorName = QStringLiteral("管理员");
        OperatorRightsKind = QStringLiteral("管理员权限");
        OperatorRights.clear();
        OperatorStaffId = 1;
        SetFixedNow(QDateTime(QDate(2024, 5, 6), QTime(10, 20, 30)));
    }
    void TearDown() override { SetFixedNow({}); }

    // Seeded rows also raise the table's key counter, as the program's own inserts do.
    void addCategory(int id, int parent, const QString &name, const QString &levelCode,
                     const QString &code = {})
    {
        exec("insert into aa_goodstype(goodstypeid,parentid,name,levelcode,tablecode) "
             "values(?,?,?,?,?)",
             {id, parent, name, levelCode, code.isEmpty() ? levelCode : code});
        raiseKey("aa_goodstype", id);
    }
    void addItem(int id, const QString &code, const QString &name, int category = 0,
                 int useflag = 0, const QString &unit = {})
    {
        exec("insert into aa_goods(goodsid,tablecode,name,goodstypeid,useflag,unit_name,price) "
             "values(?,?,?,?,?,?,1)",
             {id, code, name, category, useflag, unit});
        raiseKey("aa_goods", id);
    }
    void raiseKey(const QString &table, int key)
    {
        // The row has to exist first, or the update would match nothing. With max the counter
        // never falls: seeding key 9 and then key 2 leaves it at 9.
        exec("insert or ignore into xt_tablekey(tablename,maxkey) values(?,0)", {table});
        exec("update xt_tablekey set maxkey=max(maxkey,?) where tablename=?", {key, table});
    }
    void exec(const QString &sql, const QVariantList &binds = {})
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec(sql, binds);
    }
    QVariant scalar(const QString &sql, const QVariantList &binds = {})
    {
        DbConnection conn(DataConnectionDefName);
        // A query without a value gives an invalid QVariant, which count then turns into 0.
        return conn.scalar(sql, binds).value_or(QVariant());
    }
    int count(const QString &sql) { return scalar(sql).toInt(); }

    ProgramFolder folder;
};
