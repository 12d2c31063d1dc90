/*
 * Watches SQLite at work on the calling thread's data connection: one function records statements
 * through a trace hook, the other asks for a plan.
 */
#include "QueryPlans.h"

#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/Connections.h"
#include "data/SqlFunctions.h"

#include <QRegularExpression>

#include <sqlite3.h>

QStringList SelectsRunBy(const std::function<void()> &work)
{
    sqlite3 *handle = nullptr;
    {
        // The block gives the connection back before the work starts, so that the work borrows
        // this same one and its statements reach the hook.
        DbConnection conn(DataConnectionDefName); // the kept connection the work borrows next
        handle = SqliteHandle(conn.db());
    }
    QStringList statements;
    const auto record = [](unsigned, void *list, void *, void *sql) {
        static_cast<QStringList *>(list)->append(QString::fromUtf8(static_cast<const char *>(sql)));
        return 0;
    };
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, record, &statements);
    work();
    // The hook holds a pointer to the local list, so it must be removed before the function
    // returns.
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    // Goes by the first word, so a query that begins with "with" is left out.
    return statements.filter(
        QRegularExpression("^\\s*select", QRegularExpression::CaseInsensitiveOption));
}

QString QueryPlan(const QString &sql)
{
    DbConnection conn(DataConnectionDefName);
    MemTable plan;
    conn.selectInto(plan, "explain query plan " + sql);
    QStringList steps;
    for (int i = 0; i < plan.rowCount(); ++i)
        steps << plan.text(i, "detail");
    return steps.join("; ");
}
