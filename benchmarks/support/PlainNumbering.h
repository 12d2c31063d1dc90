#pragma once
// The numbering of a bill or item code as a plain C program runs it, as the program's numbering
// does: the rule's row of xt_billconfig, today's prefix, and one above the greatest serial
// stored under that prefix, read through the serial index of the code column (the widest digit
// tail first, narrower ones only while one of them could still be greater, and the greatest
// serial of the codes whose head runs on from the prefix). Statements prepared once.

#include "support/BareSqlite.h"

#include <QByteArray>
#include <QtGlobal>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Runs a statement one step; answers whether it stands on a row.
inline bool PlainStepRow(sqlite3_stmt *st)
{
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        qFatal("plain program: %s", sqlite3_errmsg(sqlite3_db_handle(st)));
    return rc == SQLITE_ROW;
}

// Runs a statement that returns no rows and makes it ready for the next values.
inline void PlainStepDone(sqlite3_stmt *st)
{
    if (PlainStepRow(st))
        qFatal("plain program: a row where none was expected");
    sqlite3_reset(st);
}

inline void PlainBindText(sqlite3_stmt *st, int index, const QByteArray &text)
{
    sqlite3_bind_text(st, index, text.constData(), int(text.size()), SQLITE_STATIC);
}

class PlainNumbering
{
  public:
    // The codes of `column` in `table`, whose serial index is ix_<table>_codehead.
    PlainNumbering(BareDb &bare, const QByteArray &table, const QByteArray &column)
        : table_(table), column_(column)
    {
        rule_ = bare.prepare("select billmark,codetype,separator,startno,tablename,dateseparator,"
                             "notype,departmentlimit from xt_billconfig where billconfigid=?");
        serials_ = bare.prepare("select (" + widestTail() + "),(" + beyondPrefix() + ")");
        narrower_ = bare.prepare(widestTail());
    }
    ~PlainNumbering()
    {
        for (sqlite3_stmt *st : {rule_, serials_, narrower_})
            sqlite3_finalize(st);
    }
    PlainNumbering(const PlainNumbering &) = delete;
    PlainNumbering &operator=(const PlainNumbering &) = delete;

    // The next code of the rule: today's prefix and one above the greatest serial stored under
    // it, in at least as many digits as the rule's start number has.
    void nextCode(int rule, char *code, size_t size)
    {
        sqlite3_bind_int(rule_, 1, rule);
        if (!PlainStepRow(rule_))
            qFatal("plain program: no numbering rule %d", rule);
        char prefix[64];
        prefixOf(prefix, sizeof prefix);
        const int digits = sqlite3_column_bytes(rule_, 3);
        sqlite3_reset(rule_);
        std::snprintf(code, size, "%s%0*lld", prefix, digits, greatestSerial(prefix) + 1);
    }

  private:
    // The mark, then today's date where the rule's layout has one (year, month and day only),
    // each followed by the separator.
    void prefixOf(char *prefix, size_t size) const
    {
        const char *mark = text(0);
        const char *layout = text(1);
        const char *separator = text(2);
        if (std::strcmp(layout, "年月日") != 0) {
            if (std::strstr(layout, "年") || std::strstr(layout, "月"))
                qFatal("plain program: no date layout %s", layout);
            std::snprintf(prefix, size, "%s%s", mark, separator);
            return;
        }
        const char *between = sqlite3_column_int(rule_, 5) != 0 ? separator : "";
        const std::time_t now = std::time(nullptr);
        std::tm day;
        localtime_r(&now, &day);
        std::snprintf(prefix, size, "%s%s%04d%s%02d%s%02d%s", mark, separator, day.tm_year + 1900,
                      between, day.tm_mon + 1, between, day.tm_mday, separator);
    }
    const char *text(int column) const
    {
        const unsigned char *t = sqlite3_column_text(rule_, column);
        return t ? reinterpret_cast<const char *>(t) : "";
    }

    // The serial index's expressions over the code column, as the numbering writes them.
    QByteArray tail() const
    {
        return "substr(" + column_ + ",length(rtrim(" + column_ + ",'0123456789'))+1)";
    }
    QByteArray tailLength() const
    {
        return "length(" + column_ + ")-length(rtrim(" + column_ + ",'0123456789'))";
    }
    QByteArray head() const { return "rtrim(" + column_ + ",'0123456789')"; }
    QByteArray byHead() const { return table_ + " indexed by ix_" + table_ + "_codehead"; }
    // The widest digit tail of the codes of a head, longer than one count and shorter than
    // another.
    QByteArray widestTail() const
    {
        return "select " + tail() + " from " + byHead() + " where " + head() +
               " collate nocase=? and " + tailLength() + ">? and " + tailLength() + "<? order by " +
               tailLength() + " desc," + tail() + " desc limit 1";
    }
    // The greatest serial of the codes whose head runs on from the prefix.
    QByteArray beyondPrefix() const
    {
        return "select max(cast(" + tail() + " as integer)) from " + byHead() + " where " + head() +
               " collate nocase>? and " + head() + " collate nocase<? and " + tailLength() +
               " between 1 and ? and cast(" + tail() + " as integer)<?";
    }

    // The widest tail first; narrower ones only while one of them could still be greater.
    qint64 greatestSerial(const char *prefix)
    {
        char end[72];
        std::snprintf(end, sizeof end, "%s\xf4\x8f\xbf\xbf", prefix); // U+10FFFF after it
        sqlite3_bind_text(serials_, 1, prefix, -1, SQLITE_STATIC);
        sqlite3_bind_int(serials_, 2, 0);
        sqlite3_bind_int(serials_, 3, MaxDigits + 1);
        sqlite3_bind_text(serials_, 4, prefix, -1, SQLITE_STATIC);
        sqlite3_bind_text(serials_, 5, end, -1, SQLITE_STATIC);
        sqlite3_bind_int(serials_, 6, MaxDigits);
        sqlite3_bind_int64(serials_, 7, Ceiling);
        PlainStepRow(serials_);
        const qint64 beyond = sqlite3_column_int64(serials_, 1);
        char tail[32] = "";
        if (const unsigned char *t = sqlite3_column_text(serials_, 0))
            std::snprintf(tail, sizeof tail, "%s", t);
        sqlite3_reset(serials_);
        qint64 best = 0;
        while (tail[0] != '\0') {
            const int width = int(std::strlen(tail));
            if (largestOf(width) <= best)
                break;
            best = qMax(best, std::atoll(tail));
            if (width <= 1 || largestOf(width - 1) <= best)
                break;
            sqlite3_bind_text(narrower_, 1, prefix, -1, SQLITE_STATIC);
            sqlite3_bind_int(narrower_, 2, 0);
            sqlite3_bind_int(narrower_, 3, width);
            tail[0] = '\0';
            if (PlainStepRow(narrower_))
                std::snprintf(tail, sizeof tail, "%s", sqlite3_column_text(narrower_, 0));
            sqlite3_reset(narrower_);
        }
        return qMax(best, beyond);
    }
    static constexpr int MaxDigits = 18;
    static constexpr qint64 Ceiling = 999'999'999'999'999'999;
    static qint64 largestOf(int digits)
    {
        qint64 value = 0;
        for (int i = 0; i < digits; ++i)
            value = value * 10 + 9;
        return value;
    }

    QByteArray table_;
    QByteArray column_;
    sqlite3_stmt *rule_ = nullptr;
    sqlite3_stmt *serials_ = nullptr;
    sqlite3_stmt *narrower_ = nullptr;
};
