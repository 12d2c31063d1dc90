// The texts of the values the report expressions give: numbers and dates in the styles'
// patterns, a value shown as it stands, and dates read from the texts the data files keep.
#include "printing/ReportExpression.h"

#include <QDateTime>

#include <cmath>
#include <optional>

namespace
{

// The number of the digits text[from, from + count), or -1 when any of them is no digit.
int DigitsAt(const QString &text, int from, int count)
{
    int number = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        number = number * 10 + (c - u'0');
    }
    return number;
}

// "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss" in ASCII digits, read without Qt's date parser (which
// is slow): the valid date (and time), an invalid one for a real date that does not exist, or
// nothing for a text of another shape.
std::optional<QDateTime> PlainDateTime(const QString &text)
{
    const bool withTime = text.size() == 19;
    if (text[4] != u'-' || text[7] != u'-' ||
        (withTime && (text[10] != u' ' || text[13] != u':' || text[16] != u':')))
        return std::nullopt;
    const int year = DigitsAt(text, 0, 4), month = DigitsAt(text, 5, 2), day = DigitsAt(text, 8, 2);
    const int hour = withTime ? DigitsAt(text, 11, 2) : 0;
    const int minute = withTime ? DigitsAt(text, 14, 2) : 0;
    const int second = withTime ? DigitsAt(text, 17, 2) : 0;
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return withTime ? QDateTime(date, time) : date.startOfDay();
}

} // namespace

QString FormatFloat(const QString &pattern, double value)
{
    // Prints many times per bill: one pass over the pattern, one over the digits.
    const bool percent = pattern.endsWith(u'%');
    if (percent)
        value *= 100;
    const qsizetype point = pattern.indexOf(u'.');
    int minWhole = 0, minDecimals = 0, optionalDecimals = 0;
    bool grouped = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (point < 0 || i < point) {
            minWhole += c == u'0';
            grouped = grouped || c == u',';
        } else if (i > point) {
            minDecimals += c == u'0';
            optionalDecimals += c == u'#';
        }
    }
    const QString digits = QString::number(std::fabs(value), 'f', minDecimals + optionalDecimals);
    const qsizetype dot = digits.indexOf(u'.');
    QStringView whole = dot < 0 ? QStringView(digits) : QStringView(digits).left(dot);
    QStringView decimals = dot < 0 ? QStringView() : QStringView(digits).mid(dot + 1);
    while (decimals.size() > minDecimals && decimals.endsWith(u'0'))
        decimals.chop(1);
    if (whole == u"0" && minWhole == 0)
        whole = {};
    const qsizetype wholeDigits = std::max<qsizetype>(whole.size(), minWhole);
    const qsizetype padding = wholeDigits - whole.size();
    QString result;
    result.reserve(wholeDigits + wholeDigits / 3 + decimals.size() + 3);
    bool zero = true;
    for (qsizetype i = 0; i < wholeDigits; ++i) {
        if (grouped && i > 0 && (wholeDigits - i) % 3 == 0)
            result += u',';
        const QChar c = i < padding ? QChar(u'0') : whole[i - padding];
        zero = zero && c == u'0';
        result += c;
    }
    if (!decimals.isEmpty()) {
        result += u'.';
        result += decimals;
        for (QChar c : decimals)
            zero = zero && c == u'0';
    }
    if (value < 0 && !zero)
        result.prepend(u'-');
    return percent ? result + u'%' : result;
}

QString FormatDateTimeText(const QString &pattern, const QDateTime &value)
{
    if (!value.isValid())
        return {};
    // In the styles' patterns mm is the month and nn the minutes; Qt writes them MM and mm.
    QString qt;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        int run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == c)
            ++run;
        const QString token = pattern.mid(i, run);
        if (c == u'y')
            qt += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        else if (c == u'm')
            qt += QString(run, u'M');
        else if (c == u'd')
            qt += QString(run, u'd');
        else if (c == u'h')
            qt += QString(run, u'H');
        else if (c == u'n')
            qt += QString(run, u'm');
        else if (c == u's')
            qt += QString(run, u's');
        else if (c.isLetter())
            qt += u'\'' + token + u'\'';
        else
            qt += token;
        i += run;
    }
    return value.toString(qt);
}

QString DisplayText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::fabs(d) < 1e15 && d == std::trunc(d))
            return QString::number(qlonglong(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        return value.toString();
    }
}

QDateTime DateValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().startOfDay();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString text = value.toString().trimmed();
    if (text.size() != 10 && text.size() != 19)
        return {};
    // Dates as the data files keep them are read straight; any other text goes to Qt's parser.
    if (const std::optional<QDateTime> plain = PlainDateTime(text))
        return *plain;
    if (text.size() == 10)
        return QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).startOfDay();
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
