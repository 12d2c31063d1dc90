// The item list's conditions, paging buttons and the batch loop over selected rows.
#include "MasterDataFixture.h"

#include "common/AppException.h"
#include "masterdata/BatchRows.h"
#include "masterdata/ItemBatch.h"
#include "masterdata/ItemListQuery.h"

namespace
{

// Checks the item list at the level of its SQL: conditions are built as text, loaded through
// LoadItemPage, and judged by the item numbers that come back.
class ItemListQueryTest : public MasterDataTest
{
  protected:
    // Loads all rows unless a page is given, so the condition tests do not depend on the page
    // size.
    QStringList codes(const QString &condition, int page = GridPager::AllRows)
    {
        GridPageResult r = LoadItemPage(condition, page);
        QStringList out;
        for (int i = 0; i < r.rows.rowCount(); ++i)
            out << r.rows.text(i, "tablecode");
        return out;
    }
};

TEST_F(ItemListQueryTest, SearchModesStateAndCategoryBranch)
{
    addCategory(1, -1, "A", "01");
    // A child's code starts with its parent's code, which is how a branch is selected: 01 covers
    // 01 and 0101 but not 02.
    addCategory(2, 1, "A1", "0101");
    addCategory(3, -1, "B", "02");
    addItem(1, "X1", "O'Hara", 1);
    addItem(2, "X2", "beta", 2, 0, "次");
    addItem(3, "Y3", "gamma", 3, 1);
    addItem(4, "Z%4", "delta", 0);
    auto search = [&](ItemSearchMode m, const QString &t) {
        // The condition is dereferenced unchecked. That holds for the modes passed here, but
        // ShowAll gives none, as tested below.
        return codes(ItemListCondition(*ItemSearchCondition(m, t), ItemStateFilter::All, ""));
    };
    EXPECT_EQ(search(ItemSearchMode::Fuzzy, "o'h"), QStringList({"X1"}));
    EXPECT_EQ(search(ItemSearchMode::Number, "x"), QStringList({"X1", "X2"}));
    EXPECT_EQ(search(ItemSearchMode::Unit, "次"), QStringList({"X2"}));
    // None of the names contains an underscore, yet all match, since each has an a after some
    // other character.
    EXPECT_EQ(search(ItemSearchMode::Name, "_a"), QStringList({"X1", "X2", "Y3", "Z%4"}))
        << "_ is the like wildcard";
    EXPECT_EQ(search(ItemSearchMode::Fuzzy, ""), QStringList({"X1", "X2", "Y3", "Z%4"}));
    EXPECT_FALSE(ItemSearchCondition(ItemSearchMode::ShowAll, "x"));
    EXPECT_EQ(codes(ItemListCondition("1=1", ItemStateFilter::InUse, "01")),
              QStringList({"X1", "X2"}))
        << "a category selects its whole branch";
    EXPECT_EQ(codes(ItemListCondition("1=1", ItemStateFilter::Stopped, "")), QStringList({"Y3"}));
    EXPECT_EQ(codes(ItemListCondition("1=1", ItemStateFilter::InUse, "0101")), QStringList({"X2"}));
}

TEST_F(ItemListQueryTest, PagesAndCounts)
{
    // Five items at two a page make pages of 2, 2 and 1, so page 3 holds a single row. The page
    // size is global and is set back at the end.
    PageSize = 2;
    for (int i = 1; i <= 5; ++i)
        addItem(i, QString("C%1").arg(i), "n");
    GridPageResult r = LoadItemPage("1=1", 3);
    EXPECT_EQ(r.recordCount, 5);
    EXPECT_EQ(r.pageCount, 3);
    EXPECT_EQ(r.rows.rowCount(), 1);
    PageSize = 30;
}

TEST(BatchRowsLoop, WorksBottomUpCollectsReasonsAndStopsOnErrors)
{
    // Each entry pairs a row position counted from 0 with an item key.
    const QVector<BatchRow> rows = {{2, 10}, {4, 20}, {6, 30}, {7, 40}};
    QVector<int> seen;
    BatchOutcome o = RunBatchRows(
        rows,
        [&](int key) {
            seen << key;
            if (key == 30)
                throw AppException("坏");
            // An empty text means the row was done; any other text is the reason it was not.
            return key == 40 ? QString("删除失败！") : QString();
        },
        DeleteLinePrefix);
    // Work starts at the last row, so removing one does not shift those still to come. The
    // exception at key 30 ends the loop, and keys 20 and 10 are never tried.
    EXPECT_EQ(seen, QVector<int>({40, 30}));
    EXPECT_EQ(o.doneKeys, QVector<int>());
    // Position 7 is reported as 序号8. The exception's text is added without a row number, and the
    // reason collected before it is kept.
    EXPECT_EQ(o.failureText, "序号8：删除失败！\r\n操作失败：坏！\r\n");
}

TEST_F(ItemListQueryTest, PatchAndDeleteOneItem)
{
    addItem(17, "X", "n");
    ItemPatch unit;
    // Quotes in both the value and the operator's name have to survive being put into the SQL
    // text.
    unit.text = "O'箱";
    unit.textColumn = "unit_name";
    unit.idColumn = "unitid";
    EXPECT_EQ(PatchOneItem(17, ItemPatchAssignments(unit, "2024-05-06 10:20:30", "管'理")), "");
    // Selects without a condition, which works while item 17 is the sole row.
    EXPECT_EQ(scalar("select unit_name||updateop from aa_goods"), "O'箱管'理");
    ItemPatch stop;
    // For a stop flag the number in valueId is written to the column named in idColumn, and no
    // text column is needed.
    stop.kind = ItemPatch::Kind::StopFlag;
    stop.idColumn = "useflag";
    stop.valueId = 1;
    EXPECT_EQ(PatchOneItem(17, ItemPatchAssignments(stop, "t", "op")), "");
    EXPECT_EQ(count("select useflag from aa_goods"), 1);
    folder.execData("insert into aa_goods(goodsid,tablecode) values(0,'zero')");
    EXPECT_EQ(PatchOneItem(17, ItemPatchAssignments(stop, "t", "op")), "")
        << "an item with key 0 does not block the update";
    EXPECT_EQ(DeleteOneItem(17), "");
    // An update that finds no row is reported as a refusal and does not pass for a success.
    EXPECT_EQ(PatchOneItem(17, ItemPatchAssignments(stop, "t", "op")), "保存失败！该资料不存在！");
}

} // namespace
