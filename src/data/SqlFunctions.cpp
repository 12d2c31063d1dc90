/*
 * Lets SQL written for Access run on SQLite. RegisterSqlFunctions adds functions such as datediff,
 * format and mid to a connection, and TranslateAccessSql renames calls of left and right to the
 * qv_ names registered here. The registered functions turn SQLite values into Qt values, leave
 * date and number work to the AccessDateDiff and AccessFormat functions, and hand the result back
 * as an SQLite value. Registration belongs to one connection, so each connection that runs such
 * SQL needs it first.
 */
#include "data/SqlFunctions.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/DateText.h"
#include "common/DecimalText.h"
#include "common/MemTable.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace
{

// The text is fetched before its length: fetching may convert the value to UTF-8, and the byte
// count must be that of the converted text. NULL gives a null string.
QString argText(sqlite3_value *v)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return text ? QString::fromUtf8(text, sqlite3_value_bytes(v)) : QString();
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, as utf8 is gone when this function
    // returns.
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

bool anyNull(int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    return false;
}

using SqlFn = void (*)(sqlite3_context *, int, sqlite3_value **);

// Access's functions give null when any argument is null.
template <SqlFn fn> void nullInNullOut(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv))
        sqlite3_result_null(ctx);
    else
        fn(ctx, argc, argv);
}

// A date text as a calendar value, free of any time zone, so that no local clock change can make
// it invalid.
QDateTime civilDateTime(const QString &text)
{
    // Unreadable text gives an invalid value, which the callers test for.
    return ReadCalendarText(text, DateTextForm::Milliseconds).value_or(QDateTime());
}

// The result is positive when the third argument is the later date. A text that is no date gives
// NULL, not an error, so the query goes on.
void fnDateDiff(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const QDateTime d1 = civilDateTime(argText(argv[1]));
    const QDateTime d2 = civilDateTime(argText(argv[2]));
    if (!d1.isValid() || !d2.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int64(ctx, AccessDateDiff(argText(argv[0]), d1, d2));
}

// The pattern decides how the value is read. '12.5' with '0.00' is taken as a number and gives
// 12.50; a number with a date pattern is taken as a day number; '2024-03-05' with 'yyyy/mm' gives
// 2024/03. Text that is neither number nor date comes back unchanged.
void fnFormat(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const QString pattern = argText(argv[1]);
    const bool numberPattern = IsAccessNumberPattern(pattern);
    const int type = sqlite3_value_type(argv[0]);
    const QString text = argText(argv[0]);
    bool isNumber = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    double number = sqlite3_value_double(argv[0]);
    if (!isNumber && numberPattern)
        number = text.trimmed().toDouble(&isNumber);
    if (isNumber) {
        resultText(ctx, numberPattern ? AccessFormatNumber(number, pattern)
                                      : AccessFormatDate(DateFromDayNumber(number), pattern));
        return;
    }
    const QDateTime dt = civilDateTime(text);
    resultText(ctx, dt.isValid() ? AccessFormatDate(dt, pattern) : text);
}

void fnLeft(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // A negative count becomes 0 and gives an empty text; Qt would answer the whole string for it.
    resultText(ctx, argText(argv[0]).left(qMax(0, sqlite3_value_int(argv[1]))));
}

void fnRight(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    resultText(ctx, argText(argv[0]).right(qMax(0, sqlite3_value_int(argv[1]))));
}

// Positions count from 1, so mid('abcde', 2, 3) gives bcd. Without a third argument the length is
// -1, which Qt takes as "up to the end".
void fnMid(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const QString s = argText(argv[0]);
    const int start = qMax(1, sqlite3_value_int(argv[1]));
    const int length = argc > 2 ? qMax(0, sqlite3_value_int(argv[2])) : -1;
    resultText(ctx, s.mid(start - 1, length));
}

void fnLen(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_result_int(ctx, int(argText(argv[0]).size()));
}

void fnDate(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultText(ctx, Today().toString(QStringLiteral("yyyy-MM-dd")));
}

void fnNow(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultText(ctx, Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// One function to register. The deterministic mark lets SQLite reuse a result for equal arguments,
// so it must stay false for functions that read the clock.
struct FnDef {
    const char *name;
    int args;
    SqlFn fn;
    bool deterministic;
};

// date with no argument and format with two take precedence over SQLite's own date(...) and
// format(...), which keep their other forms.
// qv_trailing_serial(code, bytes): the value of the decimal digits at the end of the code after
// its first `bytes` bytes (a numbering prefix), or NULL when there are none or more than 18.
void fnTrailingSerial(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    const int start = sqlite3_value_int(argv[1]);
    // Walks back from the end while it meets digits, but not into the prefix: 'AB2024007' with 6
    // bytes stops after 2024 and gives 7. A prefix as long as the code or longer leaves no digits
    // and gives NULL.
    int first = size;
    while (text && first > qMax(start, 0) && text[first - 1] >= '0' && text[first - 1] <= '9')
        --first;
    const int digits = size - first;
    // Eighteen digits always fit into 64 bits; nineteen may not.
    if (!text || digits == 0 || digits > 18) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_int64(context, QByteArray::fromRawData(text + first, digits).toLongLong());
}

// SQLite tells functions apart by name and argument count, so mid has two rows. The names qv_left
// and qv_right must match what TranslateAccessSql writes.
const FnDef functions[] = {
    {"datediff", 3, nullInNullOut<fnDateDiff>, true},
    {"format", 2, nullInNullOut<fnFormat>, true},
    {"qv_left", 2, nullInNullOut<fnLeft>, true},
    {"qv_right", 2, nullInNullOut<fnRight>, true},
    {"mid", 2, nullInNullOut<fnMid>, true},
    {"mid", 3, nullInNullOut<fnMid>, true},
    {"len", 1, nullInNullOut<fnLen>, true},
    {"date", 0, fnDate, false},
    {"now", 0, fnNow, false},
    {"qv_trailing_serial", 2, fnTrailingSerial, true},
};

// Division that rounds down, where C++ rounds towards zero: floorDiv(-1, 60) is -1, not 0. Without
// it the units on both sides of zero would fall together.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Seconds on a continuous day count with no time zone, so each day has 86400. Milliseconds are
// dropped.
qint64 secondsOf(const QDateTime &dt)
{
    return dt.date().toJulianDay() * 86400 + dt.time().msecsSinceStartOfDay() / 1000;
}

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == '_' || c == '$';
}

// The end (exclusive) of a quoted part that starts at i with the quote character open.
int skipQuoted(const QString &sql, int i, QChar close)
{
    for (++i; i < sql.size(); ++i) {
        if (sql[i] != close)
            continue;
        // In 'it''s' the doubled quote does not end the part. A bracket has no such doubling: the
        // first ] closes it. A part left open runs to the end of the text.
        if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
            ++i; // a doubled quote stays inside
            continue;
        }
        return i + 1;
    }
    return int(sql.size());
}

// The end (exclusive) of a comment starting at i, or i when none starts there.
int skipComment(const QString &sql, int i)
{
    // The line break is not part of the comment; the caller copies it as an ordinary character.
    if (sql.mid(i, 2) == QLatin1String("--")) {
        const int end = int(sql.indexOf('\n', i));
        return end < 0 ? int(sql.size()) : end;
    }
    if (sql.mid(i, 2) == QLatin1String("/*")) {
        const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
        return end < 0 ? int(sql.size()) : end + 2;
    }
    return i;
}

} // namespace

// Answers null when the driver's handle is not an SQLite one. The type name is checked first
// because the cast below would otherwise read a foreign pointer.
sqlite3 *SqliteHandle(QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

void RegisterSqlFunctions(QSqlDatabase &db)
{
    sqlite3 *handle = SqliteHandle(db);
    if (!handle)
        return;
    for (const auto &f : functions) {
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function(handle, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr);
    }
}

// Turns select left(a,2) from t left join u into select qv_left(a,2) from t left join u. LEFT and
// RIGHT are join keywords in SQLite, so only a word followed by an opening bracket is renamed.
QString TranslateAccessSql(const QString &sql)
{
    // Most statements name neither function: they pass unchanged, without the walk below.
    if (!sql.contains(QLatin1String("left"), Qt::CaseInsensitive) &&
        !sql.contains(QLatin1String("right"), Qt::CaseInsensitive))
        return sql;
    QString out;
    out.reserve(sql.size() + 8);
    int i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        int end = i;
        if (c == '\'' || c == '"' || c == '`')
            end = skipQuoted(sql, i, c);
        else if (c == '[')
            end = skipQuoted(sql, i, ']');
        else
            end = skipComment(sql, i);
        // Quoted parts and comments are copied whole, so the text 'left(' inside a string stays as
        // it is.
        if (end > i) {
            out += QStringView(sql).mid(i, end - i);
            i = end;
            continue;
        }
        if (!isIdentChar(c)) {
            out += c;
            ++i;
            continue;
        }
        // The whole word is taken at once, so a name such as topleft is not matched by its ending.
        end = i;
        while (end < sql.size() && isIdentChar(sql[end]))
            ++end;
        const QString word = sql.mid(i, end - i);
        int next = end;
        while (next < sql.size() && sql[next].isSpace())
            ++next;
        const bool call = next < sql.size() && sql[next] == '(';
        // A name after a dot belongs to a table or schema and is not renamed.
        const bool member = i > 0 && sql[i - 1] == '.';
        const QString lower = word.toLower();
        if (call && !member && (lower == QLatin1String("left") || lower == QLatin1String("right")))
            out += QStringLiteral("qv_") + lower;
        else
            out += word;
        // Goes on behind the word, not at next, so that the spaces before the bracket are copied
        // too.
        i = end;
    }
    return out;
}

bool SqliteAutocommit(QSqlDatabase &db)
{
    sqlite3 *handle = SqliteHandle(db);
    // SQLite answers 0 while a transaction is open. A connection without an SQLite handle counts
    // as having none open.
    return handle ? sqlite3_get_autocommit(handle) != 0 : true;
}

// Most units count the boundaries crossed, not the time passed: from 2023-12-31 to 2024-01-01 is 1
// for yyyy, q and m alike. An unknown interval gives 0.
qint64 AccessDateDiff(const QString &interval, const QDateTime &d1, const QDateTime &d2)
{
    const QString iv = interval.trimmed().toLower();
    const QDate a = d1.date();
    const QDate b = d2.date();
    if (iv == "yyyy")
        return b.year() - a.year();
    // Quarters are numbered through the years: November 2023 is 2023*4+3 = 8095 and February 2024
    // is 8096, a difference of 1.
    if (iv == "q")
        return (b.year() * 4 + (b.month() - 1) / 3) - (a.year() * 4 + (a.month() - 1) / 3);
    if (iv == "m")
        return (b.year() * 12 + b.month()) - (a.year() * 12 + a.month());
    if (iv == "d" || iv == "y")
        return b.toJulianDay() - a.toJulianDay();
    // Full weeks between the dates, unlike ww: 13 days give 1, and 6 days in either direction give
    // 0.
    if (iv == "w")
        return (b.toJulianDay() - a.toJulianDay()) / 7;
    // From a Saturday to the next day this gives 1, although only one day has passed.
    if (iv == "ww") {
        // Sundays crossed: week starts measured from the Sunday on or before each date.
        const qint64 sa = a.toJulianDay() - (a.dayOfWeek() % 7);
        const qint64 sb = b.toJulianDay() - (b.dayOfWeek() % 7);
        return (sb - sa) / 7;
    }
    const qint64 s1 = secondsOf(d1);
    const qint64 s2 = secondsOf(d2);
    // From 10:59 to 11:00 gives 1: each time is cut to its hour before the subtraction. Minutes
    // work the same way.
    if (iv == "h")
        return floorDiv(s2, 3600) - floorDiv(s1, 3600);
    if (iv == "n")
        return floorDiv(s2, 60) - floorDiv(s1, 60);
    if (iv == "s")
        return s2 - s1;
    return 0;
}

// Reads the pattern from left to right; each pass writes one part and moves on by the n characters
// it used. 2024-03-05 14:07 with "yyyy-mm-dd hh:mm" gives 2024-03-05 14:07, the first mm being the
// month and the second the minutes.
QString AccessFormatDate(const QDateTime &value, const QString &pattern)
{
    QString out;
    const QDate d = value.date();
    const QTime t = value.time();
    int i = 0;
    bool afterHour = false; // m right after h means minutes
    auto run = [&](QChar c) {
        int n = 0;
        while (i + n < pattern.size() && pattern[i + n].toLower() == c)
            ++n;
        return n;
    };
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    auto oneOrTwo = [&](int n, int v) { return n >= 2 ? two(v) : QString::number(v); };
    while (i < pattern.size()) {
        const QChar c = pattern[i].toLower();
        int n = 1;
        bool timeOrDate = true;
        if (c == 'y') {
            n = run('y');
            // A single y is the day of the year, two or three give a two-digit year, four or more
            // the full year.
            if (n == 1)
                out += QString::number(d.dayOfYear());
            else
                out += n >= 4 ? QString::number(d.year()) : two(d.year() % 100);
        } else if (c == 'm') {
            n = run('m');
            out += oneOrTwo(n, afterHour ? t.minute() : d.month());
        } else if (c == 'd') {
            n = run('d');
            out += oneOrTwo(n, d.day());
        } else if (c == 'w') {
            n = run('w');
            const int weekday = d.dayOfWeek() % 7; // Sunday 0
            // The weekday of 1 January shifts the count so that weeks begin on Sunday. In 2024 it
            // is a Monday (1), so Sunday 7 January gives (6 + 1) / 7 + 1 = week 2.
            const int jan1 = QDate(d.year(), 1, 1).dayOfWeek() % 7;
            out += QString::number(n >= 2 ? (d.dayOfYear() - 1 + jan1) / 7 + 1 : weekday + 1);
        } else if (c == 'h') {
            n = run('h');
            out += oneOrTwo(n, t.hour());
        } else if (c == 'n') {
            n = run('n');
            out += oneOrTwo(n, t.minute());
        } else if (c == 's') {
            n = run('s');
            out += oneOrTwo(n, t.second());
        } else if (c == 'q') {
            out += QString::number((d.month() - 1) / 3 + 1);
        } else if (c == '\\' && i + 1 < pattern.size()) {
            out += pattern[i + 1];
            n = 2;
            timeOrDate = false;
        } else if (c == '"') {
            const int close = int(pattern.indexOf('"', i + 1));
            const int stop = close < 0 ? int(pattern.size()) : close;
            out += pattern.mid(i + 1, stop - i - 1);
            // Counts both quotes as well as the text. With no closing quote it passes the end of
            // the pattern, which ends the loop.
            n = stop - i + 1;
            timeOrDate = false;
        } else {
            out += pattern[i];
            timeOrDate = false;
        }
        // Separators and quoted text leave the flag alone, so the colon in hh:mm does not turn
        // minutes into a month. The next date or time letter other than h clears it.
        if (timeOrDate)
            afterHour = c == 'h';
        i += n;
    }
    return out;
}

// Needs at least one 0 or # and nothing besides those, point, comma and percent: "#,##0.00"
// passes, "yyyy" and "," do not.
bool IsAccessNumberPattern(const QString &pattern)
{
    if (pattern.isEmpty())
        return false;
    bool placeholder = false;
    for (QChar c : pattern) {
        if (c == '0' || c == '#')
            placeholder = true;
        else if (c != '.' && c != ',' && c != '%')
            return false;
    }
    return placeholder;
}

// A 0 demands a digit and a # allows one. 1234.5 with "#,##0.00" has two required decimals and
// grouping, and gives 1,234.50.
QString AccessFormatNumber(double value, const QString &pattern)
{
    const int point = int(pattern.indexOf('.'));
    const QString intPattern = point < 0 ? pattern : pattern.left(point);
    const QString fracPattern = point < 0 ? QString() : pattern.mid(point + 1);
    const int minIntDigits = int(intPattern.count('0'));
    const int requiredDecimals = int(fracPattern.count('0'));
    const int maxDecimals = requiredDecimals + int(fracPattern.count('#'));
    const bool grouping = intPattern.contains(',');
    const bool percent = pattern.contains('%');
    // Scaled before rounding, so the decimals count for the percentage: 0.256 with "0.0%" gives
    // 25.6%.
    if (percent)
        value *= 100;

    DecimalDigits rounded = RoundToDecimals(value, maxDecimals);
    QString &frac = rounded.fraction;
    // Drops zeros that only a # allowed: 2.5 with "0.##" is rounded to 2.50 and shown as 2.5.
    while (frac.size() > requiredDecimals && frac.endsWith('0'))
        frac.chop(1);
    // Padding comes before grouping, so that filled-in zeros are grouped too. 7 with "000" gives
    // 007.
    QString digits = rounded.integer.rightJustified(minIntDigits, '0');
    if (grouping)
        digits = GroupThousands(digits);
    QString out = digits;
    // The point stays even when no decimals are left: 3 with "0.##" gives "3.".
    if (point >= 0)
        out += '.' + frac;
    // The sign depends on the rounded value: -0.001 with "0.00" gives 0.00, not -0.00.
    if (value < 0 && !rounded.isZero())
        out.prepend('-');
    if (percent)
        out += '%';
    return out;
}
