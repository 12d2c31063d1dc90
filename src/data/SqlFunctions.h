#pragma once
// The Access functions that the system's SQL uses, registered on every SQLite connection with
// Access's meaning: datediff, format, left, right, mid, len, and date()/now() from the program's
// clock. iif is SQLite's own. This file is the one place of that mapping.

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

void RegisterSqlFunctions(QSqlDatabase &db);

// True when the connection is in autocommit mode (no transaction open).
bool SqliteAutocommit(QSqlDatabase &db);

class MemTable;
// Runs a select on the connection's SQLite handle and copies the result into the table.
// Throws AppException with SQLite's message on failure.
void SqliteSelectInto(QSqlDatabase &db, MemTable &table, const QString &sql,
                      const QVariantList &binds);

// Access's DateDiff: boundaries of the interval crossed from d1 to d2 ("yyyy", "q", "m", "y",
// "d", "w", "ww", "h", "n", "s"); weeks start on Sunday.
qint64 AccessDateDiff(const QString &interval, const QDateTime &d1, const QDateTime &d2);

// Access's Format of a date with a pattern of yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss, s.
QString AccessFormatDate(const QDateTime &value, const QString &pattern);

// A date or date-time text ("yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss", also with "/") as a time.
QDateTime ParseDateTimeText(const QString &text);
