// Saving an item: insert with key and automatic number, update of the changed columns,
// refusals and the read-back through the item query.
#include "MasterDataFixture.h"

#include "masterdata/ItemSave.h"

namespace
{

// These tests call SaveItem() directly, with no window, and check its answer, the row it reads
// back and the key counter. An empty answer means the item was saved.
class ItemSaveTest : public MasterDataTest
{
  protected:
    // A complete input that saves as it stands; tests change single fields of it. Category 3 need
    // not exist for the save to succeed, and only the test that reads the category name back adds
    // it.
    ItemInput travel()
    {
        ItemInput in;
        in.name = "交通费";
        in.nameCode = "jtf";
        in.code = "JT001";
        in.categoryId = 3;
        in.unitName = "次";
        in.price = 25.5;
        return in;
    }
    int tableKey()
    {
        // The highest key handed out for aa_goods. Comparing it before and after a save shows
        // whether a key was used up.
        return scalar("select maxkey from xt_tablekey where tablename='aa_goods'").toInt();
    }
};

TEST_F(ItemSaveTest, InsertWritesTheRowAndReadsItBack)
{
    addCategory(3, -1, "交通", "01");
    const int keyBefore = tableKey();
    // A new item has no key and no loaded row yet, hence the 0 and the empty table.
    const ItemSaveResult r = SaveItem(travel(), ItemSaveAction::SaveNewAndClose, 0, {});
    ASSERT_EQ(r.answer, "");
    ASSERT_EQ(r.saved.rowCount(), 1);
    EXPECT_EQ(r.saved.intValue(0, "goodsid"), keyBefore + 1);
    EXPECT_EQ(r.saved.text(0, "by_goodstype"), "交通");
    // The input carries no start date; the save fills in the day of the test clock.
    EXPECT_EQ(r.saved.text(0, "startdate"), "2024-05-06");
    EXPECT_EQ(r.saved.text(0, "updatetime"), "2024-05-06 10:20:30");
    EXPECT_EQ(r.saved.text(0, "updateop"), "管理员");
    EXPECT_DOUBLE_EQ(r.saved.floatValue(0, "price"), 25.5);
    EXPECT_EQ(r.saved.text(0, "remark"), "") << "empty boxes leave their columns to the default";
}

TEST_F(ItemSaveTest, EmptyNumberIsNumberedAndTypedDuplicatesAreRefused)
{
    ItemInput in = travel();
    // An empty number asks for an automatic one. The same input is saved twice and gets "XM0001"
    // and then "XM0002", so a repeated name is no obstacle.
    in.code.clear();
    ASSERT_EQ(SaveItem(in, ItemSaveAction::SaveAndNew, 0, {}).answer, "");
    ASSERT_EQ(SaveItem(in, ItemSaveAction::SaveAndNew, 0, {}).answer, "");
    EXPECT_EQ(count("select count(*) from aa_goods where tablecode in ('XM0001','XM0002')"), 2);
    // An item with an empty number does not block numbering, and never gets one by typing.
    addItem(90, "", "无编号");
    EXPECT_EQ(SaveItem(in, ItemSaveAction::SaveAndNew, 0, {}).answer, "");
    // Taken after the saves that succeed, so that only the refused one could move it.
    const int keyBefore = tableKey();
    in.code = "xm0001";
    EXPECT_EQ(SaveItem(in, ItemSaveAction::SaveAndNew, 0, {}).answer, "项目编号重复！")
        << "numbers compare without regard to case";
    EXPECT_EQ(tableKey(), keyBefore) << "nothing written, the key counter kept";
}

TEST_F(ItemSaveTest, FailedNumberingFailsTheSave)
{
    // Without this row no automatic number can be made, so the save fails after its key was drawn.
    // Row and key belong to one transaction: neither may remain.
    folder.execData("delete from xt_billconfig where billconfigid=1");
    ItemInput in = travel();
    in.code.clear();
    const int keyBefore = tableKey();
    EXPECT_EQ(SaveItem(in, ItemSaveAction::SaveAndNew, 0, {}).answer, "保存失败！");
    EXPECT_EQ(count("select count(*) from aa_goods"), 0);
    EXPECT_EQ(tableKey(), keyBefore) << "the key drawn is rolled back";
    EXPECT_TRUE(folder.errorLogText().contains("A_10001"));
}

TEST_F(ItemSaveTest, UpdateWritesOnlyChangedColumnsAndStamps)
{
    addItem(15, "JT001", "交通费");
    addItem(16, "ZS001", "住宿费");
    // Gives the row a start date other than the clock's day, so a save that wrote the date again
    // would show.
    folder.execData("update aa_goods set startdate='2020-01-01', remark='old' where goodsid=15");
    // The row as the editor would have loaded it; the save compares the input with it to find the
    // changed columns.
    MemTable loaded = LoadItemRow(15);
    ItemInput in;
    in.name = "交通费";
    in.code = "JT001";
    in.price = 30;
    in.remark = "含'税";
    // A day later than the fixture's clock, so the new stamp cannot be mistaken for an older one.
    SetFixedNow(QDateTime(QDate(2024, 5, 7), QTime(9, 0)));
    const ItemSaveResult r = SaveItem(in, ItemSaveAction::SaveChangeAndClose, 15, loaded);
    ASSERT_EQ(r.answer, "");
    EXPECT_EQ(r.saved.text(0, "remark"), "含'税");
    EXPECT_EQ(r.saved.text(0, "startdate"), "2020-01-01");
    EXPECT_EQ(r.saved.text(0, "updatetime"), "2024-05-07 09:00:00");
    // Differs only in case from "ZS001" of item 16, so the update must be refused as a duplicate.
    in.code = "zs001";
    EXPECT_EQ(SaveItem(in, ItemSaveAction::SaveChangeAndClose, 15, r.saved).answer,
              "保存失败！编号重复！");
    in.code = "jt001";
    EXPECT_EQ(SaveItem(in, ItemSaveAction::SaveChangeAndClose, 15, r.saved).answer, "")
        << "a change of letter case alone is no clash with the item itself";
    // With the row gone the update has nothing to change, and the answer must say so instead of
    // reporting success.
    folder.execData("delete from aa_goods where goodsid=15");
    EXPECT_EQ(SaveItem(in, ItemSaveAction::SaveChangeAndClose, 15, r.saved).answer,
              "保存失败！该资料不存在！");
}

// Needs no database: -3 becomes 0 unless negative prices are allowed, and 4.5 passes unchanged.
TEST(ItemPrice, NegativeBecomesZeroUnlessAllowed)
{
    EXPECT_EQ(ClampItemPrice(-3, false), 0);
    EXPECT_EQ(ClampItemPrice(-3, true), -3);
    EXPECT_EQ(ClampItemPrice(4.5, false), 4.5);
}

} // namespace
