/*
 * Copies a SQLite database that may be in use into a private work file, and judges whether a file
 * can serve as the program's data file. Both report through texts, where an empty one means
 * success. The check runs from cheap to costly: header bytes, SQLite's integrity check, then the
 * required tables, stopping at the first refusal.
 */
#include "backup/DataFileCopy.h"

#include "common/FailureReasons.h"
#include "common/Folders.h"
#include "common/PrivateFiles.h"
#include "common/WholeFile.h"
#include "data/DatabaseErrors.h"
#include "data/SqliteFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <cerrno>

namespace
{

// Copies every page of one database into the other. The target is a work copy: without a
// journal and without flushes to the disk.
QString copyDatabase(const SqliteFile &from, const SqliteFile &to)
{
    if (sqlite3_exec(to.handle(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
        return to.error();
    // SQLite keeps the errors of a backup in the target's connection, so failures are read from
    // there and not from the source.
    sqlite3_backup *backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (!backup)
        return to.error();
    int rc;
    do {
        // -1 asks for all remaining pages in one step. A busy or locked database is tried again
        // after 50 ms, with no limit on the attempts.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Needed after a failed copy too, since it releases the backup object. The step's result stays
    // in rc and decides below.
    sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE)
        return {};
    // A full disk can show as SQLite's own code or only as the system error beneath it; both get
    // the same text.
    if (rc == SQLITE_FULL || IsDiskFullError(sqlite3_system_errno(to.handle())))
        return FileErrorText(ENOSPC);
    return DatabaseFailureText(rc, QString::fromUtf8(sqlite3_errmsg(to.handle())));
}

// The bytes that tell a SQLite database: its header string.
constexpr qsizetype HeaderBytes = 16;

} // namespace

QString CopyDatabaseFile(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isFile())
        return QStringLiteral("数据库文件不存在：") + source;
    RemoveOwnFile(target);
    // SQLite would make the copy under the umask; an empty file it writes into keeps 0600.
    if (!CreateEmptyPrivateFile(target))
        return QStringLiteral("无法创建文件：") + target;
    SqliteFile from(source, SQLITE_OPEN_READWRITE);
    if (!from.ok())
        return from.error();
    QString error;
    {
        // The inner scope ends the target's SqliteFile before a failed copy is removed below.
        SqliteFile to(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        error = to.ok() ? copyDatabase(from, to) : to.error();
    }
    if (!error.isEmpty())
        RemoveOwnFile(target);
    return error;
}

QString DataFileHeadRefusal(const QByteArray &head)
{
    // The explicit length takes in the terminating zero byte, which belongs to the header. A head
    // shorter than 16 bytes, as from an empty file, is refused.
    return head.startsWith(QByteArray("SQLite format 3\0", HeaderBytes))
               ? QString()
               : QStringLiteral("不是有效的数据文件！");
}

QString CheckDataFile(const QString &path)
{
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        return LoggedFileErrorText(path, LastSystemError());
    if (const QString refusal = DataFileHeadRefusal(file.read(HeaderBytes)); !refusal.isEmpty())
        return refusal;
    // Closed before SQLite opens the file, because under POSIX closing a descriptor drops the
    // locks the process holds on that file.
    file.close();
    SqliteFile db(path, SQLITE_OPEN_READWRITE);
    if (!db.ok())
        return db.error();
    const auto integrity = db.texts(QStringLiteral("PRAGMA integrity_check"));
    if (!integrity)
        return QStringLiteral("数据文件已损坏：") + db.error();
    // A sound database answers the single row "ok"; otherwise the rows describe the damage and are
    // joined into the reason. value(0) also copes with an empty list.
    if (integrity->value(0) != QLatin1String("ok"))
        return QStringLiteral("数据文件已损坏：") + integrity->join(QLatin1Char(' '));
    const auto tables =
        db.texts(QStringLiteral("select name from sqlite_master where type='table'"));
    if (!tables)
        return db.error();
    for (const char *required : {"xt_tablekey", "xt_baklog", "aa_staff", "ss_sale"})
        if (!tables->contains(QLatin1String(required), Qt::CaseInsensitive))
            return QStringLiteral("数据文件缺少数据表：") + QLatin1String(required);
    return {};
}
