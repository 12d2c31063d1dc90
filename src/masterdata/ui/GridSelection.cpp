/*
 * Reads the chosen rows of a grid as positions and keys, and applies a batch's result to the
 * grid's table by key. Keys link the two halves, because row numbers can change when rows are
 * deleted or the table is replaced.
 */
#include "masterdata/ui/GridSelection.h"

#include "grids/ui/GridView.h"

#include <QItemSelectionModel>
#include <QSet>

QVector<BatchRow> SelectedGridRows(const GridView *grid, const QString &keyField)
{
    QVector<BatchRow> rows;
    const GridModel *model = grid->gridModel();
    const MemTable &table = model->table();
    QSet<int> chosen;
    for (int r : model->checkedRows())
        chosen.insert(r);
    if (chosen.isEmpty() && grid->selectionModel()) {
        for (const QModelIndex &i : grid->selectionModel()->selectedRows())
            chosen.insert(model->sourceRow(i));
    }
    // Walking the record order sorts the result as shown and drops chosen rows that are not in it.
    // With order {4, 1, 3} and chosen rows 3 and 4, the positions are 0 for row 4 and 2 for row 3.
    const QVector<int> &order = model->recordOrder();
    for (int position = 0; position < order.size(); ++position) {
        if (chosen.contains(order[position]))
            rows << BatchRow{position, table.intValue(order[position], keyField)};
    }
    return rows;
}

void RemoveGridRows(GridView *grid, const QString &keyField, const QVector<int> &keys)
{
    if (keys.isEmpty())
        return;
    GridModel *model = grid->gridModel();
    // The deletions are made on a copy and reach the model in one setTable call; the ticks are
    // then set again by key.
    MemTable table = model->table();
    QVector<int> keptTicks; // keys of ticked rows that stay
    for (int r = 0; r < table.rowCount(); ++r) {
        if (model->isChecked(r))
            keptTicks << table.intValue(r, keyField);
    }
    for (int key : keys) {
        const int row = table.locate(keyField, key);
        if (row >= 0)
            table.deleteRow(row);
    }
    table.acceptChanges();
    model->setTable(std::move(table));
    for (int key : keptTicks) {
        const int row = model->table().locate(keyField, key);
        if (row >= 0)
            model->setChecked(row, true);
    }
}

void SetGridRowsField(GridView *grid, const QString &keyField, const QVector<int> &keys,
                      const QString &field, const QVariant &value)
{
    GridModel *model = grid->gridModel();
    if (!model->table().hasField(field))
        return;
    // Keys without a row are passed over.
    for (int key : keys) {
        const int row = model->table().locate(keyField, key);
        if (row >= 0)
            model->setCellValue(row, field, value);
    }
}
