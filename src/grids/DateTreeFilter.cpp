#include "grids/DateTreeFilter.h"

namespace {

struct DateLabel {
    const char *label; // UTF-8
    const char *interval;
    int distance;
};

const DateLabel dateLabels[] = {
    {"今日", "d", 0},  {"昨日", "d", 1},  {"本周", "ww", 0},   {"上周", "ww", 1},
    {"本月", "m", 0},  {"上月", "m", 1},  {"今年", "yyyy", 0}, {"去年", "yyyy", 1},
};

const QString voidedLabel = QStringLiteral("已作废");

} // namespace

QStringList DateTreeLabels(bool withVoided)
{
    QStringList labels;
    for (const DateLabel &d : dateLabels)
        labels << QString::fromUtf8(d.label);
    if (withVoided)
        labels << voidedLabel;
    return labels;
}

QString DateTreeTerm(const QString &label, const QString &dateColumn)
{
    for (const DateLabel &d : dateLabels)
        if (label == QString::fromUtf8(d.label))
            return QStringLiteral("datediff('%1',%2,date())=%3")
                .arg(QLatin1String(d.interval), dateColumn)
                .arg(d.distance);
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
