#include "admin/DataCompaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>

#include "common/AppException.h"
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
        throw AppException(QStringLiteral("无法创建压缩文件：") + copy);
    {
        DbConnection conn(def);
        conn.exec(QStringLiteral("VACUUM INTO ") + SqlTextLiteral(copy));
    }
    // The copy's writer keeps no handle on the old file once the swap begins.
    CloseThreadConnections();
}

QString swapIn(const QString &path, const QString &copy, const QString &bak)
{
    const QByteArray target = QFile::encodeName(path);
    // A second name for the old file stands until the new one has taken its place. The rename
    // below replaces the data file in one step, so a file system without hard links only loses
    // this extra name, never the data file.
    QFile::remove(bak);
    ::link(target.constData(), QFile::encodeName(bak).constData());
    if (::rename(QFile::encodeName(copy).constData(), target.constData()) != 0) {
        QFile::remove(bak);
        return QStringLiteral("无法替换数据文件");
    }
    const QString folder = QFileInfo(path).absolutePath();
    SyncPath(folder, true);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    QFile::remove(bak);
    SyncPath(folder, true);
    return QString();
}

QString workCopyBeside(const QString &path)
{
    return QFileInfo(path).absolutePath() + QStringLiteral("/temp.db");
}

QString oldNameBeside(const QString &path)
{
    return QFileInfo(path).absolutePath() + QStringLiteral("/bak");
}

} // namespace

QString CompactSqliteFile(const QString &path, int gateTimeoutMs)
{
    // A data file kept elsewhere through a link is compacted where it lies, and the link stays.
    QString linkFailure;
    const QString file = WriteTargetOf(path, linkFailure);
    if (!linkFailure.isEmpty())
        return linkFailure;
    const QString copy = workCopyBeside(file);
    const QString bak = oldNameBeside(file);
    RemoveSqliteFile(copy);
    QFile::remove(bak);

    ExclusiveDatabaseAccess access;
    if (!access.acquire(gateTimeoutMs))
        return QStringLiteral("其他操作正在使用数据，请稍后再试");
    QString failure;
    try {
        writeCompactedCopy(path, copy);
        if (!prepareCopy(copy) || SyncPath(copy, false) != 0)
            failure = QStringLiteral("压缩后的数据文件校验失败");
        else
            failure = swapIn(file, copy, bak);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        RemoveSqliteFile(copy);
    access.release();
    return failure;
}

void RemoveCompactionLeftovers(const QString &dataPath)
{
    QString linkFailure;
    const QString dataFile = WriteTargetOf(dataPath, linkFailure);
    if (!linkFailure.isEmpty())
        return;
    RemoveSqliteFile(workCopyBeside(dataFile));
    // Without the data file the old one's second name may be all that is left: it stays.
    const QFileInfo bak(oldNameBeside(dataFile));
    if (QFileInfo(dataFile).isFile() && bak.isFile() && !bak.isSymLink())
        QFile::remove(bak.absoluteFilePath());
}

QString CompactDataFile()
{
    const QString failure = CompactSqliteFile(ConnectionDefFile(DataConnectionDefName));
    return failure.isEmpty() ? QStringLiteral("压缩成功！") : QStringLiteral("压缩失败！");
}
