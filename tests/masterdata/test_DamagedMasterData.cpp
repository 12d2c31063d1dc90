// A damaged page of master-data rows, which the start does not read: the lists say the damage in
// the start's words instead of listing nothing, and a new item's save says why it failed.
#include "DamagedTablePage.h"
#include "WindowFixture.h"

#include "data/Connections.h"
#include "data/DataAccess.h"
#include "grids/ui/ListGrid.h"
#include "masterdata/ui/CategoryTreeWindow.h"
#include "masterdata/ui/DepartmentListWindow.h"
#include "masterdata/ui/DictionaryWindow.h"
#include "masterdata/ui/ItemEditor.h"
#include "masterdata/ui/ItemListWindow.h"
#include "masterdata/ui/StaffListWindow.h"

#include <functional>

namespace
{

// What the start says of a damaged data file, naming it and what restores it.
const QString DataFileDamage =
    QStringLiteral("数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）：将备份文件"
                   "中的.bak文件改名为TP_datacfg16.1.db，替换程序文件夹中损坏的文件。");

class DamagedMasterDataTest : public WindowTest
{
  protected:
    // Rows 1 to `count` of the table in place of its own (the insert's values for each from
    // `values`), enough for several pages, with its key counter; then the page of the last ones
    // is damaged.
    void fillAndDamage(const QString &table, const QString &insert, int count,
                       const std::function<QVariantList(int)> &values)
    {
        {
            DbConnection conn(DataConnectionDefName);
            Transaction tx(conn);
            conn.exec("delete from " + table); // the rows the installation ships
            for (int row = 1; row <= count; ++row)
                conn.exec(insert, values(row));
            conn.exec("insert or replace into xt_tablekey(tablename,maxkey) values(?,?)",
                      {table, count});
            tx.commit();
        }
        CloseThreadConnections();
        DamageLastRowsPage(folder.dataFile(), table);
    }
    void damageTheItems()
    {
        fillAndDamage(
            "aa_goods",
            "insert into aa_goods(goodsid,tablecode,name,goodstypeid,useflag,unit_name,"
            "price,remark) values(?,?,?,0,0,'次',1,'差旅报销的常用项目')",
            800, [](int id) -> QVariantList {
                return {id, QString("XM%1").arg(id, 4, 10, QChar('0')), QString("项目%1").arg(id)};
            });
    }
};

TEST_F(DamagedMasterDataTest, TheItemListSaysTheDamageInsteadOfNoItems)
{
    damageTheItems();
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

TEST_F(DamagedMasterDataTest, ANewItemsSaveSaysTheDamage)
{
    damageTheItems();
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

// The lists read whole: the departments, a dictionary, the item categories.
TEST_F(DamagedMasterDataTest, TheWholeListsSayTheDamageInsteadOfNoRows)
{
    const auto named = [](const char *prefix) {
        return [prefix](int id) -> QVariantList {
            return {id, QString::fromUtf8(prefix) + QString::number(id), QString("X%1").arg(id)};
        };
    };
    const struct {
        const char *name;
        const char *table;
        const char *insert;
        std::function<QWidget *()> open; // the window, shown; its grid's overlay through shownText
        std::function<QString(QWidget *)> shownText;
    } cases[] = {
        {"departments", "aa_department",
         "insert into aa_department(departmentid,name,namecode,useflag) values(?,?,?,0)",
         [] { return new DepartmentListWindow; },
         [](QWidget *w) {
             return ShownEmptyListText(static_cast<DepartmentListWindow *>(w)->grid()->view());
         }},
        {"units", "aa_unit",
         "insert into aa_unit(unitid,name,namecode,defaultflag,useflag) values(?,?,?,0,0)",
         [] { return new DictionaryWindow; },
         [](QWidget *w) { return ShownEmptyListText(static_cast<DictionaryWindow *>(w)->grid); }},
        {"item categories", "aa_goodstype",
         "insert into aa_goodstype(goodstypeid,name,levelcode,parentid) values(?,?,?,-1)",
         [] { return new CategoryTreeWindow; }, [](QWidget *) { return DataFileDamage; }},
    };
    // Each list reads a table of its own: all three are damaged in the one file.
    for (const auto &c : cases)
        fillAndDamage(c.table, c.insert, 400, named("名称"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        std::unique_ptr<QWidget> window(c.open());
        window->show();
        settle();
        EXPECT_EQ(boxes.texts, QStringList({DataFileDamage}));
        EXPECT_EQ(c.shownText(window.get()), DataFileDamage);
        window.reset();
        settle();
    }
}

// The trees beside a list: their damage is said once the list has loaded, whose rows read well.
TEST_F(DamagedMasterDataTest, ADamagedTreeBesideAListIsSaidOnceTheListHasLoaded)
{
    const struct {
        const char *name;
        const char *table;
        const char *insert;
        std::function<ListGrid *(std::unique_ptr<QWidget> &)> open;
    } cases[] = {
        {"the item categories beside the items", "aa_goodstype",
         "insert into aa_goodstype(goodstypeid,name,levelcode,parentid) values(?,?,?,-1)",
         [](std::unique_ptr<QWidget> &w) {
             auto *items = new ItemListWindow;
             w.reset(items);
             return items->grid;
         }},
        {"the departments beside the staff", "aa_department",
         "insert into aa_department(departmentid,name,namecode,useflag) values(?,?,?,0)",
         [](std::unique_ptr<QWidget> &w) {
             auto *staff = new StaffListWindow;
             staff->setAttribute(Qt::WA_DeleteOnClose, false);
             w.reset(staff);
             return staff->grid();
         }},
    };
    for (const auto &c : cases)
        fillAndDamage(c.table, c.insert, 400, [](int id) -> QVariantList {
            return {id, QString("名称%1").arg(id), QString("X%1").arg(id)};
        });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        std::unique_ptr<QWidget> window;
        ListGrid *list = c.open(window);
        window->show();
        settle();
        EXPECT_EQ(boxes.texts, QStringList({DataFileDamage}));
        EXPECT_NE(ShownEmptyListText(list->view()), DataFileDamage) << "the list itself read well";
        window.reset();
        settle();
    }
}

} // namespace
