#pragma once
// The rows a benchmark's two sides stored, read back as text to be compared: the plain
// reference must store what the program stores, or its ratio compares different work.

#include "support/BareSqlite.h"

#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

// Each row of the statement as "<column>:<type>=<value>" pairs, less the columns named in
// `skipped` (those each run takes anew: keys, numbers, times); `bound` goes to its first
// parameter.
inline QStringList StoredRows(BareDb &db, const char *sql,
                              std::initializer_list<const char *> skipped,
                              std::optional<qint64> bound = std::nullopt)
{
    QStringList rows;
    sqlite3_stmt *st = db.prepare(sql);
    if (bound)
        sqlite3_bind_int64(st, 1, *bound);
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList values;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const char *name = sqlite3_column_name(st, c);
            if (std::any_of(skipped.begin(), skipped.end(),
                            [&](const char *s) { return std::strcmp(s, name) == 0; }))
                continue;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
            values << QStringLiteral("%1:%2=%3")
                          .arg(QString::fromUtf8(name))
                          .arg(sqlite3_column_type(st, c))
                          .arg(QString::fromUtf8(text ? text : "(null)"));
        }
        rows << values.join(',');
    }
    sqlite3_finalize(st);
    return rows;
}

// Stops the benchmark where the two sides stored different rows, showing the first difference.
inline void RequireSameRows(const char *what, const QStringList &project, const QStringList &plain)
{
    if (project == plain && !project.isEmpty())
        return;
    qsizetype i = 0;
    while (i < project.size() && i < plain.size() && project[i] == plain[i])
        ++i;
    qFatal("%s: the plain program stores other rows than the program (%lld rows against %lld), "
           "from row %lld:\n%s\n%s",
           what, qint64(project.size()), qint64(plain.size()), qint64(i),
           qPrintable(project.value(i, QStringLiteral("(none)"))),
           qPrintable(plain.value(i, QStringLiteral("(none)"))));
}
