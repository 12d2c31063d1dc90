#pragma once
// Deletions on a page of a list of 30 rows a page, and what the clerk reads afterwards: the page
// shown holds the rows its counters give it (rows of the pages after it move up into it, a page
// gone gives way to the last one), 当前页 never passes 总页数, and 下一页 and 尾页 are on
// exactly when a page follows. Each paged list window's test runs them through the window.

#include <QStringList>
#include <QVector>

#include <algorithm>
#include <numeric>

struct DeletionOnAPage {
    const char *name;
    int rows;               // in the list, 30 a page
    int page;               // the page shown as the rows are deleted
    QVector<int> positions; // the rows deleted, by their place on that page
    int pageAfter;          // the page shown afterwards
    const char *pager;      // PagerState afterwards
};

inline QVector<DeletionOnAPage> DeletionsOnAPage()
{
    QVector<int> wholePage(30);
    std::iota(wholePage.begin(), wholePage.end(), 0);
    return {
        {"two rows of the first of two pages",
         31,
         1,
         {0, 1},
         1,
         "00000 总记录：29 总页数：1 当前页：1"},
        {"the only row of the last page", 31, 2, {0}, 1, "00000 总记录：30 总页数：1 当前页：1"},
        {"the only row of the last of three pages",
         61,
         3,
         {0},
         2,
         "11001 总记录：60 总页数：2 当前页：2"},
        {"every row of a middle page", 62, 2, wholePage, 2, "11001 总记录：32 总页数：2 当前页：2"},
        {"a row of a last page that keeps rows",
         33,
         2,
         {1},
         2,
         "11001 总记录：32 总页数：2 当前页：2"},
    };
}

// The rows the page shown holds after the deletion: those of its place in the list left, the
// list given in the window's order.
inline QStringList PageLeft(QStringList list, const DeletionOnAPage &deletion)
{
    QVector<int> positions = deletion.positions;
    std::sort(positions.rbegin(), positions.rend());
    for (int position : positions)
        list.removeAt((deletion.page - 1) * 30 + position);
    return list.mid((deletion.pageAfter - 1) * 30, 30);
}
