/*
 * Runs one-value queries on the data connection, with rows() built on scalar() and tableExists()
 * built on rows().
 */
#pragma once
// Small helpers over a temporary program folder for the administration tests.

#include "ProgramFolder.h"

#include "common/Globals.h"
#include "data/Connections.h"

#include <QSqlQuery>
#include <QVariant>

namespace admintest
{

inline QVariant scalar(const QString &sql)
{
    DbConnection conn(DataConnectionDefName);
    const auto value = conn.scalar(sql);
    // No value becomes an invalid QVariant, which rows() turns into 0.
    return value ? *value : QVariant();
}

inline int rows(const QString &table, const QString &condition = QStringLiteral("1=1"))
{
    return scalar("select count(*) from " + table + " where " + condition).toInt();
}

inline bool tableExists(const QString &table)
{
    // sqlite_master is SQLite's own schema table; the type test keeps a view or index from
    // counting.
    return rows("sqlite_master", "type='table' and name='" + table + "'") == 1;
}

} // namespace admintest
