#include "data/DataFileInPlace.h"

#include "common/ErrorLog.h"
#include "common/WholeFile.h"
#include "data/SqliteFile.h"

#include <sqlite3.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace
{

// The longest the file's own checkpoint after the work waits for readers of other copies.
constexpr int SettleWaitMs = 2000;

// What failed and why: another copy's write past the wait, or "<what>：<file>（<reason>）" with
// the reason of a full disk, the system's error of a failed read or write, or SQLite's own text.
QString failureText(SqliteFile &db, int rc, const QString &what, const QString &file)
{
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return DataFileInUseText();
    const int system = db.handle() ? sqlite3_system_errno(db.handle()) : 0;
    QString reason = db.error();
    if (primary == SQLITE_FULL || IsDiskFullError(system))
        reason = FileErrorText(ENOSPC);
    else if (primary == SQLITE_IOERR && system != 0)
        reason = FileErrorText(system);
    return QStringLiteral("%1：%2（%3）").arg(what, file, reason);
}

// Why the file did not open: SQLite's code, or the refusal's before SQLite saw it.
int openFailure(const SqliteFile &db)
{
    return db.handle() ? sqlite3_errcode(db.handle()) : db.openResult();
}

// Opens the live file for the work: every commit flushed to the disk, as the program's own
// connections write.
int openForWork(SqliteFile &db)
{
    if (!db.ok())
        return openFailure(db);
    return db.exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

// Lets the file itself take the new content and gives back the room its WAL file took, unless a
// reader of another copy still reads an older state: the data is whole either way, and a later
// checkpoint finishes what this one could not. One that failed (a disk without room for the file
// to grow) leaves the new content whole in the WAL file, where SQLite reads it, and is logged:
// every later connection's checkpoint, the last one's as it closes, tries again.
void settle(SqliteFile &db, const QString &file, int waitMs)
{
    db.setBusyWait(std::min(waitMs, SettleWaitMs));
    const int rc = sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                             nullptr, nullptr);
    const int primary = rc & 0xff;
    if (rc == SQLITE_OK || primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return;
    ErrorLogWriter(
        QStringLiteral("Db_10001"),
        failureText(db, rc, QStringLiteral("数据已保存在日志文件中，尚未写回数据文件"), file), -1,
        0);
}

int pageSizeOf(SqliteFile &db)
{
    return db.text(QStringLiteral("PRAGMA page_size")).toInt();
}

// Rewrites the copy with pages of the size given. SQLite changes the page size only with a
// rollback journal, so a copy in WAL mode leaves it first. Answers SQLite's result code.
int matchPageSize(SqliteFile &copy, int pageSize)
{
    if (pageSizeOf(copy) == pageSize)
        return SQLITE_OK;
    if (copy.text(QStringLiteral("PRAGMA journal_mode=DELETE")) != QLatin1String("delete"))
        return sqlite3_errcode(copy.handle()) == SQLITE_OK ? SQLITE_ERROR
                                                           : sqlite3_errcode(copy.handle());
    int rc = copy.exec(QStringLiteral("PRAGMA page_size=%1").arg(pageSize));
    if (rc == SQLITE_OK)
        rc = copy.exec(QStringLiteral("VACUUM"));
    if (rc == SQLITE_OK && pageSizeOf(copy) != pageSize)
        rc = SQLITE_ERROR;
    return rc;
}

// Copies every page of the source into the live file in one transaction of the live file's.
int copyPages(SqliteFile &source, SqliteFile &live)
{
    sqlite3_backup *backup = sqlite3_backup_init(live.handle(), "main", source.handle(), "main");
    if (!backup)
        return sqlite3_errcode(live.handle());
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup); // rolls the live file's transaction back unless it is done
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace

QString DataFileInUseText()
{
    return QStringLiteral("数据文件正在使用中，请稍后再试！");
}

QString CompactInPlace(const QString &file, int waitMs)
{
    const QString what = QStringLiteral("无法压缩数据文件");
    SqliteFile db(file, SQLITE_OPEN_READWRITE, waitMs);
    int rc = openForWork(db);
    if (rc == SQLITE_OK)
        rc = db.exec(QStringLiteral("VACUUM"));
    if (rc != SQLITE_OK)
        return failureText(db, rc, what, file);
    settle(db, file, waitMs);
    return {};
}

QString ReplaceContentInPlace(const QString &file, const QString &copy, int waitMs, qint32 mark)
{
    const QString what = QStringLiteral("无法恢复数据文件");
    SqliteFile live(file, SQLITE_OPEN_READWRITE, waitMs);
    int rc = openForWork(live);
    if (rc != SQLITE_OK)
        return failureText(live, rc, what, file);
    SqliteFile source(copy, SQLITE_OPEN_READWRITE);
    rc = source.ok() ? matchPageSize(source, pageSizeOf(live)) : openFailure(source);
    if (rc == SQLITE_OK && mark != 0)
        rc = source.exec(QStringLiteral("PRAGMA user_version=%1").arg(mark));
    if (rc != SQLITE_OK)
        return failureText(source, rc, what, copy);
    rc = copyPages(source, live);
    if (rc != SQLITE_OK)
        return failureText(live, rc, what, file);
    settle(live, file, waitMs);
    return {};
}

std::optional<qint32> ContentMark(const QString &file)
{
    SqliteFile db(file, SQLITE_OPEN_READONLY);
    if (!db.ok())
        return std::nullopt;
    bool read = false;
    const qint32 mark = db.text(QStringLiteral("PRAGMA user_version")).toInt(&read);
    if (!read)
        return std::nullopt;
    return mark;
}

qint32 NewContentMark(const QString &file)
{
    const qint32 now = ContentMark(file).value_or(0);
    qint32 mark = 0;
    while (mark == 0 || mark == now)
        mark = qint32(QRandomGenerator::system()->bounded(1, std::numeric_limits<qint32>::max()));
    return mark;
}
