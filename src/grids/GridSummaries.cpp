/*
 * Reduces one column over a chosen set of rows to a single value and turns that value into display
 * text.
 */
#include "grids/GridSummaries.h"

#include "common/DisplayFormats.h"

#include <limits>

QVariant SummaryValue(SummaryKind kind, const MemTable &table, int column, const int *rows,
                      int rowCount)
{
    if (kind == SummaryKind::None)
        return {};
    // Counts rows before looking at any value, so rows with a null in the column count too.
    if (kind == SummaryKind::Count)
        return rowCount;
    double sum = 0;
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    int counted = 0;
    for (int i = 0; i < rowCount; ++i) {
        const QVariant v = table.value(rows[i], column);
        if (v.isNull())
            continue;
        bool ok = false;
        const double d = v.toDouble(&ok);
        // Text that does not read as a number is left out of the average's divisor as well.
        if (!ok)
            continue;
        sum += d;
        low = qMin(low, d);
        high = qMax(high, d);
        ++counted;
    }
    // Without a number a sum is 0, while maximum, minimum and average are null, which SummaryText
    // shows as empty text.
    if (counted == 0)
        return kind == SummaryKind::Sum ? QVariant(0.0) : QVariant();
    switch (kind) {
    case SummaryKind::Max:
        return high;
    case SummaryKind::Min:
        return low;
    case SummaryKind::Sum:
        return sum;
    default:
        return sum / counted;
    }
}

QString SummaryText(const GridSummary &summary, const QVariant &value)
{
    if (summary.label)
        return summary.format;
    if (value.isNull())
        return {};
    return FormatNumberByPattern(value.toDouble(), summary.format);
}
