// A process killed while SQLite writes the log of a data file back into the file (a checkpoint),
// as a kill or a power cut leaves it: the commit whole in the -wal, the file's header already
// naming the new size and the file itself cut off part-way through its growth.
//
//   checkpoint_cut FILE write ROWS    commits ROWS rows of 2000 random bytes into a table
//                                     "filler" of its own, then checkpoints the file
//   checkpoint_cut FILE restore COPY  puts the content of the data file COPY into FILE as the
//                                     restore does (ReplaceContentInPlace), whose checkpoint
//                                     follows its commit
//
// Either way the process kills itself (SIGKILL) just before the checkpoint writes the first page
// that lies past half of the file's growth: every page before it is written, none after. It
// answers 3 when the checkpoint ended uncut (the file did not grow), 1 on any other failure.

#include "data/DataFileInPlace.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <climits>

namespace
{

// ---- A VFS over the system's that watches the writes into one file ----

sqlite3_vfs *systemVfs = nullptr;
std::string watchedPath;              // the file whose writes are watched, every link resolved
sqlite3_int64 killOffset = LLONG_MAX; // the first offset that is not written

struct WatchedFile {
    sqlite3_file base;
    bool watched;
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

WatchedFile *watched(sqlite3_file *file)
{
    return reinterpret_cast<WatchedFile *>(file);
}

// Each call of the file's methods goes to the system's file below, the writes once watched.
template <typename> struct Forward;
template <typename Result, typename... Arguments>
struct Forward<Result (*)(sqlite3_file *, Arguments...)> {
    template <Result (*sqlite3_io_methods::*method)(sqlite3_file *, Arguments...)>
    static Result call(sqlite3_file *file, Arguments... arguments)
    {
        sqlite3_file *real = watched(file)->real();
        return (real->pMethods->*method)(real, arguments...);
    }
};
#define FORWARDED(method)                                                                          \
    Forward<decltype(sqlite3_io_methods::method)>::call<&sqlite3_io_methods::method>

int fileWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    if (watched(f)->watched && offset >= killOffset)
        std::raise(SIGKILL);
    return FORWARDED(xWrite)(f, buffer, amount, offset);
}

const sqlite3_io_methods watchedMethods = {
    3,
    FORWARDED(xClose),
    FORWARDED(xRead),
    fileWrite,
    FORWARDED(xTruncate),
    FORWARDED(xSync),
    FORWARDED(xFileSize),
    FORWARDED(xLock),
    FORWARDED(xUnlock),
    FORWARDED(xCheckReservedLock),
    FORWARDED(xFileControl),
    FORWARDED(xSectorSize),
    FORWARDED(xDeviceCharacteristics),
    FORWARDED(xShmMap),
    FORWARDED(xShmLock),
    FORWARDED(xShmBarrier),
    FORWARDED(xShmUnmap),
    FORWARDED(xFetch),
    FORWARDED(xUnfetch),
};

int vfsOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    WatchedFile *own = watched(file);
    own->base.pMethods = nullptr;
    own->watched = name && (flags & SQLITE_OPEN_MAIN_DB) && watchedPath == name;
    sqlite3_file *real = own->real();
    std::memset(real, 0, size_t(systemVfs->szOsFile));
    const int rc = systemVfs->xOpen(systemVfs, name, real, flags, outFlags);
    if (real->pMethods)
        own->base.pMethods = &watchedMethods;
    return rc;
}

int vfsDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return systemVfs->xDelete(systemVfs, name, syncDir);
}
int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return systemVfs->xAccess(systemVfs, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return systemVfs->xFullPathname(systemVfs, name, size, out);
}

sqlite3_vfs watchingVfs;

void installWatchingVfs(const QString &file)
{
    systemVfs = sqlite3_vfs_find(nullptr);
    watchingVfs = *systemVfs;
    watchingVfs.zName = "watching";
    watchingVfs.szOsFile = int(sizeof(WatchedFile)) + systemVfs->szOsFile;
    watchingVfs.pNext = nullptr;
    watchingVfs.xOpen = vfsOpen;
    watchingVfs.xDelete = vfsDelete;
    watchingVfs.xAccess = vfsAccess;
    watchingVfs.xFullPathname = vfsFullPathname;
    watchingVfs.pAppData = nullptr;
    watchedPath = QFile::encodeName(QFileInfo(file).canonicalFilePath()).toStdString();
    sqlite3_vfs_register(&watchingVfs, 1);
}

// Where the kill falls: half way between the size the file has and the size it grows to.
void killHalfWayTo(const QString &file, sqlite3_int64 grownSize, int pageSize)
{
    const sqlite3_int64 size = QFileInfo(file).size();
    killOffset = (size + (grownSize - size) / 2) / pageSize * pageSize;
}

int fail(sqlite3 *db, const char *what)
{
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
    return 1;
}

sqlite3_int64 pragmaValue(sqlite3 *db, const char *pragma)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_int64 value = -1;
    if (sqlite3_prepare_v2(db, pragma, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
}

int writeThenCheckpoint(const QString &file, int rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        return fail(db, "open");
    sqlite3_busy_timeout(db, 10000);
    const QByteArray write =
        QStringLiteral("PRAGMA wal_autocheckpoint=0; BEGIN IMMEDIATE;"
                       "CREATE TABLE IF NOT EXISTS filler(id INTEGER PRIMARY KEY, data BLOB);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                       "INSERT INTO filler(data) SELECT randomblob(2000) FROM n; COMMIT;")
            .arg(rows)
            .toUtf8();
    if (sqlite3_exec(db, write.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(db, "write");
    const sqlite3_int64 pageSize = pragmaValue(db, "PRAGMA page_size");
    killHalfWayTo(file, pragmaValue(db, "PRAGMA page_count") * pageSize, int(pageSize));
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) !=
        SQLITE_OK)
        return fail(db, "checkpoint");
    return 3;
}

int restoreThenCheckpoint(const QString &file, const QString &copy)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        return fail(db, "open");
    const sqlite3_int64 pageSize = pragmaValue(db, "PRAGMA page_size");
    sqlite3_close(db);
    killHalfWayTo(file, QFileInfo(copy).size(), int(pageSize));
    const QString failure = ReplaceContentInPlace(file, copy);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "restore: %s\n", failure.toUtf8().constData());
        return 1;
    }
    return 3;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: checkpoint_cut FILE write ROWS | FILE restore COPY\n");
        return 2;
    }
    const QString file = QFile::decodeName(argv[1]);
    installWatchingVfs(file);
    if (std::strcmp(argv[2], "write") == 0)
        return writeThenCheckpoint(file, std::atoi(argv[3]));
    if (std::strcmp(argv[2], "restore") == 0)
        return restoreThenCheckpoint(file, QFile::decodeName(argv[3]));
    return 2;
}
