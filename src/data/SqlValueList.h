#pragma once
// Reading the value list of an insert (as the change lists write it) back into values, so that
// the insert can be prepared once and run with its values bound.

#include <QByteArray>
#include <QString>
#include <QStringView>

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
