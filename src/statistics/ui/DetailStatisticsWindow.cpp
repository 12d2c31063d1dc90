/*
 * Supplies the two hooks that the base window's runs call: buildOptions() in the layout run and
 * loadFor() at the start of the load run. That order matters, because loadFor() takes its field
 * list and grouping from the columns the layout run built last. The two menu entries added here
 * work on the group rows already in the view and start no query.
 */
#include "statistics/ui/DetailStatisticsWindow.h"

#include "statistics/StatisticsQuery.h"

DetailStatisticsWindow::DetailStatisticsWindow(QWidget *parent)
    : StatisticsWindow({QStringLiteral("单据明细统计"), DetailGridName, DetailKeyCount,
                        QStringLiteral("分组小计"), true, QStringLiteral("0101006")},
                       parent)
{
    // Both entries and the separator are inserted before this same action, so they stand above it
    // in the order of the calls.
    QAction *before = columnEditorAction();
    collapse_ = new QAction(QStringLiteral("收拢"), this);
    expand_ = new QAction(QStringLiteral("展开"), this);
    gridMenu()->insertAction(before, collapse_);
    gridMenu()->insertAction(before, expand_);
    gridMenu()->insertSeparator(before);
    connect(collapse_, &QAction::triggered, this, [this] { setGroupsExpanded(false); });
    connect(expand_, &QAction::triggered, this, [this] { setGroupsExpanded(true); });
}

GridBuildOptions DetailStatisticsWindow::buildOptions() const
{
    GridBuildOptions options;
    options.summaries = true;
    options.imageComboItems = true;
    if (groupOption()->isChecked())
        options.groupFields = {StatisticsKeys().value(panel()->keyIndex()).field};
    return options;
}

StatisticsLoad DetailStatisticsWindow::loadFor() const
{
    QStringList fields;
    for (const GridColumnDef &c : columnSet().columns) {
        fields << c.field;
        if (!c.byField.isEmpty())
            fields << c.byField;
    }
    // Copied here on the main thread: the query runs on a worker, and a later run may replace
    // ConditionText meanwhile.
    const QString condition = ConditionText;
    const StatisticsKey &key = StatisticsKeys().value(panel()->keyIndex());
    // Grouped, the lines come in the grid's group order, which spares the main thread the sort.
    const QString groupOrder = columnSet().groupFields.isEmpty() ? QString() : key.expression;
    StatisticsLoad load;
    load.caption = key.caption;
    load.query = [fields, condition, groupOrder](MemTable &rows, ReadFailure &failure) {
        return LoadDetailStatistics(rows, fields, condition, groupOrder, &failure);
    };
    return load;
}

void DetailStatisticsWindow::setGroupsExpanded(bool expanded)
{
    GridView *view = grid()->view();
    GridModel *model = grid()->model();
    // The statistics group by one column at most: the group rows are the top rows.
    const int rows = model->rowCount();
    for (int r = 0; r < rows; ++r) {
        const QModelIndex group = model->index(r, 0);
        // Without grouping row 0 is already no group row, so the loop ends at once and both
        // entries do nothing.
        if (model->rowKind(group) != GridModel::RowKind::Group)
            break;
        view->setExpanded(group, expanded);
    }
}
