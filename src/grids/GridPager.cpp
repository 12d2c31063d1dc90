/*
 * Reads one page of a list, or all its rows, and keeps the pager state and buttons in step with
 * the counts. A load goes from GridPager::request through queryPage into a GridPageQuery;
 * LoadGridPage or LoadGridPageRows fills the result, and CountGridPage completes one left
 * uncounted. takeCounts then copies the counters into the pager, and UpdatePagerButtons works from
 * them, so it has to run after takeCounts. Rows added or removed without a reload go through
 * takeRowChange and PagerButtonsAfterRowChange instead.
 */
#include "grids/GridPager.h"

#include "common/Globals.h"
#include "data/DataAccess.h"

GridPageResult LoadGridPage(const GridPageQuery &query)
{
    GridPageResult result;
    const bool all = query.page == GridPager::AllRows;
    const int page = all ? GridPager::AllRows : qMax(1, query.page);
    result.failure = OpenQueryIntoTable(result.rows, all ? 0 : 1, query.table, query.fields,
                                        query.order, query.keyField, page, query.condition);
    // QueryRecordCount and QueryPageCount are shared variables, not return values, so they are
    // read directly after the query, before another one is made.
    result.recordCount = QueryRecordCount;
    result.pageCount = all ? (QueryRecordCount > 0 ? 1 : 0) : QueryPageCount;
    return result;
}

GridPageResult LoadGridPageRows(const GridPageQuery &query)
{
    if (query.page == GridPager::AllRows)
        return LoadGridPage(query);
    GridPageResult result;
    const int page = qMax(1, query.page);
    result.failure = OpenQueryIntoTable(result.rows, 2, query.table, query.fields, query.order,
                                        query.keyField, page, query.condition);
    if (result.failure.failed())
        return result; // nothing to count: the list is not shown
    const int rows = result.rows.rowCount();
    const int pageSize = EffectivePageSize();
    // A page short of full is the last one: its rows and those of the full pages before it
    // are all there are. An empty page beyond the first tells nothing.
    result.counted = result.rows.isActive() && rows < pageSize && (rows > 0 || page == 1);
    if (result.counted) {
        // With 20 rows to a page, 7 rows on page 3 give (3 - 1) * 20 + 7 = 47 records and 3 pages;
        // an empty page 1 gives 0 and 0.
        result.recordCount = (page - 1) * pageSize + rows;
        result.pageCount = page - (rows == 0 ? 1 : 0);
    }
    return result;
}

void CountGridPage(const GridPageQuery &query, GridPageResult &page)
{
    // Only a failed count replaces the page's failure; a successful one leaves an earlier read
    // failure in place.
    if (ReadFailure failure = CountQueryRecords(query.table, query.condition); failure.failed())
        page.failure = std::move(failure);
    page.recordCount = QueryRecordCount;
    page.pageCount = QueryPageCount;
    page.counted = true;
}

void GridPager::request(PagerAction pagerAction)
{
    action = pagerAction;
    switch (pagerAction) {
    case PagerAction::First:
    case PagerAction::All:
        currentPage = 1;
        break;
    // Two quick clicks before a load has answered never leave the pages of the last count.
    case PagerAction::Prior:
        currentPage = qMax(currentPage - 1, 1);
        break;
    case PagerAction::Next:
        currentPage = qMin(currentPage + 1, qMax(pageTotal, 1));
        break;
    case PagerAction::Last:
        currentPage = qMax(pageTotal, 1);
        break;
    }
}

// Sets counted whatever result.counted says, so a result still waiting for CountGridPage would
// enter its zero counters as final.
void GridPager::takeCounts(const GridPageResult &result)
{
    pageTotal = result.pageCount;
    recordTotal = result.recordCount;
    counted = true;
}

void GridPager::takeRowChange(int change)
{
    recordTotal = qMax(0, recordTotal + change);
    if (action == PagerAction::All || recordTotal == 0) {
        pageTotal = recordTotal > 0 ? 1 : 0;
    } else {
        const int pageSize = EffectivePageSize();
        // Rounds up: with a page size of 20, 40 records give 59 / 20 = 2 pages and 41 give 60 / 20
        // = 3.
        pageTotal = (recordTotal + pageSize - 1) / pageSize;
    }
    // A page gone gives way to the last one (the first of a list left empty).
    if (currentPage > qMax(pageTotal, 1)) {
        currentPage = qMax(pageTotal, 1);
        action = PagerAction::Last;
    }
}

bool GridPager::pageShort(int rowsShown) const
{
    if (action == PagerAction::All)
        return false;
    const int pageSize = EffectivePageSize();
    const int rowsBefore = (currentPage - 1) * pageSize;
    // With 45 records and 20 to a page, page 3 should hold 5 rows and page 2 a full 20, so 19 rows
    // on page 2 are short. The lower bound 0 covers a page past the end.
    return rowsShown < qBound(0, recordTotal - rowsBefore, pageSize);
}

PagerButtons UpdatePagerButtons(GridPager &pager, PagerButtons before)
{
    PagerButtons b = before;
    if (pager.currentPage == 1) {
        b.first = b.prior = false;
        b.next = b.last = b.all = pager.pageTotal > 1;
    }
    switch (pager.action) {
    case PagerAction::First:
        b.first = b.prior = false;
        if (pager.pageTotal > pager.currentPage)
            b.next = b.last = true;
        break;
    case PagerAction::Prior:
        if (pager.currentPage <= 1) {
            b.first = b.prior = false;
            pager.currentPage = qMax(pager.currentPage, 1);
        }
        if (pager.pageTotal > pager.currentPage)
            b.next = b.last = true;
        break;
    case PagerAction::Next:
        // With page 5 shown and 3 pages left, the pager moves back to 3 here, before the test for
        // the first and prior buttons below reads currentPage.
        if (pager.currentPage >= pager.pageTotal) {
            b.next = b.last = false;
            // Never past the last page, nor below the first when nothing is left.
            pager.currentPage = qMax(qMin(pager.currentPage, pager.pageTotal), 1);
        }
        if (pager.currentPage >= 2)
            b.first = b.prior = true;
        break;
    case PagerAction::Last:
        b.next = b.last = false;
        if (pager.currentPage >= 2)
            b.first = b.prior = true;
        break;
    case PagerAction::All:
        b = PagerButtons();
        break;
    }
    return b;
}

PagerButtons PagerButtonsAfterRowChange(const GridPager &pager, PagerButtons before)
{
    if (pager.action == PagerAction::All)
        return before;
    PagerButtons b;
    // Worked out afresh from the counters, so that, unlike in UpdatePagerButtons, no button keeps
    // its earlier state.
    b.first = b.prior = pager.currentPage > 1;
    b.next = b.last = pager.currentPage < pager.pageTotal;
    b.all = pager.pageTotal > 1;
    return b;
}

bool PagerLabelEnabled(const GridPager &pager)
{
    return pager.recordTotal != 0 && pager.pageTotal != 0;
}

QString PagerLabelText(const GridPager &pager)
{
    if (!PagerLabelEnabled(pager))
        return QStringLiteral("第0/0[0]页");
    return QStringLiteral("第%1/%2[%3]页")
        .arg(pager.currentPage)
        .arg(pager.pageTotal)
        .arg(pager.recordTotal);
}
