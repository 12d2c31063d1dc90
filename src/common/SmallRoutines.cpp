/*
 * Turns outside text into dates and fills JSON requests. A date text is trimmed, tried as a
 * calendar form, then as a day number, and the result is settled to whole seconds before
 * NormalizeDateText formats it by kind.
 */
#include "common/SmallRoutines.h"

#include "common/AnsiCodePage.h"
#include "common/Clock.h"
#include "common/DateText.h"

#include <QRegularExpression>

#include <cmath>

namespace
{

constexpr qint64 MsecsPerDay = 86400000;
// Day numbers of 0001-01-01 and 9999-12-31.
constexpr double FirstDayNumber = -693593;
constexpr double LastDayNumber = 2958465;

const DateTextForms EveryWrittenForm = DateTextForm::DotSeparators | DateTextForm::ChineseDate |
                                       DateTextForm::TimeAlone | DateTextForm::Milliseconds;

std::optional<QDateTime> ReadDayNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)$)"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    const double value = text.toDouble();
    // The upper bound lets the last day keep its time: 2958465.75 passes, 2958466 does not.
    if (value < FirstDayNumber || value >= LastDayNumber + 1)
        return std::nullopt;
    if (value >= 1)
        return DateFromDayNumber(value);
    // No date: the time of day alone, never rounded up into the next day.
    const double days = std::trunc(value);
    // The fraction counts forward whatever the sign: -1.25 leaves 0.25, or 06:00. The cap holds
    // 0.999999999, which rounds to 86400000, at 23:59:59.999.
    const qint64 msecs = std::llround(std::fabs(value - days) * MsecsPerDay);
    return QDateTime(DayNumberZero(),
                     QTime::fromMSecsSinceStartOfDay(int(std::min(msecs, MsecsPerDay - 1))),
                     Qt::UTC);
}

// Values before 1899-12-31 keep their time of day only; milliseconds are dropped.
QDateTime Settled(QDateTime value)
{
    if (value.date() <= DayNumberZero())
        value.setDate(DayNumberZero());
    const QTime t = value.time();
    value.setTime(QTime(t.hour(), t.minute(), t.second()));
    return value;
}

} // namespace

std::optional<QDateTime> ReadDateTimeText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    auto value = ReadCalendarText(trimmed, EveryWrittenForm);
    if (!value)
        value = ReadDayNumber(trimmed);
    if (!value)
        return std::nullopt;
    return Settled(*value);
}

QString NormalizeDateText(const QString &text, int kind)
{
    // Only a truly empty text stops here; a blank one goes on as unreadable, so kind 2 gives today
    // for it.
    if (text.isEmpty())
        return {};
    const bool dateOnly = kind == 0 || kind == 2 || kind == 3;
    const auto value = ReadDateTimeText(text);
    if (!value)
        return kind == 2 ? Today().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    return value->toString(dateOnly ? QStringLiteral("yyyy-MM-dd")
                                    : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonObject &AddJsonPair(QJsonObject &object, const QString &name, const QByteArray &value)
{
    // Checked first because insert would replace the value already there.
    if (!object.contains(name))
        object.insert(name, AnsiToText(value));
    return object;
}
