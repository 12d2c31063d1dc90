#pragma once
// Reading the program's date texts ("yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" and the forms around
// them that each reader accepts) and Access's day numbers. Values come back as calendar values:
// the written date and time of day as a UTC QDateTime, so that no local clock change (a gap of
// summer time) can make a written date invalid.

#include <QDateTime>
#include <QFlags>
#include <QString>

#include <optional>

// Day numbers count from this date; a time of day written alone is dated on it.
QDate DayNumberZero();

// The written forms a reader accepts besides the ones every reader takes.
enum class DateTextForm {
    DotSeparators = 0x1, // "yyyy.m.d"
    ChineseDate = 0x2,   // "yyyy年m月d日" (the "日" may be left out)
    TimeAlone = 0x4,     // "h:m[:s]" without a date, dated on DayNumberZero()
    Milliseconds = 0x8,  // ".z", ".zz" or ".zzz" after the seconds: 1 to 3 digits of a second
};
Q_DECLARE_FLAGS(DateTextForms, DateTextForm)
Q_DECLARE_OPERATORS_FOR_FLAGS(DateTextForms)

// Reads "yyyy-m-d" or "yyyy/m/d" (one separator throughout; one or two digits of month and
// day), optionally followed by blanks or "T" and a time "h:m" or "h:m:s" (one or two digits
// each), and the further forms asked for. Blanks around the text do not count. Gives nothing for
// any other text and for a date or time that does not exist ("2026-02-30", "25:00").
std::optional<QDateTime> ReadCalendarText(const QString &text, DateTextForms forms = {});

// An Access day number as a calendar value: the whole days counted from DayNumberZero(), the
// fraction the time of day, counted forward from midnight also for a negative number (-1.25 is
// 1899-12-29 06:00). The time is rounded to the millisecond.
QDateTime DateFromDayNumber(double dayNumber);
