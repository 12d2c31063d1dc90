#pragma once
// Paging of a list grid: the page the pager buttons ask for, and the query of one page (or of
// all rows) into a memory table on the calling thread.

#include <QString>

#include "common/MemTable.h"

// The pager's state: the page shown (0 while every row is shown on one page, "全部"), the
// number of pages and records of the last query.
struct GridPager {
    int page = 1;
    int pageCount = 0;
    int recordCount = 0;

    static constexpr int AllRows = 0;
    // The pages the buttons ask for; never below 1 or above the page count.
    int firstPage() const { return 1; }
    int previousPage() const { return page <= 1 ? 1 : page - 1; }
    int nextPage() const { return page <= 0 ? 1 : qMin(page + 1, qMax(pageCount, 1)); }
    int lastPage() const { return qMax(pageCount, 1); }
};

struct GridPageQuery {
    QString table;     // table or view, optionally with an alias
    QString fields;    // the window's GridFieldList
    QString order;
    QString keyField;
    QString condition; // the window's list condition
    int page = 1;      // GridPager::AllRows for every row
};

struct GridPageResult {
    MemTable rows;
    int page = 1;
    int recordCount = 0;
    int pageCount = 0;
};

// Runs the query of a page on the calling thread (a window's load worker) and answers the rows
// and counters by value.
GridPageResult LoadGridPage(const GridPageQuery &query);
