#include "grids/DateTreeFilter.h"

namespace
{

// A date node selects the rows whose date column lies in [first day, end day): the texts
// "yyyy-mm-dd" and "yyyy-mm-dd hh:mm:ss" sort as their dates do, so the two bounds are the
// same rows as Access's datediff of the node (the boundaries of days, Sunday weeks, months or
// years crossed from the row's date to today) being 0 or 1, later days of the current week,
// month or year included. Written as a range, the condition is read from the date column's
// index instead of calling datediff on every row. Each bound is today's date() moved by
// SQLite's date modifiers, so the condition stays a fixed text evaluated at query time.
struct DateNode {
    const char *label;    // UTF-8
    const char *firstDay; // modifiers of date() for the first day of the period
    const char *endDay;   // modifiers of date() for the day after the period
};

const DateNode dateNodes[] = {
    {"今日", "", "'+1 day'"},
    {"昨日", "'-1 day'", ""},
    // 'weekday 0' moves forward to the next Sunday unless the day is one: six days back, then
    // forward, is the Sunday that began today's week.
    {"本周", "'-6 days','weekday 0'", "'+1 day','weekday 0'"},
    {"上周", "'-13 days','weekday 0'", "'-6 days','weekday 0'"},
    {"本月", "'start of month'", "'start of month','+1 month'"},
    {"上月", "'start of month','-1 month'", "'start of month'"},
    {"今年", "'start of year'", "'start of year','+1 year'"},
    {"去年", "'start of year','-1 year'", "'start of year'"},
};

const QString voidedLabel = QStringLiteral("已作废");

QString dayExpression(const char *modifiers)
{
    return *modifiers ? QStringLiteral("date(date(),%1)").arg(QLatin1String(modifiers))
                      : QStringLiteral("date()");
}

} // namespace

QStringList DateTreeLabels(bool withVoided)
{
    QStringList labels;
    for (const DateNode &d : dateNodes)
        labels << QString::fromUtf8(d.label);
    if (withVoided)
        labels << voidedLabel;
    return labels;
}

QString DateTreeTerm(const QString &label, const QString &dateColumn)
{
    for (const DateNode &d : dateNodes)
        if (label == QString::fromUtf8(d.label))
            return dateColumn + ">=" + dayExpression(d.firstDay) + " and " + dateColumn + "<" +
                   dayExpression(d.endDay);
    if (label == voidedLabel)
        return QStringLiteral("billstate=2");
    return QStringLiteral("1=1");
}

QString DateTreeCondition(bool hasSelection, int absoluteIndex, const QString &nodeText,
                          const QString &dateColumn, const QString &baseCondition)
{
    if (!hasSelection || absoluteIndex == 0)
        return baseCondition;
    return baseCondition + " and " + DateTreeTerm(nodeText, dateColumn);
}
