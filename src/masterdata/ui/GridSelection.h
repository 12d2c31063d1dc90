#pragma once
// The selected rows of a list grid for its batch operations, and the changes a batch makes to
// the grid's rows afterwards (without querying again).

#include <QVariant>
#include <QVector>

#include "masterdata/BatchRows.h"

class GridView;

// The ticked rows in view order, or, when none is ticked, the rows selected in the view; each
// with its position in the view and its key.
QVector<BatchRow> SelectedGridRows(const GridView *grid, const QString &keyField);

// Removes the rows of these keys from the grid's table; the ticks of the other rows stay.
void RemoveGridRows(GridView *grid, const QString &keyField, const QVector<int> &keys);

// Sets a field of the rows of these keys (when the table has the field).
void SetGridRowsField(GridView *grid, const QString &keyField, const QVector<int> &keys,
                      const QString &field, const QVariant &value);
