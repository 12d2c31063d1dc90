// The list windows' shared grid steps: each pager button asks for its own action, and a
// deletion takes out only the deleted rows while the other ticks stay.
#include "grids/ui/ListGrid.h"
#include "grids/ui/ListWindowPaging.h"

#include <gtest/gtest.h>

namespace
{

// Feeds small in-memory tables to a ListGrid through ShowWholeList and checks its pager, its rows
// and its ticks. rowsWithKeys builds the input and keysOf turns the grid's rows back into logid
// values, so the expectations name keys, which stay the same when a deletion shifts the row
// positions. Each test owns its grid, so no state passes between them.
MemTable rowsWithKeys(std::initializer_list<int> keys)
{
    MemTable table;
    table.open({{QStringLiteral("logid"), FieldType::Integer}, {QStringLiteral("name")}});
    for (int key : keys) {
        const int row = table.appendRow();
        table.setValue(row, QStringLiteral("logid"), key);
        table.setValue(row, QStringLiteral("name"), QStringLiteral("行%1").arg(key));
    }
    table.acceptChanges();
    return table;
}

// Walks recordOrder, so the keys come in the grid's order; r is a table row number, which
// isChecked and intValue both take.
QVector<int> keysOf(const GridModel *model, bool tickedOnly)
{
    QVector<int> keys;
    for (int r : model->recordOrder())
        if (!tickedOnly || model->isChecked(r))
            keys << model->table().intValue(r, QStringLiteral("logid"));
    return keys;
}

TEST(ListWindowPaging, EachPagerButtonAsksForItsOwnPage)
{
    ListGrid grid;
    QVector<PagerAction> asked;
    QObject::connect(&grid, &ListGrid::pageRequested, [&](PagerAction action) { asked << action; });
    GridPagingBar *bar = grid.pagingBar();
    const struct {
        QPushButton *button;
        PagerAction action;
    } cases[] = {{bar->lastButton(), PagerAction::Last},
                 {bar->previousButton(), PagerAction::Prior},
                 {bar->allButton(), PagerAction::All},
                 {bar->firstButton(), PagerAction::First},
                 {bar->nextButton(), PagerAction::Next}};
    for (const auto &c : cases) {
        asked.clear();
        // QPushButton::click does nothing on a disabled button, and no list has been shown here,
        // so each button is enabled by hand.
        c.button->setEnabled(true);
        c.button->click();
        EXPECT_EQ(asked, QVector<PagerAction>{c.action}) << c.button->text().toStdString();
    }
}

TEST(ListWindowPaging, DeletionKeepsTheTicksOfTheRowsLeft)
{
    ListGrid grid;
    GridColumnDef name;
    name.field = QStringLiteral("name");
    name.caption = QStringLiteral("名称");
    grid.applyColumns(GridColumnSet{{name}});
    grid.model()->setRowChecksVisible(true);
    ShowWholeList(&grid, rowsWithKeys({10, 20, 30, 40, 50}));
    GridModel *model = grid.model();
    // 0, 2 and 3 are positions in the list; recordOrder turns them into table rows for setChecked.
    for (int r : {0, 2, 3})
        model->setChecked(model->recordOrder()[r], true); // 10, 30, 40

    // 99 is no longer in the list (another user deleted it first).
    RemoveDeletedRows(model, QStringLiteral("logid"), {30, 50, 99});

    EXPECT_EQ(keysOf(model, false), (QVector<int>{10, 20, 40}));
    EXPECT_EQ(keysOf(model, true), (QVector<int>{10, 40}));
}

TEST(ListWindowPaging, AWholeListIsOnePageOrNone)
{
    ListGrid grid;
    ShowWholeList(&grid, rowsWithKeys({1, 2, 3}));
    EXPECT_EQ(grid.pager().recordTotal, 3);
    EXPECT_EQ(grid.pager().pageTotal, 1);
    // The same grid is used again, so the first list's figures must be replaced; no rows means 0
    // pages, not one empty page.
    ShowWholeList(&grid, rowsWithKeys({}));
    EXPECT_EQ(grid.pager().recordTotal, 0);
    EXPECT_EQ(grid.pager().pageTotal, 0);
}

} // namespace
