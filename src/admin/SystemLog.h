#pragma once
// The system log (xt_log): the keyword condition of its list, its pages, and the deletion of
// chosen rows one by one.

#include <QString>
#include <QVector>

#include "grids/GridPager.h"

// "1=1" for an empty keyword; otherwise the operator, time, bill number and event text that
// contain it (apostrophes doubled).
QString SystemLogKeywordCondition(const QString &keyword);

// One page (GridPager::AllRows: every row) of the log, newest first.
GridPageResult LoadSystemLogPage(const QString &condition, int page);

struct LogRowToDelete {
    int position = 0; // place in the list, from 0
    int logId = 0;
};

struct LogDeletion {
    QVector<int> deletedIds;
    QString failureText; // "序号<n>：删除失败！\r\n" per refused row, from the lowest row up
};

// Deletes the rows from the last to the first, each in a transaction of its own; a refused row
// is reported and the others go on.
LogDeletion DeleteSystemLogRows(const QVector<LogRowToDelete> &rows);
