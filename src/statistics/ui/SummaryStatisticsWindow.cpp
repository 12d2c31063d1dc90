/*
 * Gives the base window its column options and its query for the summed figures. The group option
 * is read in both hooks, so the grid's grouping and the SQL have to change together; a click on it
 * starts a full run, which calls both again.
 */
#include "statistics/ui/SummaryStatisticsWindow.h"

#include "statistics/StatisticsQuery.h"

SummaryStatisticsWindow::SummaryStatisticsWindow(QWidget *parent)
    : StatisticsWindow({QStringLiteral("单据汇总统计"), SummaryGridName,
                        int(StatisticsKeys().size()), QStringLiteral("按年月分组小计"), false,
                        QStringLiteral("0101106")},
                       parent)
{
}

GridBuildOptions SummaryStatisticsWindow::buildOptions() const
{
    GridBuildOptions options;
    options.summaries = true;
    options.hiddenWhenUngrouped = QStringLiteral("by_date");
    // Without the month the second layout column carries "合计" (the month comes first).
    options.ungroupedLabelRow = 1;
    if (groupOption()->isChecked())
        options.groupFields = {QStringLiteral("by_date")};
    return options;
}

StatisticsLoad SummaryStatisticsWindow::loadFor() const
{
    // The SQL is finished here on the main thread, and the worker's lambda carries only its own
    // copy of the string.
    const SummaryQuery q =
        BuildSummaryQuery(panel()->keyIndex(), groupOption()->isChecked(), ConditionText);
    StatisticsLoad load;
    load.caption = q.caption;
    load.query = [sql = q.sql](MemTable &rows, ReadFailure &failure) {
        return RunStatisticsQuery(rows, sql, &failure);
    };
    return load;
}
