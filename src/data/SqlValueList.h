#pragma once
// Reading the value list of an insert (as the change lists write it) back into values, so that
// the insert can be prepared once and run with its values bound; and the rows a save in this
// process inserts with their values bound straight away.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <deque>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One literal of a value list. A text is a view into the list, between its apostrophes.
struct SqlLiteral {
    enum class Kind { Null, Integer, Real, Text };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QStringView text;
    bool doubledQuotes = false; // the text holds '' pairs, each standing for one apostrophe

    // The text with every '' read as one apostrophe.
    QString unquotedText() const;
};

// The literals of a comma-separated list: texts between apostrophes (doubled apostrophes
// inside), whole and decimal numbers with an optional sign and exponent, and NULL. They replace
// what `literals` held (its room is kept for the next list). False when the list holds anything
// else (an expression, a name, a number too large for 64 bits): the caller then runs the list
// as text.
bool ReadSqlValueList(QStringView text, std::vector<SqlLiteral> &literals);

// Binds the literals to the statement's parameters first, first + 1, ...; throws AppException
// with SQLite's message when a value cannot be bound. The texts are bound as UTF-8 held in
// `texts`, which must stay untouched until the statement has run.
void BindSqlLiterals(sqlite3 *handle, sqlite3_stmt *statement,
                     const std::vector<SqlLiteral> &literals, int first, QByteArray &texts);

// A value to bind: a text is UTF-8 that the value does not own (no bytes for an empty text).
struct SqlValue {
    enum class Kind { Null, Integer, Real, Text };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    const char *utf8 = nullptr;
    qsizetype size = 0;
};

// Binds count values to the statement's parameters first, first + 1, ...; throws AppException
// with SQLite's message when a value cannot be bound. The texts must stay until the statement
// has run.
void BindSqlValues(sqlite3 *handle, sqlite3_stmt *statement, const SqlValue *values,
                   qsizetype count, int first);

// The rows a save inserts into one detail table, with their values to bind: the same columns and
// values as the insert groups of a request, without their SQL text. Rows with values in the same
// columns share one column list. The texts lie in the memory table the rows were read from,
// which must outlive them, or in `texts`.
struct BoundRows {
    struct Row {
        qsizetype columnList = 0; // in columnLists
        qsizetype first = 0;      // its values, in values
        qsizetype count = 0;
    };
    QString keyColumn;
    QStringList columnLists;
    std::vector<SqlValue> values;
    std::vector<Row> rows;
    std::deque<QByteArray> texts;
};
