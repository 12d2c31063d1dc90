#include "admin/DataCompaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"
#include "common/WholeFile.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/DataModule.h"
#include "data/DatabaseGate.h"

namespace
{

// Puts the copy in WAL mode, as the data file was (VACUUM INTO writes a rollback-journal file,
// and the first connections of several threads would then race to switch it), and answers
// whether it passes SQLite's own integrity check. The copy's last connection closes here, so it
// leaves no -wal or -shm file behind.
bool prepareCopy(const QString &path)
{
    sqlite3 *db = nullptr;
    bool whole = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            whole = text && qstrcmp(text, "ok") == 0;
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return whole;
}

// The connection definition that points at a file, so the copy is written by the program's
// own connection (the gate lets its holder use one).
QString definitionOf(const QString &path)
{
    const QString canonical = QFileInfo(path).absoluteFilePath();
    for (const QString &name : ConnectionDefNames())
        if (QFileInfo(ConnectionDefFile(name)).absoluteFilePath() == canonical)
            return name;
    return QString();
}

void writeCompactedCopy(const QString &source, const QString &copy)
{
    const QString def = definitionOf(source);
    if (def.isEmpty())
        throw AppException(QStringLiteral("数据文件未登记：") + source);
    // SQLite would make the copy under the umask; an empty file it writes into keeps 0600.
    if (!CreateEmptyPrivateFile(copy))
        throw AppException(QStringLiteral("无法创建压缩文件：%1（%2）")
                               .arg(copy, LoggedFileErrorText(copy, errno)));
    try {
        DbConnection conn(def);
        conn.exec(QStringLiteral("VACUUM INTO ") + SqlTextLiteral(copy));
    } catch (const AppException &e) {
        throw AppException(QStringLiteral("无法写入压缩文件：%1（%2）").arg(copy, e.message()));
    }
    // The copy's writer keeps no handle on the old file once the swap begins.
    CloseThreadConnections();
}

// Puts the checked copy in the data file's place. A second name of the old file (a work file of
// its own name, noted) stands until the new one has taken its place; the rename replaces the data
// file in one step, so a file system without hard links only loses this extra name, never the
// data file. The copy is renamed over the name as given, so that a data file kept elsewhere
// through a link keeps the link and the real file's mode.
QString swapIn(const QString &path, const QString &file, const QString &copy)
{
    const QString bak = NewWorkFileBeside(file, WorkFileKind::OldName);
    ::link(QFile::encodeName(file).constData(), QFile::encodeName(bak).constData());
    const QString moved = MoveFileOver(copy, path, false, TargetLinks::Follow, FileAccess::Private);
    if (!moved.isEmpty()) {
        RemovePartFile(bak);
        return QStringLiteral("无法替换数据文件：%1（%2）").arg(file, moved);
    }
    const QString folder = QFileInfo(file).absolutePath();
    SyncPath(folder, true);
    // The old file's own journal files, emptied when its connections closed.
    RemoveOwnFile(file + QStringLiteral("-wal"));
    RemoveOwnFile(file + QStringLiteral("-shm"));
    RemovePartFile(bak);
    SyncPath(folder, true);
    return QString();
}

} // namespace

QString CompactSqliteFile(const QString &path, int gateTimeoutMs)
{
    // A data file kept elsewhere through a link is compacted where it lies, and the link stays.
    QString linkFailure;
    const QString file = WriteTargetOf(path, linkFailure);
    if (!linkFailure.isEmpty())
        return linkFailure;

    ExclusiveDatabaseAccess access;
    if (!access.acquire(gateTimeoutMs))
        return QStringLiteral("其他操作正在使用数据，请稍后再试");
    // The copy's name is this run's own: no file of another program's beside the data file is
    // ever written over or removed, and the next start removes what a killed run left.
    const QString copy = NewWorkFileBeside(file, WorkFileKind::CompactedCopy);
    QString failure;
    try {
        writeCompactedCopy(path, copy);
        if (!prepareCopy(copy) || SyncPath(copy, false) != 0)
            failure = QStringLiteral("压缩后的数据文件校验失败：") + copy;
        else
            failure = swapIn(path, file, copy);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    RemovePartFile(copy); // after the swap no file has the name, and its note went with it
    access.release();
    return failure;
}

QString CompactProgramDataFile()
{
    const QString failure = CompactSqliteFile(ConnectionDefFile(DataConnectionDefName));
    if (!failure.isEmpty())
        ErrorLogWriter(QStringLiteral("Compact_10000"), failure, -1, 0);
    return failure;
}

QString CompactDataFile()
{
    const QString failure = CompactProgramDataFile();
    return failure.isEmpty() ? QStringLiteral("压缩成功！")
                             : QStringLiteral("压缩失败！\n") + failure;
}
