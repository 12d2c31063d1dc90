/*
 * Contains a failed side task within a savepoint, so that the surrounding work can continue.
 */
#include "data/GuardedAddition.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "data/Connections.h"

#include <optional>

void RunLoggedUnderSavepoint(DbConnection &conn, const QString &savepointName,
                             const QString &errorTag, const std::function<void()> &work)
{
    // Read before the savepoint is opened, because only a transaction that existed beforehand can
    // be lost to the caller. Exceptions of other types pass through without an entry.
    const bool callerTransaction = conn.transactionStillOpen();
    std::optional<QString> failure;
    try {
        Savepoint savepoint(conn, savepointName);
        work();
        savepoint.release();
    } catch (const AppException &e) {
        failure = e.message(); // the savepoint has rolled back on the way out
    }
    if (!failure)
        return;
    ErrorLogWriter(errorTag, *failure, -1, 0);
    if (callerTransaction && !conn.transactionStillOpen())
        throw AppException(*failure);
}
