// The item editor on its own: rights, refusals, a failed save that keeps the input, the label
// captions of the operator's layout, the category pop-up, and a save on a full disk.
#include "SmallDisk.h"
#include "WindowFixture.h"

#include "common/FailureReasons.h"
#include "data/DataAccess.h"
#include "grids/ui/ListGrid.h"
#include "grids/ui/OneColumnPicker.h"
#include "grids/ui/PickerBox.h"
#include "masterdata/ui/CategoryTreeFill.h"
#include "masterdata/ui/ItemEditor.h"
#include "masterdata/ui/PopupBox.h"

#include <QApplication>
#include <QFile>

#include <cerrno>

namespace
{

// Opens the item editor next to an opener grid, as the list window would, and checks what reaches
// the database and the grid. The opener, the mode and any preset category have to be set before
// the editor is shown, since that is when the tests expect them to be read.
class ItemEditorTest : public WindowTest
{
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        addCategory(1, -1, "交通", "01");
        addItem(7, "JT001", "出租车", 1);
    }
    // A grid like an opener's, holding the item rows.
    void openerWith(int key)
    {
        GridPageResult page;
        // Uses the item query's own source and field list, so that the grid has the columns the
        // editor expects from an opener.
        OpenQueryIntoTable(page.rows, ItemQuerySource, ItemQueryFields, "goodsid", "goodsid",
                           "goodsid=" + QString::number(key));
        opener.model()->setTable(page.rows);
        // The focused row tells a change editor which item to open.
        opener.view()->setCurrentIndex(opener.model()->index(0, 0));
    }
    void show(ItemEditor &editor)
    {
        editor.openerGrid = opener.view();
        editor.show();
        settle();
    }
    // A fixture member, so it outlives the editors, which keep a pointer to its view.
    ListGrid opener;
};

TEST_F(ItemEditorTest, RightsEnableTheSaveButtons)
{
    const struct {
        const char *rights;
        bool saveNew, saveClose;
    } cases[] = {{"0100503", true, false}, {"0100504", false, true}, {"", false, false}};
    for (const auto &c : cases) {
        // Set before the editor is built, so the buttons reflect the rights of this case.
        setRights(c.rights);
        ItemEditor editor;
        show(editor);
        EXPECT_EQ(editor.saveNewButton->isEnabled(), c.saveNew) << c.rights;
        EXPECT_EQ(editor.saveCloseButton->isEnabled(), c.saveClose) << c.rights;
    }
}

TEST_F(ItemEditorTest, ChangeShowsTheItemAndRefusesAnEmptyNumber)
{
    folder.execData("update aa_goods set updateop='管理员', updatetime='2020-03-19 12:36:00' "
                    "where goodsid=7");
    openerWith(7);
    ItemEditor editor;
    editor.changeMode = true;
    show(editor);
    EXPECT_EQ(editor.itemKey(), 7);
    EXPECT_EQ(editor.nameBox->text(), "出租车");
    EXPECT_EQ(editor.categoryBox->text(), "交通");
    EXPECT_EQ(editor.updateLogLabel->text(), "管理员最后更新于2020-03-19 12:36:00");
    // Blanks count as empty. The first press reports the number because the name is still filled
    // in. With both blank the second press reports the name, so the name is tested first.
    editor.codeBox->setText("  ");
    editor.saveCloseButton->click();
    editor.nameBox->setText(" ");
    editor.saveCloseButton->click();
    settle();
    EXPECT_EQ(boxes.texts,
              QStringList({"项目编号不能为空，请重新输入！", "项目名称不能为空，请重新输入！"}));
    EXPECT_EQ(count("select count(*) from aa_goods where name='出租车'"), 1);
}

TEST_F(ItemEditorTest, AFailedSaveKeepsTheInputAndTheOpenerUnchanged)
{
    openerWith(7);
    ItemEditor editor;
    show(editor);
    editor.nameBox->setText("另一个");
    // Clashes with JT001, as item numbers are compared without regard to case.
    editor.codeBox->setText("jt001");
    editor.remarkBox->setPlainText("备注");
    editor.saveNewButton->click();
    editor.saveNewButton->click(); // a second press while saving does nothing
    settle();
    EXPECT_EQ(boxes.texts, QStringList({"项目编号重复！"}));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.remarkBox->toPlainText(), "备注");
    // The opener gets a row after a successful save and not on the attempt, so it still holds the
    // single item.
    EXPECT_EQ(opener.model()->recordCount(), 1);
    EXPECT_EQ(count("select count(*) from aa_goods"), 1);
}

// The data file on a disk of its own that is full, its -wal given back by a checkpoint: 保存并新增
// says the data file has no room, keeps what was typed and stores nothing; pressed again once
// there is room, it stores the item.
TEST_F(ItemEditorTest, ASaveOnAFullDiskSaysSoAndSucceedsOnceThereIsRoom)
{
    SmallDisk disk{4 * 1024 * 1024};
    if (!disk.mounted())
        GTEST_SKIP() << "a disk of its own can be mounted by root only";
    // An open connection would go on using the old file after it has been moved.
    CloseThreadConnections();
    const QString kept = disk.file("kept.db");
    ASSERT_TRUE(QFile::copy(folder.dataFile(), kept));
    ASSERT_TRUE(QFile::remove(folder.dataFile()));
    // The program keeps using its usual path, which now leads to the copy on the small disk.
    ASSERT_TRUE(QFile::link(kept, folder.dataFile()));
    // Truncating the -wal has to come before the disk is filled. Space left inside it could be
    // reused, and the save might then succeed without needing any room.
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(disk.leaveRoom(0));

    openerWith(7);
    ItemEditor editor;
    show(editor);
    editor.nameBox->setText("满盘项目");
    editor.remarkBox->setPlainText("备注");
    editor.saveNewButton->click();
    settle();
    EXPECT_EQ(boxes.texts, QStringList{DataFileFullText()});
    // The operator is told that the data file is full, while the log keeps the system's own text
    // for ENOSPC.
    EXPECT_TRUE(folder.errorLogText().contains(FileErrorText(ENOSPC)));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.remarkBox->toPlainText(), "备注");
    disk.lift();
    EXPECT_EQ(count("select count(*) from aa_goods"), 1);

    boxes.texts.clear();
    // Nothing is typed again: the input kept from the failed attempt is what gets stored.
    editor.saveNewButton->click();
    settle();
    EXPECT_EQ(boxes.texts, QStringList());
    EXPECT_EQ(count("select count(*) from aa_goods where name='满盘项目'"), 1);
    // Closed while the disk still exists, so that no connection holds a file on it when it goes
    // out of scope.
    CloseThreadConnections();
}

TEST_F(ItemEditorTest, SaveNewInAChangeEditorInsertsAndLeavesTheChangedRow)
{
    openerWith(7);
    ItemEditor editor;
    editor.changeMode = true;
    show(editor);
    // Save and new accepts an empty number here, whereas saving a change with a blank number is
    // refused.
    editor.codeBox->clear();
    editor.saveNewButton->click();
    settle();
    // The line about the last update belongs to item 7 and disappears once the editor has turned
    // to a new item.
    EXPECT_FALSE(editor.updateLogLabel->isVisible());
    editor.nameBox->setText("第二个");
    editor.saveCloseButton->click();
    settle();
    // Item 7, the copy saved under its old name, and 第二个. The second save inserts too, because the
    // editor no longer refers to item 7.
    EXPECT_EQ(count("select count(*) from aa_goods"), 3);
    EXPECT_EQ(scalar("select name from aa_goods where goodsid=7"), "出租车");
    EXPECT_EQ(column(opener.view(), "name"), QStringList({"出租车", "出租车", "第二个"}));
}

TEST_F(ItemEditorTest, LabelsFollowTheOperatorsLayoutAndUnmatchedOnesAreBlanked)
{
    // Gives two columns captions of the operator's own: 费用名称 in place of 项目名称, and 编码 in place of
    // 项目编号. The other fields have no layout row, so their labels find no caption.
    exec("insert into aa_stafflvcfg(staffid,gridname,m_colno,m_showflag,m_colcaption,"
         "d_colcaption,s_truecolname) values (1,'项目目录主项',1,1,'费用名称','项目名称','name'),"
         "(1,'项目目录主项',2,1,'编码','项目编号','tablecode')");
    ItemEditor editor;
    show(editor);
    EXPECT_EQ(editor.nameLabel->text(), "费用名称：");
    EXPECT_EQ(editor.codeLabel->text(), "编码：");
    const auto labels = editor.findChildren<QLabel *>();
    const bool unitBlank =
        std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text().isEmpty(); });
    EXPECT_TRUE(unitBlank) << "a label without a caption in the layout is blanked";
    // The update line is not a field caption, so the layout does not blank it.
    EXPECT_TRUE(editor.updateLogLabel->text().startsWith("最后更新于"));
    editor.nameBox->clear();
    editor.saveNewButton->click();
    // The refusal names the field by the operator's caption and not by the built-in one.
    EXPECT_EQ(boxes.texts, QStringList({"费用名称不能为空，请重新输入！"}));
}

TEST_F(ItemEditorTest, CategoryPopupChoosesClearsAndTheRootEmpties)
{
    ItemEditor editor;
    editor.presetCategoryId = 1;
    editor.presetCategoryName = "交通";
    show(editor);
    EXPECT_EQ(editor.categoryBox->key(), 1);
    // Node -1 is the root of the tree. Choosing it means no category, so the box falls back to key
    // 0 and an empty text.
    editor.categoryTree->setCurrentItem(FindCategoryNode(editor.categoryTree, -1));
    emit editor.categoryTree->itemDoubleClicked(editor.categoryTree->currentItem(), 0);
    EXPECT_EQ(editor.categoryBox->key(), 0);
    EXPECT_EQ(editor.categoryBox->text(), "");
    editor.categoryTree->setCurrentItem(FindCategoryNode(editor.categoryTree, 1));
    emit editor.categoryTree->itemDoubleClicked(editor.categoryTree->currentItem(), 0);
    EXPECT_EQ(editor.categoryBox->text(), "交通");
    // The clear button gives the same result as choosing the root.
    editor.clearCategoryButton->click();
    EXPECT_EQ(editor.categoryBox->key(), 0);
}

TEST_F(ItemEditorTest, AnUntouchedPriceKeepsItsDecimalsAndATypedOneIsClamped)
{
    NumberDisplaySettings.point_price = 2;
    // More decimals than the box shows. Writing the displayed 1.23 back would lose the rest, so
    // saving a changed remark must leave the price column alone.
    folder.execData("update aa_goods set price=1.23456 where goodsid=7");
    openerWith(7);
    ItemEditor editor;
    editor.changeMode = true;
    show(editor);
    EXPECT_DOUBLE_EQ(editor.priceBox->value(), 1.23);
    editor.remarkBox->setPlainText("改备注");
    editor.saveCloseButton->click();
    settle();
    EXPECT_DOUBLE_EQ(scalar("select price from aa_goods where goodsid=7").toDouble(), 1.23456);
    // The display settings are global and have to be put back for the tests that follow.
    NumberDisplaySettings = {};
}

TEST_F(ItemEditorTest, PriceBoxGroupsThousandsWhenTheSettingSaysSo)
{
    folder.execData("update aa_goods set price=1234.5 where goodsid=7");
    // Runs with the separator on and off; the setting is in place before the editor is shown.
    for (const int comma : {1, 0}) {
        NumberDisplaySettings.point_price = 2;
        NumberDisplaySettings.comma_price = comma;
        openerWith(7);
        ItemEditor editor;
        editor.changeMode = true;
        show(editor);
        EXPECT_EQ(editor.priceBox->text(), comma ? "1,234.50" : "1234.50");
        // What the clerk types back in, with or without the separator, is read as the number.
        editor.priceBox->setFocus();
        // Selecting the whole text makes the typed number replace the old one.
        editor.priceBox->selectAll();
        // The keys go to the widget that holds the focus, which need not be the box itself.
        QTest::keyClicks(QApplication::focusWidget(), "2,345.6");
        EXPECT_DOUBLE_EQ(editor.priceBox->value(), 2345.6);
    }
    NumberDisplaySettings = {};
}

TEST_F(ItemEditorTest, UnitComesFromTheOneColumnPicker)
{
    // The second unit is stopped and must not be offered.
    exec("insert into aa_unit(unitid,name,useflag) values (4,'次',0),(5,'停用单位',1)");
    ItemEditor editor;
    show(editor);
    // Stands for pressing the box's drop-down button.
    emit editor.unitBox->popupRequested();
    settle();
    EXPECT_EQ(column(editor.unitPicker->list(), "name"), QStringList({"次"}));
    editor.unitPicker->choose();
    EXPECT_EQ(editor.unitBox->text(), "次");
    // The box keeps the unit's key in its tag beside the visible name.
    EXPECT_EQ(editor.unitBox->tag(), 4);
    editor.nameBox->setText("打车");
    editor.saveCloseButton->click();
    settle();
    // The item row stores the unit's name as well, so it can be read here without the unit table.
    EXPECT_EQ(scalar("select unit_name from aa_goods where name='打车'"), "次");
}

} // namespace
