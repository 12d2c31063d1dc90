// The date and state tree of the list windows: its nodes and the condition of a selection.
#include "QtPrinters.h"

#include "grids/DateTreeFilter.h"
#include "grids/ui/DateFilterTree.h"

#include <gtest/gtest.h>

namespace
{

TEST(DateFilterTreeWidget, SelectionGivesTheCondition)
{
    DateFilterTree tree(true);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "全部");
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 9);
    EXPECT_EQ(ApplyDateTreeFilter(&tree, "billdate", "1=1"), "1=1");
    tree.selectAbsoluteIndex(1);
    EXPECT_EQ(ApplyDateTreeFilter(&tree, "billdate", "1=1"),
              "1=1 and " + DateTreeTerm("今日", "billdate"));
    tree.selectAbsoluteIndex(9);
    EXPECT_EQ(ApplyDateTreeFilter(&tree, "billdate", " 1=1"), " 1=1 and billstate=2");
    tree.selectAbsoluteIndex(0);
    EXPECT_EQ(ApplyDateTreeFilter(&tree, "billdate", "x=1"), "x=1");
    DateFilterTree logTree(false);
    EXPECT_EQ(logTree.topLevelItem(0)->childCount(), 8);
}

} // namespace
