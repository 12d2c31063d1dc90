#pragma once
// Steps the list windows share around their ListGrid: a whole list shown as one page, and rows
// a deletion took out of the grid.

#include <QVector>

#include "common/MemTable.h"
#include "data/ReadFailure.h"

class GridModel;
class ListGrid;

// Shows every row of a list without paging: one page, or none when there are no rows; a read
// that failed shows what stopped it (ListGrid::showPage), which the window then says in a box
// (ShowReadFailure).
void ShowWholeList(ListGrid *grid, MemTable rows, ReadFailure failure = {});

// Takes the rows of the deleted keys out of the grid; the ticks of the other rows stay, and the
// pager's counters follow the rows (ListGrid).
void RemoveDeletedRows(GridModel *model, const QString &keyField, const QVector<int> &deletedIds);
