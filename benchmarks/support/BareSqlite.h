#pragma once
// The bare reference of the ratio benchmarks: a sqlite3 connection and reads of the kind a plain
// C program would make, keeping what it reads, with nothing of the project between.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// A bare connection of the kind a plain C program would keep open on one thread: opened as the
// program's connections are, without SQLite's locking of the connection around every call.
constexpr int BareOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;

struct BareDb {
    sqlite3 *db = nullptr;
    explicit BareDb(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, BareOpenFlags, nullptr) != SQLITE_OK)
            qFatal("bare open failed");
        // Before the first statement: a connection that opens while another one recovers the
        // journal's index waits for it as the program's do, rather than failing at once.
        sqlite3_busy_timeout(db, 15000);
        run("PRAGMA journal_mode=WAL");
        run("PRAGMA synchronous=FULL");
    }
    ~BareDb() { sqlite3_close(db); }
    BareDb(const BareDb &) = delete;
    BareDb &operator=(const BareDb &) = delete;
    void run(const char *sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("bare statement failed: %s", sqlite3_errmsg(db));
    }
    sqlite3_stmt *prepare(const QByteArray &sql)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            qFatal("bare prepare failed: %s", sqlite3_errmsg(db));
        return st;
    }
};

// The rows of a statement kept in memory as a plain C program keeps them: each value its type
// byte and its bytes (8 for a number, a length and the bytes of a text), in blocks of a megabyte.
class BareRows
{
  public:
    // Room for `size` more bytes, where they are then written.
    char *room(size_t size)
    {
        if (blocks_.empty() || used_ + size > capacity_) {
            capacity_ = std::max(size, BlockSize);
            blocks_.emplace_back(new char[capacity_]);
            used_ = 0;
        }
        char *at = blocks_.back().get() + used_;
        used_ += size;
        return at;
    }
    template <typename T> void append(T value)
    {
        std::memcpy(room(sizeof value), &value, sizeof value);
    }
    void append(const void *data, size_t size) { std::memcpy(room(size), data, size); }
    qint64 rows = 0;

  private:
    static constexpr size_t BlockSize = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0;
    size_t capacity_ = 0;
};

// The column of a statement's select list by name, on a bare connection to the data file; a
// name the statement does not select ends the benchmark.
inline int BareColumnNamed(const QString &dataFile, const QByteArray &sql, const char *name)
{
    BareDb db(dataFile);
    sqlite3_stmt *st = db.prepare(sql);
    int found = -1;
    for (int c = 0; c < sqlite3_column_count(st) && found < 0; ++c)
        if (qstrcmp(sqlite3_column_name(st, c), name) == 0)
            found = c;
    sqlite3_finalize(st);
    if (found < 0)
        qFatal("the statement selects no column %s", name);
    return found;
}

// Keeps every value of the row the statement stands on.
inline void BareKeepRow(sqlite3_stmt *st, BareRows &kept)
{
    ++kept.rows;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const char type = char(sqlite3_column_type(st, c));
        kept.append(type);
        switch (type) {
        case SQLITE_INTEGER:
            kept.append(sqlite3_column_int64(st, c));
            break;
        case SQLITE_FLOAT:
            kept.append(sqlite3_column_double(st, c));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void *bytes =
                type == SQLITE_TEXT ? sqlite3_column_text(st, c) : sqlite3_column_blob(st, c);
            const int size = sqlite3_column_bytes(st, c);
            kept.append(size);
            kept.append(bytes, size_t(size));
            break;
        }
        default:
            break;
        }
    }
}

// Reads every column of every row and keeps the values, as a plain C program that keeps the rows
// would, and finalizes the statement.
inline BareRows BareReadAll(sqlite3_stmt *st)
{
    BareRows kept;
    while (sqlite3_step(st) == SQLITE_ROW)
        BareKeepRow(st, kept);
    sqlite3_finalize(st);
    return kept;
}
