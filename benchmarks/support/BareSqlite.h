#pragma once
// The bare reference of the ratio benchmarks: a sqlite3 connection and reads of the kind a plain
// C program would make, with nothing of the project between.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

// A bare connection of the kind a plain C program would keep open.
struct BareDb {
    sqlite3 *db = nullptr;
    explicit BareDb(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            qFatal("bare open failed");
        run("PRAGMA journal_mode=WAL");
        run("PRAGMA synchronous=FULL");
        sqlite3_busy_timeout(db, 15000);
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

// Reads every column of every row as a plain C program that keeps the values would, and
// finalizes the statement.
inline qint64 BareReadAll(sqlite3_stmt *st)
{
    qint64 touched = 0;
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                touched += sqlite3_column_int64(st, c);
                break;
            case SQLITE_FLOAT:
                touched += qint64(sqlite3_column_double(st, c));
                break;
            case SQLITE_TEXT:
                touched += sqlite3_column_bytes(st, c) + (sqlite3_column_text(st, c) ? 1 : 0);
                break;
            default:
                break;
            }
        }
    sqlite3_finalize(st);
    return touched;
}
