#pragma once
// Paging of a list grid: the page the pager buttons (首页, 上一页, 下一页, 尾页, 全部) ask for,
// the buttons a load leaves enabled, and the query of one page (or of all rows) into a memory
// table on the calling thread. Every paged list (the list windows, the pickers) pages by these
// rules.

#include <QString>

#include "common/MemTable.h"
#include "data/ReadFailure.h"

struct GridPageQuery {
    QString table;  // table or view, optionally with an alias
    QString fields; // the window's GridFieldList
    QString order;
    QString keyField;
    QString condition; // the window's list condition
    int page = 1;      // GridPager::AllRows for every row
};

struct GridPageResult {
    MemTable rows;
    int recordCount = 0;
    int pageCount = 0;
    bool counted = true; // false: the counters follow (CountGridPage)
    // What stopped the read: the list shows it, never as a list without rows (ListGrid).
    ReadFailure failure;
};

// Runs the query of a page on the calling thread (a window's load worker) and answers the rows
// and counters by value, or what stopped the read (counted, with no rows and no counts).
GridPageResult LoadGridPage(const GridPageQuery &query);
// The same, its counters taken from the rows where the page tells them (every row, a page short
// of full); otherwise it is not counted, so that the rows of a long list show without waiting
// for the count of all of them, which CountGridPage then makes.
GridPageResult LoadGridPageRows(const GridPageQuery &query);
// The counters of the page's list, into the page (counted); a failed count leaves them 0 and
// says why in the page's failure.
void CountGridPage(const GridPageQuery &query, GridPageResult &page);

// What started a load: a new list (opening, a search, 首页) or one of the pager buttons.
enum class PagerAction { First = 0, Prior = 1, Next = 2, Last = 3, All = 4 };

// The paging state of one list: the page shown, how the last load was started and the counters
// of the list shown: those of the last load, changed by the rows that a deletion takes out of
// the list or an editor adds to it since.
struct GridPager {
    static constexpr int AllRows = 0; // the page a query asks for to get every row

    int currentPage = 1;
    PagerAction action = PagerAction::First;
    int pageTotal = 0;
    int recordTotal = 0;
    bool counted = true; // false while the rows shown wait for their count

    // A new list from page 1 (opening, a search, a tree click, 首页).
    void restart() { request(PagerAction::First); }
    // The page and mode that a pager button asks for, within the pages of the last count.
    void request(PagerAction pagerAction);
    // The page to ask the query for (AllRows for 全部).
    int queryPage() const { return action == PagerAction::All ? AllRows : currentPage; }
    // Takes the counters of a finished load.
    void takeCounts(const GridPageResult &result);
    // Rows added to the list shown (or taken out of it, when negative): the record count follows
    // them, and the page count the records (one page after 全部). A page shown that no longer
    // exists gives way to the last one, as 尾页 would.
    void takeRowChange(int change);
    // Whether the page shown, holding `rowsShown` rows once rows were taken out of it, holds
    // fewer than the counters give it: the rows of the pages after it belong on it, or it gave
    // way to the last page. Such a page is read again. After 全部 the rows are the whole list.
    bool pageShort(int rowsShown) const;
};

// Which pager buttons are enabled.
struct PagerButtons {
    bool first = false, prior = false, next = false, last = false, all = false;
    bool operator==(const PagerButtons &) const = default;
};
// The buttons after a load, from their state before it: the rules by the current page and the
// action that started the load; a button no rule touches keeps its state. A page beyond the
// ends is brought back onto them. With one page, with no rows and after 全部 all five are off.
PagerButtons UpdatePagerButtons(GridPager &pager, PagerButtons before);
// The buttons once rows joined the page shown or left it (GridPager::takeRowChange): 首页 and
// 上一页 are on past the first page, 下一页 and 尾页 while a page follows the one shown, 全部
// while there is more than one page; after 全部 all five stay off.
PagerButtons PagerButtonsAfterRowChange(const GridPager &pager, PagerButtons before);
// The pop-up pickers' page label: "第2/5[131]页", or "第0/0[0]页" when a count is 0.
QString PagerLabelText(const GridPager &pager);
bool PagerLabelEnabled(const GridPager &pager);
