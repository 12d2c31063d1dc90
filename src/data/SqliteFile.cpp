/*
 * Opens one SQLite file, runs statements on it and closes it with the object. MakeSqliteCompanions
 * decides before the open whether the file may be used at all; a refusal is kept as text and
 * leaves the handle null. Locks held by others are waited out in a busy handler that measures real
 * time, and error() looks for a refusal before it asks SQLite.
 */
#include "data/SqliteFile.h"

#include "data/DataFileCompanions.h"
#include "data/DatabaseErrors.h"

#include <QFile>

#include <sqlite3.h>

#include <chrono>
#include <thread>

SqliteFile::SqliteFile(const QString &path, int flags, int busyMs) : path_(path)
{
    if (const std::optional<UnusableSharedFile> unusable = MakeSqliteCompanions(path)) {
        refusal_ = unusable->text();
        rc_ = SQLITE_CANTOPEN;
        return;
    }
    rc_ = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
    setBusyWait(busyMs);
}

// Closing a null handle does nothing, so a refused file needs no check here.
SqliteFile::~SqliteFile()
{
    sqlite3_close_v2(db_);
}

// SQLite keeps the pointer to this object for its callbacks, so the object must stay at its
// address while the connection is open.
void SqliteFile::setBusyWait(int ms)
{
    busyMs_ = ms;
    if (db_)
        sqlite3_busy_handler(db_, &SqliteFile::retryWhileBusy, this);
}

// SQLite passes attempt 0 at the start of each wait, which restarts the clock. Returning 0 gives
// up, and the call then normally ends with SQLITE_BUSY; with busyMs_ 0 this happens at once.
int SqliteFile::retryWhileBusy(void *self, int attempt)
{
    auto *file = static_cast<SqliteFile *>(self);
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (attempt == 0)
        file->busySinceMs_ = now;
    if (now - file->busySinceMs_ >= file->busyMs_)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

QString SqliteFile::error() const
{
    if (!refusal_.isEmpty())
        return refusal_;
    // The failure is judged by what is at the companions' names now, not only by SQLite's code.
    if (const std::optional<UnusableSharedFile> unusable = MakeSqliteCompanions(path_))
        return unusable->text();
    return db_ ? DatabaseFailureText(db_) : DatabaseFailureText(rc_, {});
}

int SqliteFile::exec(const QString &sql)
{
    return sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

// A failed statement, no row and a NULL all give the same empty text.
QString SqliteFile::text(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return value;
}

std::optional<QStringList> SqliteFile::texts(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return std::nullopt;
    QStringList values;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    // Rows gathered before a failure are dropped, so a partial list is never taken for the whole.
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return values;
}
