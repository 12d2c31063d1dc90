#pragma once
// Additions that a routine makes inside another routine's transaction (automatic items,
// dictionary entries) run under a savepoint: a failure is logged and swallowed and leaves none
// of their rows behind.

#include <QString>

#include <functional>

class DbConnection;

// Runs the work under a savepoint of the given name. An AppException rolls the work back to the
// savepoint and writes one error-log entry with the tag, its message and the numbers -1 and 0;
// the caller goes on. When SQLite itself ended the caller's transaction on the way, there is
// nothing left to go on with: the failure is raised again (after the entry), so the caller's
// save fails instead of writing on outside any transaction.
void RunLoggedUnderSavepoint(DbConnection &conn, const QString &savepointName,
                             const QString &errorTag, const std::function<void()> &work);
