// The dictionary window and its entry editor: kinds, add, change, the 保存新增 of a change
// dialog, deletion with refused rows, and rights.
#include "WindowFixture.h"

#include "masterdata/ui/DictionaryEntryEditor.h"
#include "masterdata/ui/DictionaryWindow.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSet>

namespace
{

// Runs the dictionary window over three units, one bill remark and one bill note. Editor steps go
// into onModal before the button is clicked, because the click returns after the dialog has
// closed.
class DictionaryWindowTest : public WindowTest
{
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        exec("insert into aa_unit(unitid,name,namecode,defaultflag,useflag) values "
             "(1,'次','C',0,0),(2,'天','T',1,0),(3,'张','Z',0,0)");
        // The rows were inserted with fixed keys, so the counters are raised to match and the next
        // entry gets a free key.
        raiseKey("aa_unit", 3);
        exec("insert into aa_remark(remarkid,name,typeflag) values (1,'备注一',0),(2,'说明一',1)");
        raiseKey("aa_remark", 2);
        // Created after the rows are in place, so its first load already finds them.
        window = std::make_unique<DictionaryWindow>();
        window->show();
        settle();
    }
    QStringList names() { return column(window->grid, "name"); }
    std::unique_ptr<DictionaryWindow> window;
};

TEST_F(DictionaryWindowTest, OpensOnUnitsAndSwitchesKinds)
{
    EXPECT_EQ(window->kind().caption, "计量单位");
    // The default unit 天 comes last and the others follow by descending key, so 张 with key 3
    // stands before 次 with key 1.
    EXPECT_EQ(names(), QStringList({"张", "次", "天"}));
    const QModelIndex cell = window->grid->gridModel()->index(0, 1);
    EXPECT_FALSE(window->grid->gridModel()->flags(cell) & Qt::ItemIsEditable) << "read-only";
    window->chooseKind(4);
    settle();
    EXPECT_EQ(names(), QStringList({"说明一"}));
}

// Every kind's rows have the grid's one row height, also after the list is loaded again.
TEST_F(DictionaryWindowTest, RowsKeepOneHeightAcrossReloads)
{
    auto heights = [&] {
        // Pending layout work has to be done before row rectangles are measured.
        QApplication::processEvents();
        QSet<int> seen;
        GridModel *model = window->grid->gridModel();
        for (int r = 0; r < model->rowCount(); ++r)
            seen << window->grid->visualRect(model->index(r, 1)).height();
        return seen;
    };
    // The set holds one height when all rows agree. An empty list would give an empty set and
    // fail, so the kinds visited below need at least one row each.
    const QSet<int> one{window->grid->uniformRowHeight()};
    EXPECT_EQ(heights(), one);
    for (int kind : {4, 0, 3, 0}) { // 说明一 has no mnemonic code
        window->chooseKind(kind);
        settle();
        EXPECT_EQ(heights(), one) << "kind " << kind;
    }
}

// At its opening size every column is whole, without a horizontal scroll bar.
TEST_F(DictionaryWindowTest, OpensWideEnoughForEveryColumn)
{
    GridView *grid = window->grid;
    // The summed column widths have to fit the visible width, whatever the individual columns
    // measure.
    EXPECT_LE(grid->header()->length(), grid->viewport()->width());
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
}

TEST_F(DictionaryWindowTest, SaveNewInAChangeDialogNeverOverwritesTheFirstEntry)
{
    window->grid->setCurrentIndex(window->grid->gridModel()->indexOfSourceRow(1)); // 次
    onModal = [&](QDialog *d) {
        auto *editor = qobject_cast<DictionaryEntryEditor *>(d);
        EXPECT_EQ(editor->windowTitle(), "单位");
        EXPECT_EQ(editor->nameBox->text(), "次");
        // The dialog was opened to change 次, but save and new has to store 箱 as a further entry.
        editor->nameBox->setText("箱");
        editor->codeBox->clear();
        editor->saveNewButton->click();
        settle();
        EXPECT_EQ(editor->nameBox->text(), "");
        // After save and new the dialog is no longer tied to 次, so save and close inserts as well.
        // Otherwise 包 would overwrite an entry and the count below would not reach 3.
        editor->nameBox->setText("包");
        editor->saveCloseButton->click();
        settle();
        return 0;
    };
    window->editButton->click();
    EXPECT_EQ(count("select count(*) from aa_unit where name in ('次','箱','包')"), 3);
    EXPECT_EQ(names(), QStringList({"张", "次", "天", "箱", "包"}));
}

TEST_F(DictionaryWindowTest, EditorRefusalsKeepTheDialogOpen)
{
    window->chooseKind(3);
    settle();
    onModal = [&](QDialog *d) {
        auto *editor = qobject_cast<DictionaryEntryEditor *>(d);
        EXPECT_EQ(editor->nameBox->maxLength(), 255);
        // The name is still empty here, which gives the first of the two refusals checked below.
        editor->saveCloseButton->click();
        editor->nameBox->setText("说明一"); // a bill note: no clash among bill remarks
        editor->saveNewButton->click();
        settle();
        editor->nameBox->setText("备注一");
        editor->saveCloseButton->click();
        settle();
        EXPECT_TRUE(editor->isVisible());
        return 0;
    };
    window->addButton->click();
    EXPECT_EQ(boxes.texts, QStringList({"备注不能为空，请重新输入！", "备注重复！"}));
    // The counter stood at 2, so the accepted remark has key 3. Its typeflag 0 shows that it was
    // stored as a bill remark despite sharing its name with a note.
    EXPECT_EQ(scalar("select typeflag from aa_remark where remarkid=3"), 0);
}

TEST_F(DictionaryWindowTest, DeleteAndRights)
{
    // Keeps the unit 天 from being deleted, to mix one success with one failure.
    exec("create trigger keep_day before delete on aa_unit when old.unitid=2 "
         "begin select raise(abort, 'kept'); end");
    // View rows 0 and 2 are 张 and 天. The failure below names 序号3, the place of 天 before 张 was
    // removed.
    tick(window->grid, {0, 2});
    window->deleteButton->click();
    settle();
    EXPECT_EQ(names(), QStringList({"次", "天"}));
    EXPECT_EQ(failureTexts, QStringList({"序号3：删除失败！"}));
    setRights("0100102");
    window->addButton->click();
    window->exportAction->trigger();
    // Counting starts at 1 because the deletion above has already left a message at index 0.
    EXPECT_TRUE(boxes.texts.at(1).endsWith("系统字典中添加【新增】权限！"));
    EXPECT_TRUE(boxes.texts.at(2).endsWith("系统字典中添加【导出】权限！"));
}

} // namespace
