#pragma once
// What the plain import programs share: the columns of the bare reader's sheet by the names in
// its first row, the cell texts and numbers as the import reads them, the result line of a row
// or claim, and a write transaction on statements prepared once.

#include "support/BareSqlite.h"
#include "support/BareXlsxSheet.h"
#include "support/PlainNumbering.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

// The column whose first-row text is the name; -1 when none is.
inline int PlainColumnOf(const BareSheet &sheet, const char *name)
{
    if (sheet.rowStarts.empty())
        return -1;
    const size_t end =
        sheet.rowStarts.size() > 1 ? size_t(sheet.rowStarts[1]) : sheet.cellTexts.size();
    for (size_t i = 0; i < end; ++i)
        if (sheet.texts[sheet.cellTexts[i]] == name)
            return sheet.cellColumns[i];
    return -1;
}

// The same for a column the import cannot go without.
inline uint16_t PlainRequiredColumn(const BareSheet &sheet, const char *name)
{
    const int column = PlainColumnOf(sheet, name);
    if (column < 0)
        qFatal("plain import: the sheet has no column %s", name);
    return uint16_t(column);
}

// The text without the blanks and control characters at its ends.
inline std::string PlainTrimmed(const std::string &text)
{
    size_t from = 0, to = text.size();
    while (from < to && static_cast<unsigned char>(text[from]) < 33)
        ++from;
    while (to > from && static_cast<unsigned char>(text[to - 1]) < 33)
        --to;
    return text.substr(from, to - from);
}

// The cell's number, when the whole text (blanks aside) is a finite decimal number.
inline bool PlainCellNumber(const std::string &cell, double &value)
{
    const std::string text = PlainTrimmed(cell);
    if (text.empty() || text.find_first_of("xXnN") != std::string::npos) // no hex, inf or nan
        return false;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

// "导入成功！行(n)", or "导入失败！行(n)" and the reason.
inline std::string PlainResultLine(int number, const char *failure = nullptr)
{
    char line[256];
    std::snprintf(line, sizeof line, failure ? "导入失败！行(%d)%s" : "导入成功！行(%d)", number,
                  failure ? failure : "");
    return line;
}

// Today as "yyyy-mm-dd" and now as "yyyy-mm-dd hh:mm:ss".
struct PlainNow {
    char date[16];
    char time[32];
    PlainNow()
    {
        const std::time_t t = std::time(nullptr);
        std::tm local;
        localtime_r(&t, &local);
        std::strftime(date, sizeof date, "%Y-%m-%d", &local);
        std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &local);
    }
};

// BEGIN IMMEDIATE, COMMIT and ROLLBACK, prepared once.
class PlainTransactions
{
  public:
    explicit PlainTransactions(BareDb &bare)
        : begin_(bare.prepare("BEGIN IMMEDIATE")), commit_(bare.prepare("COMMIT")),
          rollback_(bare.prepare("ROLLBACK"))
    {
    }
    ~PlainTransactions()
    {
        for (sqlite3_stmt *st : {begin_, commit_, rollback_})
            sqlite3_finalize(st);
    }
    PlainTransactions(const PlainTransactions &) = delete;
    PlainTransactions &operator=(const PlainTransactions &) = delete;

    void begin() { PlainStepDone(begin_); }
    void commit() { PlainStepDone(commit_); }
    void rollback() { PlainStepDone(rollback_); }

  private:
    sqlite3_stmt *begin_;
    sqlite3_stmt *commit_;
    sqlite3_stmt *rollback_;
};
