// The pager's rules without a screen: the buttons each kind of load leaves enabled, the page a
// button asks for, and the pickers' page label.
#include "grids/GridPager.h"

#include <gtest/gtest.h>

namespace
{

struct PagerCase {
    const char *name;
    int page;
    PagerAction action;
    int pageTotal;
    PagerButtons before;
    PagerButtons expected;
    int expectedPage;
};

TEST(PagerButtons, FollowThePageAndTheActionThatLoadedIt)
{
    const PagerButtons none;
    const PagerButtons all{true, true, true, true, true};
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
        GridPager paging;
        paging.currentPage = c.page;
        paging.action = c.action;
        paging.pageTotal = c.pageTotal;
        EXPECT_EQ(UpdatePagerButtons(paging, c.before), c.expected) << c.name;
        EXPECT_EQ(paging.currentPage, c.expectedPage) << c.name;
    }
}

TEST(PagerButtons, RequestsStayWithinTheCountedPagesAndTheLabelReadsThem)
{
    GridPager paging;
    paging.pageTotal = 5;
    paging.request(PagerAction::Last);
    EXPECT_EQ(paging.currentPage, 5);
    paging.request(PagerAction::Next); // a second click before the load answered
    EXPECT_EQ(paging.currentPage, 5);
    paging.request(PagerAction::Prior);
    EXPECT_EQ(paging.currentPage, 4);
    paging.request(PagerAction::All);
    EXPECT_EQ(paging.queryPage(), GridPager::AllRows);
    paging.restart();
    EXPECT_EQ(paging.queryPage(), 1);
    paging.request(PagerAction::Prior);
    EXPECT_EQ(paging.currentPage, 1);
    paging.pageTotal = 0;
    paging.request(PagerAction::Last); // never page 0, which would ask for every row
    EXPECT_EQ(paging.queryPage(), 1);
    paging.pageTotal = 5;

    paging.currentPage = 2;
    paging.recordTotal = 131;
    EXPECT_EQ(PagerLabelText(paging), "第2/5[131]页");
    EXPECT_TRUE(PagerLabelEnabled(paging));
    paging.recordTotal = 0;
    EXPECT_EQ(PagerLabelText(paging), "第0/0[0]页");
    EXPECT_FALSE(PagerLabelEnabled(paging));
}

} // namespace
