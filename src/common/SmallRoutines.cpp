#include "common/SmallRoutines.h"

#include "common/AnsiCodePage.h"
#include "common/Clock.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QDate DayZero(1899, 12, 30);
constexpr qint64 MsecsPerDay = 86400000;
// Day numbers of 0001-01-01 and 9999-12-31.
constexpr double FirstDayNumber = -693593;
constexpr double LastDayNumber = 2958465;

int Group(const QRegularExpressionMatch &m, int n) { return m.captured(n).toInt(); }

// Milliseconds from the captured "zzz": "5" is 500, "05" 50.
int Milliseconds(const QString &digits)
{
    return digits.isEmpty() ? 0 : (digits + QStringLiteral("00")).left(3).toInt();
}

std::optional<QTime> TimeOf(const QRegularExpressionMatch &m, int first)
{
    if (m.captured(first).isEmpty())
        return QTime(0, 0);
    const QTime time(Group(m, first), Group(m, first + 1), Group(m, first + 2),
                     Milliseconds(m.captured(first + 3)));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<QDateTime> DateWithTime(int year, int month, int day,
                                      const QRegularExpressionMatch &m, int firstTimeGroup)
{
    const QDate date(year, month, day);
    const auto time = TimeOf(m, firstTimeGroup);
    if (!date.isValid() || !time)
        return std::nullopt;
    return QDateTime(date, *time, Qt::UTC);
}

const QString TimePattern =
    QStringLiteral(R"((?:[ T]+(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?)?)");

std::optional<QDateTime> ReadDateText(const QString &text)
{
    static const QRegularExpression numeric(
        QStringLiteral(R"(^(\d{4})([-/.])(\d{1,2})\2(\d{1,2}))") + TimePattern + u'$');
    static const QRegularExpression chinese(
        QStringLiteral(R"(^(\d{4})年(\d{1,2})月(\d{1,2})日?)") + TimePattern + u'$');
    if (const auto m = numeric.match(text); m.hasMatch())
        return DateWithTime(Group(m, 1), Group(m, 3), Group(m, 4), m, 5);
    if (const auto m = chinese.match(text); m.hasMatch())
        return DateWithTime(Group(m, 1), Group(m, 2), Group(m, 3), m, 4);
    return std::nullopt;
}

std::optional<QDateTime> ReadTimeText(const QString &text)
{
    static const QRegularExpression timeOnly(
        QStringLiteral(R"(^(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?$)"));
    const auto m = timeOnly.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto time = TimeOf(m, 1);
    if (!time)
        return std::nullopt;
    return QDateTime(DayZero, *time, Qt::UTC);
}

std::optional<QDateTime> ReadDayNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)$)"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    const double value = text.toDouble();
    if (value < FirstDayNumber || value >= LastDayNumber + 1)
        return std::nullopt;
    const double days = std::trunc(value);
    const qint64 msecs = std::llround(std::fabs(value - days) * MsecsPerDay);
    if (value < 1) // no date: the time of day alone
        return QDateTime(DayZero,
                         QTime::fromMSecsSinceStartOfDay(int(std::min(msecs, MsecsPerDay - 1))),
                         Qt::UTC);
    return QDateTime(DayZero.addDays(qint64(days)), QTime(0, 0), Qt::UTC).addMSecs(msecs);
}

// Values before 1899-12-31 keep their time of day only; milliseconds are dropped.
QDateTime Settled(QDateTime value)
{
    if (value.date() < DayZero.addDays(1))
        value.setDate(DayZero);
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
    for (auto reader : {ReadDateText, ReadTimeText, ReadDayNumber})
        if (const auto value = reader(trimmed))
            return Settled(*value);
    return std::nullopt;
}

QString NormalizeDateText(const QString &text, int kind)
{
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
    if (!object.contains(name))
        object.insert(name, AnsiToText(value));
    return object;
}
