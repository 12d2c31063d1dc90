#include "data/DatabaseErrors.h"

#include "common/ErrorLog.h"
#include "common/WholeFile.h"
#include "data/DataFileDisk.h"

#include <QFile>
#include <QSqlError>

#include <sqlite3.h>

namespace
{

struct CodeWords {
    int code;
    const char *name;
    const char16_t *text;
};

constexpr CodeWords Words[] = {
    {SQLITE_BUSY, "SQLITE_BUSY", u"数据文件正被其他程序使用，请稍后再试"},
    {SQLITE_LOCKED, "SQLITE_LOCKED", u"数据文件正被其他程序使用，请稍后再试"},
    {SQLITE_READONLY, "SQLITE_READONLY", u"数据文件只读，不能写入"},
    {SQLITE_FULL, "SQLITE_FULL", u"磁盘空间不足"},
    {SQLITE_IOERR, "SQLITE_IOERR", u"读写数据文件时磁盘出错"},
    {SQLITE_CANTOPEN, "SQLITE_CANTOPEN", u"无法打开数据文件"},
    {SQLITE_NOTADB, "SQLITE_NOTADB", u"不是数据文件"},
    {SQLITE_CORRUPT, "SQLITE_CORRUPT", u"数据文件已损坏"},
    {SQLITE_PERM, "SQLITE_PERM", u"没有权限"},
    {SQLITE_NOMEM, "SQLITE_NOMEM", u"内存不足"},
    {SQLITE_INTERRUPT, "SQLITE_INTERRUPT", u"操作被中断"},
};

// What the disk of the connection's main file shows of a failure of the code (extended) on it.
DataFileDiskFault diskFaultOf(int code, sqlite3 *handle)
{
    if (!handle)
        return {};
    const char *file = sqlite3_db_filename(handle, "main");
    return FindDataFileDiskFault(file ? QFile::decodeName(file) : QString(), code,
                                 sqlite3_system_errno(handle));
}

// Whether a failure of the code (extended) on the connection was for want of room: the system's
// error is read for an I/O error alone, since SQLite keeps the last one of any call; the disk
// itself is looked at too.
bool isDiskFull(int code, sqlite3 *handle)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_FULL ||
           (primary == SQLITE_IOERR && handle && IsDiskFullError(sqlite3_system_errno(handle))) ||
           diskFaultOf(code, handle).error == ENOSPC;
}

// The words of a code (primary or extended), nullptr for one said in SQLite's text.
const CodeWords *WordsOf(int code)
{
    for (const CodeWords &words : Words)
        if (words.code == (code & 0xFF))
            return &words;
    return nullptr;
}

} // namespace

QString DatabaseReasonText(int code)
{
    const CodeWords *words = WordsOf(code);
    return words ? QString::fromUtf16(words->text) : QString();
}

QString DatabaseFailureText(int code, const QString &sqliteText)
{
    const QString text =
        sqliteText.isEmpty() ? QString::fromUtf8(sqlite3_errstr(code)) : sqliteText;
    const CodeWords *words = WordsOf(code);
    if (!words)
        return text;
    ErrorLogWriter(QStringLiteral("Db_10000"),
                   QStringLiteral("%1 (%2, %3)").arg(text, QLatin1String(words->name)).arg(code),
                   -1, 0);
    return QString::fromUtf16(words->text);
}

namespace
{

// The words of the code (SQLite's text and code logged), or where the connection's disk shows
// why (a read-only mount, no room) what it shows, naming the file that could not be made or
// grown.
QString failureOnDisk(int code, const QString &sqliteText, sqlite3 *handle)
{
    const QString words = DatabaseFailureText(code, sqliteText);
    const DataFileDiskFault disk = diskFaultOf(code, handle);
    return disk ? disk.text() : words;
}

} // namespace

QString DatabaseFailureText(sqlite3 *handle)
{
    return failureOnDisk(sqlite3_extended_errcode(handle),
                         QString::fromUtf8(sqlite3_errmsg(handle)), handle);
}

QString DatabaseFailureText(const QSqlError &error, sqlite3 *handle)
{
    bool coded = false;
    const int code = error.nativeErrorCode().toInt(&coded);
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return coded ? failureOnDisk(code, text, handle) : text;
}

DatabaseFailure::DatabaseFailure(sqlite3 *handle)
    : AppException(DatabaseFailureText(handle)),
      diskFull_(isDiskFull(sqlite3_extended_errcode(handle), handle)),
      primaryCode_(sqlite3_extended_errcode(handle) & 0xFF)
{
}

DatabaseFailure::DatabaseFailure(const QSqlError &error, sqlite3 *handle)
    : AppException(DatabaseFailureText(error, handle)),
      diskFull_(isDiskFull(error.nativeErrorCode().toInt(), handle)),
      primaryCode_(error.nativeErrorCode().toInt() & 0xFF)
{
}

bool DatabaseFailure::damaged() const
{
    return primaryCode_ == SQLITE_CORRUPT || primaryCode_ == SQLITE_NOTADB;
}

bool DatabaseFailure::busy() const
{
    return primaryCode_ == SQLITE_BUSY || primaryCode_ == SQLITE_LOCKED;
}
