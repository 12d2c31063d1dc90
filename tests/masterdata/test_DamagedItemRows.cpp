// A damaged page of the item rows, which the start does not read: the item list says the damage
// in the start's words instead of listing no items, and a new item's save says why it failed.
#include "DamagedTablePage.h"
#include "WindowFixture.h"

#include "data/Connections.h"
#include "data/DataAccess.h"
#include "grids/ui/ListGrid.h"
#include "masterdata/ui/ItemEditor.h"
#include "masterdata/ui/ItemListWindow.h"

namespace
{

// What the start says of a damaged data file, naming it and what restores it.
const QString DataFileDamage =
    QStringLiteral("数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）：将备份文件"
                   "中的.bak文件改名为TP_datacfg16.1.db，替换程序文件夹中损坏的文件。");

class DamagedItemRowsTest : public WindowTest
{
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        {
            DbConnection conn(DataConnectionDefName);
            Transaction tx(conn);
            for (int id = 1; id <= 800; ++id)
                conn.exec(
                    "insert into aa_goods(goodsid,tablecode,name,goodstypeid,useflag,"
                    "unit_name,price,remark) values(?,?,?,0,0,'次',1,'差旅报销的常用项目')",
                    {id, QString("XM%1").arg(id, 4, 10, QChar('0')), QString("项目%1").arg(id)});
            conn.exec(
                "insert or replace into xt_tablekey(tablename,maxkey) values('aa_goods',800)");
            tx.commit();
        }
        CloseThreadConnections();
        DamageLastRowsPage(folder.dataFile(), "aa_goods");
    }
};

TEST_F(DamagedItemRowsTest, TheItemListSaysTheDamageInsteadOfNoItems)
{
    ItemListWindow window;
    window.show();
    settle();
    EXPECT_EQ(boxes.texts, QStringList({DataFileDamage}));
    EXPECT_EQ(boxes.captions, QStringList({"提示"}));
    // The grid shows why it holds no rows, and counts nothing it could not read.
    EXPECT_EQ(ShownEmptyListText(window.grid->view()), DataFileDamage);
    EXPECT_EQ(window.grid->model()->recordCount(), 0);
    EXPECT_EQ(window.grid->pagingBar()->recordText(), "总记录：");
    EXPECT_EQ(window.grid->pagingBar()->pageCountText(), "总页数：");
    // 刷新 reads again and says it again.
    window.refreshList();
    settle();
    EXPECT_EQ(boxes.texts, QStringList({DataFileDamage, DataFileDamage}));
}

TEST_F(DamagedItemRowsTest, ANewItemsSaveSaysTheDamage)
{
    ListGrid opener;
    ItemEditor editor;
    editor.openerGrid = opener.view();
    editor.show();
    settle();
    editor.codeBox->setText("XM0801");
    editor.nameBox->setText("新项目");
    editor.saveNewButton->click();
    settle();
    EXPECT_EQ(boxes.texts, QStringList({"保存失败！\n" + DataFileDamage}));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.nameBox->text(), "新项目");
    EXPECT_EQ(opener.model()->recordCount(), 0);
}

} // namespace
