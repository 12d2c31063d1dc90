#include "masterdata/ui/StaffGridRows.h"

#include "grids/ui/GridView.h"

#include <QItemSelectionModel>

namespace {

QVector<int> tickedRows(const GridModel *model)
{
    QVector<int> rows;
    for (int r = 0; r < model->recordCount(); ++r)
        if (model->isChecked(r))
            rows << r;
    return rows;
}

} // namespace

int CurrentGridRow(const GridView *grid)
{
    if (!grid || !grid->currentIndex().isValid())
        return -1;
    return grid->gridModel()->sourceRow(grid->currentIndex());
}

QVariant CurrentGridValue(const GridView *grid, const QString &field)
{
    const int row = CurrentGridRow(grid);
    return row < 0 ? QVariant() : grid->gridModel()->table().value(row, field);
}

QVariantHash FirstRowRecord(const MemTable &table)
{
    QVariantHash record;
    if (table.rowCount() == 0)
        return record;
    for (const MemField &f : table.fields())
        record.insert(f.name, table.value(0, f.name));
    return record;
}

void WriteSavedRow(const EditorOpener &opener, const MemTable &saved, bool overwrite)
{
    if (saved.rowCount() == 0)
        return;
    if (opener.addRow)
        opener.addRow(FirstRowRecord(saved));
    GridView *grid = opener.grid;
    if (!grid)
        return;
    GridModel *model = grid->gridModel();
    MemTable table = model->table();
    if (!table.isActive())
        table.open(saved.fields());
    const int row = overwrite ? CurrentGridRow(grid) : table.appendRow();
    if (row < 0 || row >= table.rowCount())
        return;
    for (const MemField &f : table.fields())
        if (saved.hasField(f.name))
            table.setValue(row, f.name, saved.value(0, f.name));
    table.acceptChanges();
    const QVector<int> ticked = tickedRows(model);
    model->setTable(std::move(table));
    for (int r : ticked)
        model->setChecked(r, true);
    const QModelIndex index = model->indexOfSourceRow(row);
    if (index.isValid() && grid->selectionModel())
        grid->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QVector<DeletionRow> TickedGridRows(const GridView *grid, const QString &keyField)
{
    QVector<DeletionRow> rows;
    const GridModel *model = grid->gridModel();
    const QVector<int> &order = model->recordOrder();
    for (int i = 0; i < order.size(); ++i)
        if (model->isChecked(order[i]))
            rows << DeletionRow{i + 1, model->table().intValue(order[i], keyField)};
    return rows;
}

void RemoveGridRows(GridView *grid, const QString &keyField, const QVector<int> &keys)
{
    if (keys.isEmpty())
        return;
    GridModel *model = grid->gridModel();
    MemTable table = model->table();
    QVector<bool> ticks;
    for (int r = 0; r < table.rowCount(); ++r)
        ticks << model->isChecked(r);
    for (int r = table.rowCount() - 1; r >= 0; --r) {
        if (keys.contains(table.intValue(r, keyField))) {
            table.deleteRow(r);
            ticks.remove(r);
        }
    }
    table.acceptChanges();
    model->setTable(std::move(table));
    for (int r = 0; r < ticks.size(); ++r)
        model->setChecked(r, ticks[r]);
}
