// The pager's rules without a screen: the buttons each kind of load leaves enabled, the page a
// button asks for, and the pickers' page label.
#include "common/Globals.h"
#include "grids/GridPager.h"

#include <gtest/gtest.h>

namespace
{

// One load and its outcome: page, action and pageTotal go into the pager, before is the button
// state it starts from, and expected and expectedPage are what the update must give. The five
// flags read first, previous, next, last, all.
struct PagerCase {
    const char *name;
    int page;
    PagerAction action;
    int pageTotal;
    PagerButtons before;
    PagerButtons expected;
    // Differs from page where the update has to correct it: page 3 of 2 comes back as 2, page 0 as
    // 1.
    int expectedPage;
};

TEST(PagerButtons, FollowThePageAndTheActionThatLoadedIt)
{
    const PagerButtons none;
    const PagerButtons all{true, true, true, true, true};
    // Page and total alone do not settle the buttons. Page 2 of 3 reached by Next enables all
    // five, but reached by Last it keeps next and last off, and after All everything is off
    // whatever was enabled before.
    const PagerCase cases[] = {
        {"first of two", 1, PagerAction::First, 2, none, {false, false, true, true, true}, 1},
        {"first of one", 1, PagerAction::First, 1, all, {false, false, false, false, false}, 1},
        {"nothing found", 1, PagerAction::First, 0, all, {false, false, false, false, false}, 1},
        {"next onto last",
         2,
         PagerAction::Next,
         2,
         {false, false, true, true, true},
         {true, true, false, false, true},
         2},
        {"next past the end",
         3,
         PagerAction::Next,
         2,
         {true, true, false, false, true},
         {true, true, false, false, true},
         2},
        {"prior onto first",
         1,
         PagerAction::Prior,
         3,
         {true, true, false, false, true},
         {false, false, true, true, true},
         1},
        {"prior in the middle",
         2,
         PagerAction::Prior,
         3,
         {true, true, false, false, true},
         {true, true, true, true, true},
         2},
        {"last",
         3,
         PagerAction::Last,
         3,
         {false, false, true, true, true},
         {true, true, false, false, true},
         3},
        {"a middle page", 2, PagerAction::Next, 3, {false, false, true, true, true}, all, 2},
        {"prior from below the first",
         0,
         PagerAction::Prior,
         2,
         all,
         {false, false, true, true, true},
         1},
        {"last before rows were added",
         2,
         PagerAction::Last,
         3,
         all,
         {true, true, false, false, true},
         2},
        {"all", 1, PagerAction::All, 1, all, none, 1},
        {"all of nothing", 1, PagerAction::All, 0, all, none, 1},
    };
    for (const PagerCase &c : cases) {
        // A new pager for each case, because the update writes to currentPage and would carry a
        // corrected page into the next case.
        GridPager paging;
        paging.currentPage = c.page;
        paging.action = c.action;
        paging.pageTotal = c.pageTotal;
        // Has to run before the page is compared, since this call is also what pulls currentPage
        // back into range.
        EXPECT_EQ(UpdatePagerButtons(paging, c.before), c.expected) << c.name;
        EXPECT_EQ(paging.currentPage, c.expectedPage) << c.name;
    }
}

TEST(PagerButtons, RequestsStayWithinTheCountedPagesAndTheLabelReadsThem)
{
    GridPager paging;
    // Last takes its target from this total, so it is set before the first request.
    paging.pageTotal = 5;
    paging.request(PagerAction::Last);
    EXPECT_EQ(paging.currentPage, 5);
    paging.request(PagerAction::Next); // a second click before the load answered
    EXPECT_EQ(paging.currentPage, 5);
    // Goes to 4 because the extra Next was held at 5; had it counted on to 6, this would give 5.
    paging.request(PagerAction::Prior);
    EXPECT_EQ(paging.currentPage, 4);
    paging.request(PagerAction::All);
    EXPECT_EQ(paging.queryPage(), GridPager::AllRows);
    // Drops the All request as well as the page; otherwise queryPage would go on asking for all
    // rows.
    paging.restart();
    EXPECT_EQ(paging.queryPage(), 1);
    paging.request(PagerAction::Prior);
    EXPECT_EQ(paging.currentPage, 1);
    paging.pageTotal = 0;
    paging.request(PagerAction::Last); // never page 0, which would ask for every row
    EXPECT_EQ(paging.queryPage(), 1);
    paging.pageTotal = 5;

    paging.currentPage = 2;
    // 131 rows at 30 a page fill four pages and leave 11 on a fifth, which agrees with the total
    // of 5 set above.
    paging.recordTotal = 131;
    EXPECT_EQ(PagerLabelText(paging), "第2/5[131]页");
    EXPECT_TRUE(PagerLabelEnabled(paging));
    // Page 2 and the total of 5 are still set here, so the zeros in the label come from the record
    // count alone.
    paging.recordTotal = 0;
    EXPECT_EQ(PagerLabelText(paging), "第0/0[0]页");
    EXPECT_FALSE(PagerLabelEnabled(paging));
}

// Rows an editor adds to the page shown or a deletion takes out of it: the counters follow them,
// the buttons the counters, a page gone gives way to the last one, and a page left short of the
// rows the counters give it is to be read again.
TEST(PagerButtons, FollowTheRowsAddedAndTakenOut)
{
    // The page counts in the table and the rounding in the loop are worked out for 30 rows a page.
    PageSize = 30;
    const PagerButtons none;
    const PagerButtons firstOfMore{false, false, true, true, true};
    const PagerButtons lastOfMore{true, true, false, false, true};
    const PagerButtons all{true, true, true, true, true};
    // The fields up to before describe the list as loaded. Then change rows are added, or removed
    // when negative, rowsShown remain on the page, and the names ending in 2 hold the counters
    // afterwards.
    struct Case {
        const char *name;
        int page;
        PagerAction action;
        int records;
        PagerButtons before;
        int change, rowsShown;
        int records2, pages2, page2;
        PagerButtons expected;
        // True when the page holds fewer rows than the counters promise. Of 31 records two go: 29
        // remain and belong on one page, but only 28 are shown, as the last one was never read.
        bool reread;
    } cases[] = {
        {"the second page emptied", 1, PagerAction::First, 31, firstOfMore, -2, 28, 29, 1, 1, none,
         true},
        {"a second page filled", 1, PagerAction::First, 30, none, 1, 31, 31, 2, 1, firstOfMore,
         false},
        {"the last page thinned", 2, PagerAction::Next, 32, lastOfMore, -1, 1, 31, 2, 2, lastOfMore,
         false},
        {"the last page emptied", 2, PagerAction::Last, 31, lastOfMore, -1, 0, 30, 1, 1, none,
         true},
        {"the last of three emptied", 3, PagerAction::Last, 61, lastOfMore, -1, 0, 60, 2, 2,
         lastOfMore, true},
        {"a middle page thinned", 2, PagerAction::Next, 61, all, -1, 29, 60, 2, 2, lastOfMore,
         true},
        {"a middle page emptied", 2, PagerAction::Next, 61, all, -30, 0, 31, 2, 2, lastOfMore,
         true},
        {"all, fewer", 1, PagerAction::All, 75, none, -5, 70, 70, 1, 1, none, false},
        {"all, every row gone", 1, PagerAction::All, 3, none, -3, 0, 0, 0, 1, none, false},
        {"every row gone", 1, PagerAction::First, 3, none, -3, 0, 0, 0, 1, none, false},
        {"rows into an empty list", 1, PagerAction::First, 0, none, 2, 2, 2, 1, 1, none, false},
    };
    for (const Case &c : cases) {
        GridPager paging;
        paging.currentPage = c.page;
        paging.action = c.action;
        paging.recordTotal = c.records;
        // All counts as one page however many rows it has. Otherwise the division rounds up: 61
        // gives 90 / 30 = 3, and 0 gives 29 / 30 = 0.
        paging.pageTotal = c.action == PagerAction::All ? 1 : (c.records + 29) / 30;
        // Moves all three counters, which the button and short page checks below then read, so it
        // comes before them.
        paging.takeRowChange(c.change);
        EXPECT_EQ(paging.recordTotal, c.records2) << c.name;
        EXPECT_EQ(paging.pageTotal, c.pages2) << c.name;
        EXPECT_EQ(paging.currentPage, c.page2) << c.name;
        EXPECT_EQ(PagerButtonsAfterRowChange(paging, c.before), c.expected) << c.name;
        EXPECT_EQ(paging.pageShort(c.rowsShown), c.reread) << c.name;
    }
}

} // namespace
