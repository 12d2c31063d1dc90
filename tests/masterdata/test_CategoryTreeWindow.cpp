// The category tree window and its editor: the tree, add and change through the editor, the
// close question, deletions and the chooser mode.
#include "WindowFixture.h"

#include "masterdata/ui/CategoryEditor.h"
#include "masterdata/ui/CategoryTreeFill.h"
#include "masterdata/ui/CategoryTreeWindow.h"

namespace
{

class CategoryTreeWindowTest : public WindowTest
{
  protected:
    void open(bool chooser = false)
    {
        window = std::make_unique<CategoryTreeWindow>();
        // The mode is set before the window is shown; the chooser's tree has an extra root node,
        // 全部, with key -1.
        window->setChooserMode(chooser);
        window->show();
        settle();
    }
    // Key -1 selects the root, which is there only in chooser mode.
    void select(int id) { window->tree->setCurrentItem(FindCategoryNode(window->tree, id)); }
    // Each node as "name<parent name", depth first.
    QStringList nodes()
    {
        QStringList out;
        for (QTreeWidgetItemIterator it(window->tree); *it; ++it)
            out << (*it)->text(0) + "<" + ((*it)->parent() ? (*it)->parent()->text(0) : "");
        return out;
    }
    std::unique_ptr<CategoryTreeWindow> window;
};

TEST_F(CategoryTreeWindowTest, AddBelowAndBesideThroughTheEditor)
{
    addCategory(1, -1, "交通", "01");
    open();
    select(1);
    // The handler has to be in place before the click, because the editor is modal and these steps
    // run while the click is still being handled.
    onModal = [&](QDialog *d) {
        auto *editor = qobject_cast<CategoryEditor *>(d);
        EXPECT_EQ(editor->parentKey, 1);
        editor->nameBox->setText("市内");
        // Saving this way stores 市内 and empties the name box but keeps the editor open, so a
        // second category can follow under the same parent.
        editor->saveNewButton->click();
        EXPECT_EQ(editor->nameBox->text(), "");
        editor->nameBox->setText("长途");
        editor->saveCloseButton->click();
        return 0;
    };
    window->addBelowButton->click();
    settle();
    EXPECT_EQ(nodes(), QStringList({"交通<", "市内<交通", "长途<交通"}));
    // 长途 is the second child of 01, hence 0102. CT was never typed: it is the pinyin initials of
    // the name.
    EXPECT_EQ(scalar("select levelcode||namecode from aa_goodstype where name='长途'"), "0102CT");
    // the reload keeps the chosen category, opened on its new children
    ASSERT_TRUE(window->tree->currentItem());
    EXPECT_EQ(window->tree->currentItem()->text(0), "交通");
    EXPECT_TRUE(window->tree->currentItem()->isExpanded());
    onModal = [&](QDialog *d) {
        auto *editor = qobject_cast<CategoryEditor *>(d);
        // Adding beside takes the parent of the selected category, here -1, where adding below
        // took the selected category itself.
        EXPECT_EQ(editor->parentKey, -1);
        editor->nameBox->setText("住宿");
        editor->codeBox->setText("ZS");
        editor->saveCloseButton->click();
        return 0;
    };
    window->addBesideButton->click();
    settle();
    // The typed code goes to tablecode only; the level code is still the next one on the top
    // level, 02 after 01.
    EXPECT_EQ(scalar("select levelcode||tablecode from aa_goodstype where name='住宿'"), "02ZS");
}

TEST_F(CategoryTreeWindowTest, ChangeAndTheCloseQuestion)
{
    addCategory(1, -1, "交通", "01");
    addCategory(2, -1, "住宿", "02");
    open();
    select(1);
    onModal = [&](QDialog *d) {
        auto *editor = qobject_cast<CategoryEditor *>(d);
        EXPECT_FALSE(editor->saveNewButton->isVisible());
        // 住宿 was seeded without a code, so its tablecode equals its level code 02 and this entry
        // clashes with it.
        editor->codeBox->setText("02");
        editor->saveCloseButton->click(); // refused: another category has that code
        // The answer is set ahead of close, since the question comes up inside that call.
        boxes.answerWith(QMessageBox::Cancel);
        editor->close(); // the question, answered Cancel: it stays open
        EXPECT_TRUE(editor->isVisible());
        editor->codeBox->setText("JT");
        boxes.answerWith(QMessageBox::Yes);
        editor->close(); // the question, answered Yes: saved and closed
        EXPECT_FALSE(editor->isVisible());
        return 0;
    };
    window->editButton->click();
    settle();
    // One refusal, then the same question twice: answering Cancel leaves the change unsaved, so
    // the next close asks again.
    EXPECT_EQ(boxes.texts, QStringList({"保存失败！编号重复！", "当前数据已更改，是否保存？",
                                        "当前数据已更改，是否保存？"}));
    EXPECT_EQ(scalar("select tablecode from aa_goodstype where goodstypeid=1"), "JT");
}

TEST_F(CategoryTreeWindowTest, DeleteRefusesABranchAndDeletesALeaf)
{
    addCategory(1, -1, "交通", "01");
    addCategory(2, 1, "市内", "0101");
    open();
    window->tree->expandAll();
    select(1);
    window->deleteButton->click();
    select(2);
    window->deleteButton->click();
    // The confirmation comes before the check for children, so the refused branch yields two boxes
    // and the leaf only one.
    EXPECT_EQ(boxes.texts,
              QStringList({"是否确定删除数据？", "该类别包含下级分类，请先删除下级分类！",
                           "是否确定删除数据？"}));
    EXPECT_EQ(nodes(), QStringList({"交通<"}));
    EXPECT_EQ(count("select count(*) from aa_goodstype"), 1);
    // The rights are swapped after both deletions, which needed the full ones, so the last box
    // belongs to the delete-all command.
    setRights("0100403");
    window->deleteAllAction->trigger();
    EXPECT_TRUE(boxes.texts.last().endsWith("项目分类中添加【删除】权限！"));
}

TEST_F(CategoryTreeWindowTest, EditorButtonsFollowTheRightsAndAddsNeedTheirRight)
{
    addCategory(1, -1, "交通", "01");
    open();
    // These rights permit changing but not adding. The add button ends in a message, while the
    // editor still opens for a change with its save-and-new button disabled, as that button would
    // go on to add.
    setRights("0100404");
    window->addBesideButton->click();
    EXPECT_TRUE(boxes.texts.last().endsWith("项目分类中添加【新增】权限！"));
    select(1);
    // Starts as true so that the check after the click fails if the handler never ran.
    bool saveNewEnabled = true;
    onModal = [&](QDialog *d) {
        auto *editor = qobject_cast<CategoryEditor *>(d);
        saveNewEnabled = editor->saveNewButton->isEnabled();
        EXPECT_TRUE(editor->saveCloseButton->isEnabled());
        editor->nameBox->setText("变更");
        editor->cancelButton->click(); // closes without a question
        return 0;
    };
    window->editButton->click();
    EXPECT_FALSE(saveNewEnabled);
    // The one box is the earlier refusal: cancelling dropped the edited name without asking.
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(scalar("select name from aa_goodstype"), "交通");
}

TEST_F(CategoryTreeWindowTest, ChooserHasTheRootAndNeedsASelection)
{
    addCategory(1, -1, "交通", "01");
    open(true);
    EXPECT_EQ(nodes(), QStringList({"全部<", "交通<全部"}));
    // isVisibleTo asks whether the button itself is hidden within the window, whatever the state
    // of the window on screen.
    EXPECT_FALSE(window->addBesideButton->isVisibleTo(window.get()));
    // Nothing is selected after opening, so choosing is refused until a node is current.
    window->chooseButton->click();
    EXPECT_EQ(boxes.texts, QStringList({"请先选择类别！"}));
    // The root is a valid choice and comes back as key -1, the same value that top-level
    // categories carry as their parent.
    select(-1);
    window->chooseButton->click();
    EXPECT_TRUE(window->categoryChosen);
    EXPECT_EQ(window->chosenNode().id, -1);
}

} // namespace
