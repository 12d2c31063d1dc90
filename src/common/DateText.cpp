/*
 * Turns date texts and Access day numbers into UTC date-times. Each reader matches the whole text
 * against one anchored expression, then hands the captured day and the time from CapturedTime to
 * CalendarValue, which gives nothing unless both exist. ReadCalendarText trims the text, tries the
 * numeric form first and the further forms only when their flags are set. Day numbers and times
 * without a date both count from DayNumberZero, so the two agree.
 */
#include "common/DateText.h"

#include <QRegularExpression>

#include <cmath>

namespace
{

constexpr double MsecsPerDay = 86400000;

// Hours, minutes, seconds and fraction of a second: four groups.
QString TimeGroups()
{
    return QStringLiteral(R"((\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?)");
}

// An optional time after a date, then the end of the text.
QString TimeAfterDate()
{
    return QStringLiteral("(?:[ T]+") + TimeGroups() + QStringLiteral(")?$");
}

// An optional group that took no part in the match captures an empty text, which toInt reads as 0,
// so "8:30" gets zero seconds.
int Group(const QRegularExpressionMatch &m, int n)
{
    return m.captured(n).toInt();
}

// Milliseconds of the captured fraction of a second: "5" is 500, "05" 50.
int Milliseconds(const QString &digits)
{
    return digits.isEmpty() ? 0 : (digits + QStringLiteral("00")).left(3).toInt();
}

// The time whose four groups start at first; midnight when no time was written.
std::optional<QTime> CapturedTime(const QRegularExpressionMatch &m, int first, DateTextForms forms)
{
    if (m.captured(first).isEmpty())
        return QTime(0, 0);
    const QString fraction = m.captured(first + 3);
    // A written fraction refuses the whole text unless the caller asked for it; it is not silently
    // dropped.
    if (!fraction.isEmpty() && !forms.testFlag(DateTextForm::Milliseconds))
        return std::nullopt;
    const QTime time(Group(m, first), Group(m, first + 1), Group(m, first + 2),
                     Milliseconds(fraction));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<QDateTime> CalendarValue(const QDate &date, std::optional<QTime> time)
{
    if (!date.isValid() || !time)
        return std::nullopt;
    return QDateTime(date, *time, Qt::UTC);
}

std::optional<QDateTime> ReadNumericDate(const QString &text, DateTextForms forms)
{
    // The \2 repeats the separator captured first, so "2026-01/02" does not match. The four time
    // groups follow the day and start at 5.
    static const QRegularExpression numeric(
        QStringLiteral(R"(^(\d{4})([-/.])(\d{1,2})\2(\d{1,2}))") + TimeAfterDate());
    const auto m = numeric.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    if (m.captured(2) == QLatin1String(".") && !forms.testFlag(DateTextForm::DotSeparators))
        return std::nullopt;
    return CalendarValue(QDate(Group(m, 1), Group(m, 3), Group(m, 4)), CapturedTime(m, 5, forms));
}

std::optional<QDateTime> ReadChineseDate(const QString &text, DateTextForms forms)
{
    static const QRegularExpression chinese(QStringLiteral(R"(^(\d{4})年(\d{1,2})月(\d{1,2})日?)") +
                                            TimeAfterDate());
    const auto m = chinese.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return CalendarValue(QDate(Group(m, 1), Group(m, 2), Group(m, 3)), CapturedTime(m, 4, forms));
}

std::optional<QDateTime> ReadTimeAlone(const QString &text, DateTextForms forms)
{
    static const QRegularExpression timeOnly(u'^' + TimeGroups() + u'$');
    const auto m = timeOnly.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return CalendarValue(DayNumberZero(), CapturedTime(m, 1, forms));
}

} // namespace

QDate DayNumberZero()
{
    return QDate(1899, 12, 30);
}

std::optional<QDateTime> ReadCalendarText(const QString &text, DateTextForms forms)
{
    const QString trimmed = text.trimmed();
    if (const auto value = ReadNumericDate(trimmed, forms))
        return value;
    if (forms.testFlag(DateTextForm::ChineseDate))
        if (const auto value = ReadChineseDate(trimmed, forms))
            return value;
    if (forms.testFlag(DateTextForm::TimeAlone))
        return ReadTimeAlone(trimmed, forms);
    return std::nullopt;
}

QDateTime DateFromDayNumber(double dayNumber)
{
    const double days = std::trunc(dayNumber);
    // 2.75 is two whole days and 64800000 ms, that is 1900-01-01 18:00. A fraction that rounds up
    // to the full 86400000 ms carries into the next day through addMSecs.
    const qint64 msecs = std::llround(std::fabs(dayNumber - days) * MsecsPerDay);
    return QDateTime(DayNumberZero().addDays(qint64(days)), QTime(0, 0), Qt::UTC).addMSecs(msecs);
}
