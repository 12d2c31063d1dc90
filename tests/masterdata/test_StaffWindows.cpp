// The staff list, the employee dialog and its rights grid driven as an operator would.
#include "GridReading.h"
#include "WindowFixture.h"

#include "common/ui/WaitBox.h"
#include "data/DatabaseGate.h"
#include "grids/PickerEditorHooks.h"
#include "grids/ui/GridColumnEditor.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"
#include "masterdata/StaffList.h"
#include "masterdata/ui/EmployeeEditor.h"
#include "masterdata/ui/StaffListWindow.h"
#include "masterdata/ui/StaffPickerHooks.h"

#include <QHeaderView>
#include <QTabWidget>

namespace
{

// Adds three employees to employee 1 of the base data and drives the real windows. Database loads
// finish in settle(), so a test calls it before it reads what a window shows.
class StaffWindowTest : public WindowTest
{
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        exec("insert into aa_department(departmentid,name) values(2,'财''务部')");
        // useflag 0 means in service and 1 has left, so the list opens with three of the four
        // employees. The department's name holds a quote, so each filter by department also tests
        // the escaping.
        exec("insert into aa_staff(staffid,tablecode,name,department_name,useflag,loginflag) "
             "values(2,'YG0002','张三','财''务部',0,1),(3,'YG0003','李四','管理部',1,1),"
             "(4,'YG0004','王五','财''务部',0,1)");
        raiseKey("aa_staff", 4);
    }
    std::unique_ptr<StaffListWindow> openList()
    {
        auto list = std::make_unique<StaffListWindow>();
        // The unique_ptr owns the window; if closing also deleted it, it would be destroyed twice.
        list->setAttribute(Qt::WA_DeleteOnClose, false);
        list->show();
        settle();
        return list;
    }
    // The steps have to be handed over before the call that opens the dialog, because that call
    // returns only after the dialog has closed.
    void withEditor(const std::function<void(EmployeeEditor *)> &steps) { withDialog(steps); }
    // An operation's number is its column, while a module's row comes from rowOfModule. The click
    // goes to the cell's place in the viewport, so the rights page must be shown and laid out
    // first.
    static void clickCell(RightsGrid *grid, int module, int operation,
                          Qt::MouseButton button = Qt::LeftButton)
    {
        const QRect r =
            grid->visualRect(grid->model()->index(RightsGrid::rowOfModule(module), operation));
        QTest::mouseClick(grid->viewport(), button, {}, r.center());
    }
    // locate gives the row in the table behind the grid, and indexOfSourceRow turns it into the
    // index the view uses. The name must be in the list.
    static void focusRow(GridView *grid, const QString &name)
    {
        GridModel *m = grid->gridModel();
        grid->setCurrentIndex(m->indexOfSourceRow(m->table().locate("name", name)));
    }
    // Reads the data file and not the editor, so it shows what was really saved. Sorting by code
    // frees the comparisons from the order in which the rows were written.
    QStringList rightsOf(int staffId)
    {
        QStringList codes;
        DbConnection conn(DataConnectionDefName);
        QSqlQuery q = conn.exec("select tablecode from xt_authoritydetail where staffid=? "
                                "order by tablecode",
                                {staffId});
        while (q.next())
            codes << q.value(0).toString();
        return codes;
    }
};

} // namespace

TEST(StaffListConditions, SearchTermsAndFilters)
{
    // Item 0 looks in all the searched columns at once, 6 sets no limit, and -1, with no item
    // chosen, hands back the condition passed in. A typed quote is doubled.
    struct Case {
        int item;
        const char *typed;
        const char *expected;
    } cases[] = {
        {1, "O'Neil", " a.tablecode like '%O''Neil%'"},
        {2, "张", " (a.name like '%张%' or a.namecode like '%张%')"},
        {3, "13", " (a.phone like '%13%')"},
        {5, "%", " a.remark like '%%%'"},
        {0, "x",
         " ((a.name like '%x%' or a.namecode like '%x%') or a.tablecode like '%x%' or "
         "a.phone like '%x%' or a.adr like '%x%' or a.remark like '%x%')"},
        {6, "", " 1=1"},
        {-1, "x", "keep"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StaffSearchCondition(c.item, QString::fromUtf8(c.typed), "keep"),
                  QString::fromUtf8(c.expected))
            << c.item;
    // Show all answers with a null string, which differs from 1=1 and from the kept condition.
    EXPECT_TRUE(StaffSearchCondition(StaffSearchShowAll, "x", "keep").isNull());
    // Each filter is added to the search condition with "and". The state All and an empty
    // department add nothing, so the condition comes back unchanged.
    EXPECT_EQ(StaffListCondition("1=1", EmploymentFilter::InService, "财'务部"),
              "1=1 and a.useflag=0 and a.department_name='财''务部'");
    EXPECT_EQ(StaffListCondition("1=1", EmploymentFilter::All, ""), "1=1");
    EXPECT_EQ(StaffListCondition("1=1", EmploymentFilter::Left, ""), "1=1 and a.useflag=1");
}

TEST_F(StaffWindowTest, TheListFollowsTheLayoutTheTreeAndTheEmploymentState)
{
    auto list = openList();
    GridView *grid = list->grid()->view();
    // Column 0 is staffid, the first name in FieldList, so the employee number is column 1.
    EXPECT_EQ(grid->gridModel()->headerData(1, Qt::Horizontal).toString(), "员工编号");
    EXPECT_TRUE(list->FieldList.startsWith("staffid,tablecode,name"));
    EXPECT_EQ(column(grid, "name"), (QStringList{"管理员", "张三", "王五"}));
    EXPECT_EQ(list->grid()->pagingBar()->recordText(), "总记录：3");

    QTreeWidgetItem *root = list->departmentTree->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 2);
    // The department is found by its name, so the test does not depend on the order of the tree's
    // children.
    QTreeWidgetItem *finance =
        root->child(0)->text(0) == "财'务部" ? root->child(0) : root->child(1);
    // Setting the current item in code does not emit itemClicked, so the click is sent by hand.
    list->departmentTree->setCurrentItem(finance);
    emit list->departmentTree->itemClicked(finance, 0);
    settle();
    EXPECT_EQ(column(grid, "name"), (QStringList{"张三", "王五"}));

    // Item 2 searches the names. The department stays in force beside it; with either condition
    // alone 王 would also have to find 王五, so only the narrowing from two rows to one is shown.
    list->searchField->setCurrentIndex(2);
    list->searchText->setText("王");
    list->search();
    settle();
    EXPECT_EQ(column(grid, "name"), QStringList{"王五"});

    list->departmentTree->setCurrentItem(root);
    QTest::mouseClick(list->leftButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(column(grid, "name"), QStringList{"李四"}); // the search was dropped
}

TEST_F(StaffWindowTest, ANewEmployeeIsSavedWithTheRightsClickedInTheGrid)
{
    auto list = openList();
    QTreeWidgetItem *root = list->departmentTree->topLevelItem(0);
    // The department chosen in the tree is the one the editor proposes for a new employee.
    list->departmentTree->setCurrentItem(root->child(0));
    const QString proposed = root->child(0)->text(0);
    withEditor([proposed](EmployeeEditor *e) {
        EXPECT_EQ(e->departmentBox->text(), proposed);
        EXPECT_TRUE(e->flag("loginflag")->isChecked());
        EXPECT_TRUE(e->flag("sk_flag")->isChecked());
        e->box("name")->setText("赵六");
        e->box("idcard")->setText("110101199003077777");
        // setText does not emit editingFinished, so the signal is sent by hand. Characters 7 to 14
        // of the number, 19900307, become the birthday.
        emit e->box("idcard")->editingFinished();
        EXPECT_EQ(e->box("birthday")->text(), "1990-03-07");
        // The cells have a place to click only once their page is in front and its layout events
        // have been handled.
        e->pages->setCurrentWidget(e->rightsPage);
        QApplication::processEvents();
        clickCell(e->rightsGrid, 3, 2);
        clickCell(e->rightsGrid, 5, 4);
        clickCell(e->rightsGrid, 5, 4);                  // back again
        clickCell(e->rightsGrid, 7, 2, Qt::RightButton); // a right click toggles nothing
        // The right click has opened the menu; it is hidden so that it does not catch the clicks
        // that follow.
        e->rightsGrid->menu()->hide();
        EXPECT_EQ(e->rightsGrid->item(RightsGrid::rowOfModule(3), 2)->text(), "√");
        click(e->saveCloseButton);
    });
    list->addEmployee();
    settle();
    const int id = scalar("select staffid from aa_staff where name='赵六'").toInt();
    ASSERT_GT(id, 4);
    // 5/4 was clicked twice and 7/2 only with the right button, so 3/2 is the one right to be
    // stored.
    EXPECT_EQ(rightsOf(id), QStringList{"0100302"});
    EXPECT_EQ(scalar("select birthday from aa_staff where staffid=?", {id}).toString(),
              "1990-03-07");
    EXPECT_EQ(column(list->grid()->view(), "name").last(), "赵六");
    // The highest number in the table was YG0004, so the employee saved without one gets the next.
    EXPECT_EQ(column(list->grid()->view(), "tablecode").last(), "YG0005");
}

TEST_F(StaffWindowTest, SaveAndNewGivesTheNextEmployeeTheSameRightsAndNeverOverwrites)
{
    EmployeeEditor editor;
    editor.show();
    settle();
    editor.box("name")->setText("甲");
    editor.pages->setCurrentWidget(editor.rightsPage);
    QApplication::processEvents();
    // The click also selects the cell, and setRowMarks then marks the selected row: all 8
    // operations of module 9, which is the size tested below.
    clickCell(editor.rightsGrid, 9, 2);
    editor.rightsGrid->setRowMarks(true);
    click(editor.saveNewButton);
    EXPECT_EQ(editor.box("name")->text(), "");
    // A key of 0 makes the next save a new employee. Were the key of 甲 still there, saving 乙 would
    // overwrite him.
    EXPECT_EQ(editor.StaffId, 0);
    editor.box("name")->setText("乙");
    click(editor.saveCloseButton);
    const int first = scalar("select staffid from aa_staff where name='甲'").toInt();
    const int second = scalar("select staffid from aa_staff where name='乙'").toInt();
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    EXPECT_EQ(rightsOf(first).size(), 8);
    // The marks were already saved once for 甲, so they must become pending again for 乙, or he
    // would be stored without rights.
    EXPECT_EQ(rightsOf(second), rightsOf(first));
}

TEST_F(StaffWindowTest, AChangeLoadsTheRowAndWritesTheStoredRowBack)
{
    exec("insert into xt_authoritydetail(authoritydetailid,staffid,tablecode) values"
         "(1,2,'0100302'),(2,2,'0100303')");
    raiseKey("xt_authoritydetail", 2);
    auto list = openList();
    GridView *grid = list->grid()->view();
    focusRow(grid, "张三");
    // The steps save twice: the first click is refused for the blank number and leaves the dialog
    // open, the second one goes through and closes it.
    withEditor([](EmployeeEditor *e) {
        EXPECT_FALSE(e->saveNewButton->isVisible());
        EXPECT_EQ(e->box("tablecode")->text(), "YG0002");
        EXPECT_EQ(e->rightsGrid->item(RightsGrid::rowOfModule(3), 3)->text(), "√");
        // A single space counts as empty.
        e->box("tablecode")->setText(" ");
        click(e->saveCloseButton);
        e->box("tablecode")->setText("YG0009");
        e->box("phone")->setText("555");
        e->pages->setCurrentWidget(e->rightsPage);
        QApplication::processEvents();
        // 3/2 was loaded as marked, so this click revokes it and 0100303 alone remains.
        clickCell(e->rightsGrid, 3, 2);
        click(e->saveCloseButton);
    });
    list->editEmployee();
    settle();
    EXPECT_EQ(boxes.texts, QStringList{"员工编号不能为空，请重新输入！"});
    EXPECT_EQ(rightsOf(2), QStringList{"0100303"});
    // The changed row keeps its place between the two others although its number is now the
    // highest: it was rewritten where it stood.
    EXPECT_EQ(column(grid, "tablecode"), (QStringList{"YG0001", "YG0009", "YG0004"}));
    EXPECT_EQ(scalar("select updateop from aa_staff where staffid=2").toString(), "管理员");
}

TEST_F(StaffWindowTest, LabelsAndTheirMessagesFollowTheOperatorsCaptions)
{
    // The operator's own caption 姓名 differs from the default 员工姓名, so the label and the message
    // show which of the two they use.
    exec("insert into aa_stafflvcfg(staffid,gridname,m_colno,m_showflag,d_colcaption,"
         "m_colcaption,s_truecolname) values(1,'员工目录主项',1,1,'员工姓名','姓名','name')");
    EmployeeEditor editor;
    editor.show();
    settle();
    EXPECT_EQ(editor.labels.value("name")->text(), "姓名：");
    click(editor.saveCloseButton);
    EXPECT_EQ(boxes.texts, QStringList{"姓名不能为空，请重新输入！"});
}

// While the label captions and the rights load, their indicators turn; the form stays usable.
TEST_F(StaffWindowTest, IndicatorsTurnWhileTheLabelsAndRightsLoad)
{
    EmployeeEditor editor;
    ExclusiveDatabaseAccess hold; // the loads wait until the data file is given back
    // Access has to be held before the editor is shown; otherwise the loads could finish before
    // the indicators are looked at.
    ASSERT_TRUE(hold.acquire(10000));
    editor.show();
    // Waits for both indicators together, so neither load may depend on the other having finished.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editor.labelIndicator->isVisible() && editor.rightsIndicator->isVisible(); },
        20000));
    EXPECT_TRUE(editor.labelIndicator->isAnimating());
    EXPECT_TRUE(editor.rightsIndicator->isAnimating());
    hold.release();
    settle();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !editor.labelIndicator->isVisible() && !editor.rightsIndicator->isVisible(); },
        20000));
    EXPECT_FALSE(editor.labelIndicator->isAnimating());
    EXPECT_FALSE(editor.rightsIndicator->isAnimating());
}

TEST_F(StaffWindowTest, WithoutTheRightsSettingRightTheRightsPageIsHidden)
{
    // None of the codes belongs to module 17, the setting of rights.
    setRights("0100303-0100304");
    EmployeeEditor editor;
    editor.show();
    settle();
    // indexOf gives -1 for a widget that is not among the tabs, so the page is taken out and not
    // merely disabled.
    EXPECT_EQ(editor.pages->indexOf(editor.rightsPage), -1);
    EXPECT_FALSE(editor.flag("gly_flag")->isEnabled());
}

TEST_F(StaffWindowTest, TheRightsMenuActsOnTheCellLastSelected)
{
    EmployeeEditor editor;
    editor.show();
    settle();
    RightsGrid *grid = editor.rightsGrid;
    editor.pages->setCurrentWidget(editor.rightsPage);
    grid->setFocus();
    QApplication::processEvents();
    // With no cell selected there is no row or column to act on, so both calls must leave the
    // marks alone.
    grid->setRowMarks(true); // nothing selected yet
    grid->setColumnMarks(true);
    EXPECT_FALSE(grid->marks().hasChanges());

    // The click makes 4/6 the current cell, so column 6 is marked for all modules. Key Down moves
    // to module 5, whose row is then cleared.
    clickCell(grid, 4, 6); // selects and toggles
    grid->setColumnMarks(true);
    QTest::keyClick(grid, Qt::Key_Down);
    grid->setRowMarks(false);
    int marked = 0;
    // Counts over the whole grid, so a mark set in a wrong cell would show too. 19 marks in the
    // column less the one of module 5 leave 18.
    for (int m = 1; m <= RightsModuleCount; ++m)
        for (int o = RightsFirstOperation; o <= RightsLastOperation; ++o)
            marked += grid->marks().marked(m, o);
    EXPECT_EQ(marked, RightsModuleCount - 1); // column 06 but row 5
    EXPECT_EQ(grid->item(RightsGrid::rowOfModule(4), 6)->text(), "√");
    EXPECT_EQ(grid->item(RightsGrid::rowOfModule(5), 6)->text(), "");
    grid->setAllMarks(false);
    // Nothing was loaded for a new employee, so an empty grid equals the starting point even after
    // marks were set and cleared.
    EXPECT_FALSE(grid->marks().hasChanges());
}

TEST_F(StaffWindowTest, EnterMovesDownTheBoxesAndShowsTheFirstPage)
{
    EmployeeEditor editor;
    editor.show();
    settle();
    // The key is sent to a box on the first page while the rights page is in front, so Enter has
    // to bring the first page back as well as move the focus.
    editor.pages->setCurrentWidget(editor.rightsPage);
    QTest::keyClick(editor.box("phone"), Qt::Key_Return);
    EXPECT_EQ(editor.pages->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), editor.box("birthday"));
    QTest::keyClick(editor.box("birthday"), Qt::Key_Return);
    // The box may pass its focus to a widget inside it, so either one is accepted. The next key
    // goes to whichever widget has it.
    EXPECT_TRUE(editor.sexBox->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == editor.sexBox);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), editor.box("place"));
    QTest::keyClick(editor.box("qq"), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), editor.remarkBox);
}

// A search that finds one page or nothing leaves every pager button off, 全部 too.
TEST_F(StaffWindowTest, PagerButtonsOffForOnePageOrNone)
{
    auto list = openList();
    GridPagingBar *bar = list->grid()->pagingBar();
    auto pager = [&] { return PagerState(bar); };
    // The digits stand for the pager buttons, 0 for off. Three employees fit on one page, so there
    // is nowhere to go.
    EXPECT_EQ(pager(), "00000 总记录：3 总页数：1 当前页：1");
    list->searchField->setCurrentIndex(0);
    list->searchText->setText("zzz");
    list->search();
    settle();
    // With nothing found the page count is 0 but the current page still reads 1.
    EXPECT_EQ(pager(), "00000 总记录：0 总页数：0 当前页：1");
    EXPECT_EQ(ShownEmptyListText(list->grid()->view()), "提示：当前没有可显示的数据！");
}

TEST_F(StaffWindowTest, PagesKeepTheFiltersAndAChangedLayoutRebuildsTheColumns)
{
    // Set before the list opens, because its first load already uses it: three employees in pages
    // of two make two pages, the second with 王五 alone. The variable is shared, so the test ends by
    // putting 30 back.
    PageSize = 2;
    auto list = openList();
    GridView *grid = list->grid()->view();
    EXPECT_EQ(list->grid()->pagingBar()->pageCountText(), "总页数：2");
    list->grid()->pagingBar()->nextButton()->click();
    settle();
    EXPECT_EQ(column(grid, "name"), QStringList{"王五"});
    EXPECT_TRUE(list->QueryCondition.endsWith(" and a.useflag=0"));

    // Takes the operator's part in the column dialog: it writes the layout rows straight to the
    // table and sets LayoutChanged, which tells the list to rebuild its columns.
    onModal = [this](QDialog *dialog) {
        auto *editor = qobject_cast<GridColumnEditor *>(dialog);
        EXPECT_NE(editor, nullptr);
        exec("insert into aa_stafflvcfg(staffid,gridname,m_colno,m_showflag,m_colcaption,"
             "d_colcaption,s_truecolname,m_colwidth) values(1,'员工目录主项',1,1,'工号','员工编号',"
             "'tablecode',80),(1,'员工目录主项',2,1,'手机','联系电话','phone',80)");
        if (editor)
            editor->LayoutChanged = 1;
        return 0;
    };
    list->editColumns();
    settle();
    // staffid heads the list although the layout does not name it; the configured columns follow
    // in the order of m_colno.
    EXPECT_EQ(list->FieldList, "staffid,tablecode,phone");
    EXPECT_EQ(grid->gridModel()->headerData(2, Qt::Horizontal).toString(), "手机");
    EXPECT_EQ(column(grid, "tablecode"), QStringList{"YG0004"}) << "the same page again";
    PageSize = 30;
}

TEST_F(StaffWindowTest, ADateThatIsNoDateIsRefusedAndNothingIsSaved)
{
    EmployeeEditor editor;
    editor.show();
    settle();
    // The name is filled in because an empty one would be refused with its own message, and the
    // date would not be the reason.
    editor.box("name")->setText("孙八");
    editor.box("entrydate")->setText("2024-13-01");
    click(editor.saveCloseButton);
    EXPECT_EQ(boxes.texts, QStringList{"入职日期格式有误，请按yyyy-mm-dd重新输入！"});
    EXPECT_EQ(QApplication::focusWidget(), editor.box("entrydate"));
    EXPECT_EQ(count("select count(*) from aa_staff where name='孙八'"), 0);
}

TEST(EmployeeBirthDate, ComesFromIdNumbersOf15Or18Characters)
{
    // With 18 characters the date is characters 7 to 14. With 15 it is characters 7 to 12 and the
    // century 19 is added: 900307 gives 1990-03-07. Spaces around the number are ignored; month
    // 13, 30 February and a length of 17 give an invalid date.
    struct Case {
        const char *id;
        QDate date;
    } cases[] = {{"110101199003077777", QDate(1990, 3, 7)},
                 {" 110101900307777 ", QDate(1990, 3, 7)},
                 {"11010119901307777X", QDate()},
                 {"11010119900230777X", QDate()},
                 {"11010119900307777", QDate()},
                 {"", QDate()}};
    for (const Case &c : cases)
        EXPECT_EQ(EmployeeEditor::BirthDateOfIdNumber(QString::fromLatin1(c.id)), c.date) << c.id;
}

TEST_F(StaffWindowTest, CommandsWithoutTheirRightAreRefusedWithTheirPlace)
{
    auto list = openList();
    // The rights are cut down after the list has opened, so each command must test them when it is
    // called.
    setRights("0100302");
    const std::pair<void (StaffListWindow::*)(), const char *> cases[] = {
        {&StaffListWindow::addEmployee, "基础数据->员工资料->员工目录中添加【新增】"},
        {&StaffListWindow::editEmployee, "基础数据->员工资料->员工目录中添加【修改】"},
        {&StaffListWindow::deleteEmployees, "基础数据->员工资料->员工目录中添加【删除】"},
        {&StaffListWindow::exportGrid, "基础数据->员工资料->员工目录中添加【导出】"},
        {&StaffListWindow::editColumns, "员工目录->员工资料->表格列配置中添加【新增】"}};
    for (const auto &[command, place] : cases) {
        // The messages add up over the loop, so they are cleared to leave one refusal for each
        // command.
        boxes.texts.clear();
        (list.get()->*command)();
        EXPECT_EQ(boxes.texts,
                  QStringList{"操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在" +
                              QString::fromUtf8(place) + "权限！"})
            << place;
    }
}

TEST_F(StaffWindowTest, OnlyAnAdministratorResetsThePasswordOfTheFocusedEmployee)
{
    exec("update aa_staff set loginpwd='old' where staffid in (2,4)");
    auto list = openList();
    GridView *grid = list->grid()->view();
    // The tick is on 王五 and the focus on 张三. Both have a password, so the two checks at the end
    // show that the reset follows the focus and not the tick.
    tick(grid, {2});
    focusRow(grid, "张三");
    // These rights are not enough: the reset asks for the administrator's kind of rights, which is
    // set only for the second try.
    setRights("0100302-0100303-0100304-0100305");
    list->resetPassword();
    EXPECT_EQ(boxes.texts,
              QStringList{"操作被阻止！\r\n原因：您没有此项权限！\r\n建议：增加管理员权限！"});
    boxes.texts.clear();
    OperatorRightsKind = QStringLiteral("管理员权限");
    list->resetPassword();
    settle();
    EXPECT_EQ(boxes.texts, (QStringList{"是否确定重置登录密码为空？", "重置密码成功！"}));
    EXPECT_TRUE(scalar("select loginpwd from aa_staff where staffid=2").isNull());
    EXPECT_EQ(scalar("select loginpwd from aa_staff where staffid=4").toString(), "old");
}

TEST_F(StaffWindowTest, DeletionRemovesTheTickedEmployeesOnly)
{
    auto list = openList();
    GridView *grid = list->grid()->view();
    // Rows count from 0, so these are 张三 and 王五, and 管理员 in row 0 stays.
    tick(grid, {1, 2});
    list->deleteEmployees();
    settle();
    EXPECT_EQ(column(grid, "name"), QStringList{"管理员"});
    EXPECT_EQ(list->grid()->pagingBar()->recordText(), "总记录：1");
    EXPECT_EQ(count("select count(*) from aa_staff"), 2); // 管理员 and 李四, who has left
    EXPECT_TRUE(failureTexts.isEmpty());
}

TEST_F(StaffWindowTest, TheStaffPickersAddButtonOpensTheEditorWithItsSearchText)
{
    InstallStaffPickerHooks();
    QVariantHash added;
    PickerAddRequest request;
    request.initialName = QStringLiteral("钱七");
    // The hook reports the saved employee through this callback, and the test keeps the record to
    // read the name and the number given by the save.
    request.addRow = [&added](const QVariantHash &record) { added = record; };
    withEditor([](EmployeeEditor *e) {
        EXPECT_EQ(e->box("name")->text(), "钱七");
        click(e->saveCloseButton);
    });
    StaffEditorHook(request);
    // The hooks are global and would stay in place for the tests that run later, so both are
    // cleared.
    DepartmentEditorHook = nullptr;
    StaffEditorHook = nullptr;
    EXPECT_EQ(added.value("name").toString(), "钱七");
    EXPECT_EQ(added.value("tablecode").toString(), "YG0005");
}

namespace
{

// The staff list's "总记录：" follows the employees 新增 adds and 删除 takes out.
class ClerkReadsCountsStaffList : public StaffWindowTest
{
};

TEST_F(ClerkReadsCountsStaffList, TheCountFollowsAddedAndDeletedEmployees)
{
    auto list = openList();
    GridView *grid = list->grid()->view();
    ASSERT_EQ(list->grid()->pagingBar()->recordText(), "总记录：3");
    // One visit to the dialog saves two employees, the first with save and new, so the list has to
    // take in both.
    withEditor([](EmployeeEditor *e) {
        e->box("name")->setText("赵六");
        click(e->saveNewButton);
        e->box("name")->setText("钱七");
        click(e->saveCloseButton);
    });
    list->addEmployee();
    settle();
    // The three rows shown before keep their places, and the new ones follow from index 3 in the
    // order they were saved.
    EXPECT_EQ(column(grid, "name").mid(3), QStringList({"赵六", "钱七"}));
    EXPECT_EQ(list->grid()->pagingBar()->recordText(), "总记录：5");

    // Row 0 goes, so the count falls from 5 to 4 along with the rows shown.
    tick(grid, {0});
    list->deleteEmployees();
    settle();
    EXPECT_EQ(column(grid, "name").size(), 4);
    EXPECT_EQ(list->grid()->pagingBar()->recordText(), "总记录：4");
}

} // namespace
