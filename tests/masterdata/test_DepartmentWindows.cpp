// The department list and dialog driven as an operator would.
#include "WindowFixture.h"

#include "grids/PickerEditorHooks.h"
#include "masterdata/ui/DepartmentEditor.h"
#include "masterdata/ui/DepartmentListWindow.h"
#include "masterdata/ui/StaffPickerHooks.h"

#include <QMenu>

namespace
{

// Opens the real list and dialog on three departments: the fixture's 管理部 with key 1, and Z组 and A组
// added here. Dialog steps are registered before the command that opens the dialog, and message
// texts are collected in boxes.texts and failureTexts for checking afterwards.
class DepartmentWindowTest : public WindowTest
{
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        exec("insert into aa_department(departmentid,name,remark) values(5,'Z组',''),(6,'A组','')");
        // The rows above were inserted without going through the key counter. Raising it to 6
        // keeps the next department added from getting a key already in use.
        raiseKey("aa_department", 6);
    }
    std::unique_ptr<DepartmentListWindow> openList()
    {
        auto list = std::make_unique<DepartmentListWindow>();
        list->show();
        settle();
        return list;
    }
    // Runs the dialog the command opens through the test's steps.
    void withEditor(const std::function<void(DepartmentEditor *)> &steps) { withDialog(steps); }
    // Translates a position on screen into a source row through recordOrder(), since the model's
    // index lookup takes source rows. With the names in order A组, Z组, 管理部, view row 2 focuses 管理部.
    static void focusRow(GridView *grid, int viewRow)
    {
        GridModel *m = grid->gridModel();
        grid->setCurrentIndex(m->indexOfSourceRow(m->recordOrder()[viewRow]));
    }
    // Builds the whole refusal text, so that a test compares the full message and not just the
    // name of the operation.
    static QString refusal(const char *operation)
    {
        return QStringLiteral(
                   "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->"
                   "员工资料->部门目录中添加【") +
               QString::fromUtf8(operation) + QStringLiteral("】权限！");
    }
};

} // namespace

TEST_F(DepartmentWindowTest, ListsEveryDepartmentByNameWithItsSixColumns)
{
    auto list = openList();
    GridView *grid = list->grid()->view();
    EXPECT_EQ(column(grid, "name"), (QStringList{"A组", "Z组", "管理部"}));
    EXPECT_EQ(grid->gridModel()->columns().size(), 6);
    // Section 6 is the last of the six columns, so they count from 1 and section 0 is not one of
    // them.
    EXPECT_EQ(grid->gridModel()->headerData(6, Qt::Horizontal).toString(), "停用标志");
    EXPECT_FALSE(list->grid()->pagingBar()->isVisible());
}

TEST_F(DepartmentWindowTest, SaveAndNewThenSaveAndCloseAddsTwoDepartments)
{
    auto list = openList();
    withEditor([](DepartmentEditor *e) {
        e->nameBox->setText("采购部");
        // setText does not emit editingFinished, so the signal that fills the mnemonic code is
        // sent by hand.
        emit e->nameBox->editingFinished();
        EXPECT_EQ(e->namecodeBox->text(), "CGB");
        e->stoppedBox->setChecked(true);
        click(e->saveNewButton);
        EXPECT_TRUE(e->isVisible());
        // After the first save the dialog stays open with its boxes reset. The stop flag must not
        // carry over to the next department.
        EXPECT_EQ(e->nameBox->text(), "");
        EXPECT_FALSE(e->stoppedBox->isChecked());
        e->nameBox->setText("仓储部");
        click(e->saveCloseButton);
        EXPECT_FALSE(e->isVisible());
    });
    list->addDepartment();
    settle();
    // New rows are appended in the order they were saved and are not sorted in by name; sorting
    // would put 仓储部 before 采购部.
    EXPECT_EQ(column(list->grid()->view(), "name"),
              (QStringList{"A组", "Z组", "管理部", "采购部", "仓储部"}));
    EXPECT_EQ(count("select count(*) from aa_department where name in ('采购部','仓储部')"), 2);
    EXPECT_EQ(count("select useflag from aa_department where name='采购部'"), 1);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(DepartmentWindowTest, AChangeRewritesTheFocusedRowAndADuplicateKeepsTheDialog)
{
    auto list = openList();
    GridView *grid = list->grid()->view();
    focusRow(grid, 2);
    withEditor([](DepartmentEditor *e) {
        EXPECT_EQ(e->nameBox->text(), "管理部");
        EXPECT_EQ(e->billmarkBox->text(), "GL");
        // Differs from the existing A组 in letter case alone, which still counts as a duplicate.
        // The dialog must stay open so that the name can be corrected.
        e->nameBox->setText("a组");
        click(e->saveCloseButton);
        EXPECT_TRUE(e->isVisible());
        e->nameBox->setText("行政部");
        e->controllerBox->setText("李四");
        click(e->saveCloseButton);
    });
    list->editDepartment();
    settle();
    // One message for two presses: the first save was refused and the second went through.
    EXPECT_EQ(boxes.texts, QStringList{"保存失败！名称重复！"});
    EXPECT_EQ(column(grid, "name"), (QStringList{"A组", "Z组", "行政部"}));
    EXPECT_EQ(column(grid, "controller").last(), "李四");
    EXPECT_EQ(scalar("select name from aa_department where departmentid=1").toString(), "行政部");
}

TEST_F(DepartmentWindowTest, AnUnchangedDepartmentClosesWithoutAWrite)
{
    auto list = openList();
    GridView *grid = list->grid()->view();
    focusRow(grid, 0);
    // Changed after the list was loaded. If closing the untouched dialog wrote the list's older,
    // empty remark back, the last check would fail.
    exec("update aa_department set remark='别处改的' where departmentid=6");
    withEditor([](DepartmentEditor *e) {
        EXPECT_EQ(e->nameBox->text(), "A组");
        click(e->saveCloseButton);
        EXPECT_FALSE(e->isVisible());
    });
    list->editDepartment();
    settle();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(scalar("select remark from aa_department where departmentid=6").toString(),
              "别处改的");
}

TEST_F(DepartmentWindowTest, ATypedMnemonicSurvivesAndAnEmptiedOneIsFilledAgain)
{
    DepartmentEditor editor;
    editor.show();
    settle();
    editor.nameBox->setText("人事部");
    editor.namecodeBox->setText("hr");
    // Leaving the name box must not replace a code the operator typed.
    emit editor.nameBox->editingFinished();
    EXPECT_EQ(editor.namecodeBox->text(), "hr");
    editor.namecodeBox->clear();
    // Leaving the emptied code box derives the code from the name again, here RSB from 人事部. With
    // the name empty as well there is nothing to derive from and the code stays empty.
    emit editor.namecodeBox->editingFinished();
    EXPECT_EQ(editor.namecodeBox->text(), "RSB");
    editor.nameBox->clear();
    editor.namecodeBox->clear();
    emit editor.namecodeBox->editingFinished();
    EXPECT_EQ(editor.namecodeBox->text(), "");
    // Return moves on to the next box, as Tab would.
    QTest::keyClick(editor.nameBox, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), editor.namecodeBox);
}

TEST_F(DepartmentWindowTest, CommandsWithoutTheirRightAreRefused)
{
    auto list = openList();
    // The rights are narrowed after the list is open and the commands still refuse, so they are
    // looked up when a command runs.
    setRights("0100202");
    const std::pair<void (DepartmentListWindow::*)(), const char *> cases[] = {
        {&DepartmentListWindow::addDepartment, "新增"},
        {&DepartmentListWindow::editDepartment, "修改"},
        {&DepartmentListWindow::deleteDepartments, "删除"},
        {&DepartmentListWindow::exportGrid, "导出"}};
    for (const auto &[command, operation] : cases) {
        // Cleared for each command, so that exactly one message per command is compared. No dialog
        // steps are registered, so a command has to refuse before it opens a dialog.
        boxes.texts.clear();
        (list.get()->*command)();
        EXPECT_EQ(boxes.texts, QStringList{refusal(operation)}) << operation;
    }
}

TEST_F(DepartmentWindowTest, TheSaveButtonsFollowTheRightsNotTheMode)
{
    setRights("0100203");
    DepartmentEditor editor;
    editor.show();
    settle();
    EXPECT_TRUE(editor.saveNewButton->isEnabled());
    EXPECT_FALSE(editor.saveCloseButton->isEnabled());
    // Return in the last box goes to a save button that is enabled, here the one for save and new.
    QTest::keyClick(editor.remarkBox, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), editor.saveNewButton);
    QTest::mouseClick(editor.saveNewButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{"名称不能为空，请重新输入！"});
}

TEST_F(DepartmentWindowTest, DeletionTakesTheTickedRowsAndListsTheFailures)
{
    // Lets the deletion of Z组 fail in the database while that of A组 succeeds.
    exec("create trigger keep before delete on aa_department when old.name='Z组' "
         "begin select raise(abort,'locked'); end");
    auto list = openList();
    GridView *grid = list->grid()->view();
    tick(grid, {0, 1});
    list->deleteDepartments();
    settle();
    EXPECT_EQ(boxes.texts, QStringList{"是否确定删除？"});
    // The number is the row's place before the deletion: Z组 stood second, although it is first
    // once A组 has gone.
    EXPECT_EQ(failureTexts, QStringList{"序号2：删除失败！"});
    EXPECT_EQ(column(grid, "name"), (QStringList{"Z组", "管理部"}));
    // The row that could not be deleted keeps its tick.
    EXPECT_TRUE(grid->gridModel()->isChecked(grid->gridModel()->recordOrder()[0]));
    EXPECT_EQ(count("select count(*) from aa_department where name='A组'"), 0);
}

TEST_F(DepartmentWindowTest, ThePickersAddButtonProposesItsSearchText)
{
    InstallStaffPickerHooks();
    QVariantHash added;
    PickerAddRequest request;
    request.initialName = QStringLiteral("研发部");
    // The callback receives the saved record in place of a picker. It writes to a local by
    // reference, so that local has to outlive the dialog.
    request.addRow = [&added](const QVariantHash &record) { added = record; };
    withEditor([](DepartmentEditor *e) {
        EXPECT_EQ(e->nameBox->text(), "研发部");
        click(e->saveCloseButton);
    });
    DepartmentEditorHook(request);
    // The hooks are globals, so they are reset to keep later tests from finding them installed.
    DepartmentEditorHook = nullptr;
    StaffEditorHook = nullptr;
    EXPECT_EQ(added.value("name").toString(), "研发部");
    // The record handed to the picker carries the key given on saving, above the 6 set up in the
    // fixture.
    EXPECT_GT(added.value("departmentid").toInt(), 6);
}
