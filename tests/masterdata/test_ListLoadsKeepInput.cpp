// What the clerk types and clicks in the item and staff lists while a page still loads, before
// any wait box: keys stay in the search box, and a search, a tree click or a pager button given
// meanwhile is kept and loads its list once the running load ends, never dropped.
#include "HeldListLoad.h"
#include "WindowFixture.h"

#include "common/WaitOverlay.h"
#include "common/ui/BusyState.h"
#include "common/ui/HeldInput.h"
#include "grids/ui/ListGrid.h"
#include "masterdata/ui/CategoryTreeFill.h"
#include "masterdata/ui/ItemListWindow.h"
#include "masterdata/ui/StaffListWindow.h"

#include <QApplication>

namespace
{

using HeldItemLoad = HeldListLoad<const QString &, int>;
using HeldStaffLoad = HeldListLoad<const GridPageQuery &>;

class InputKeptWhileBusyLists : public WindowTest
{
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The box, once shown, takes the clicks: it must not come while the test clicks.
        SetWaitBoxDelay(60000);
        addCategory(1, -1, "交通", "01");
        addCategory(2, -1, "住宿", "02");
        addItem(1, "A1", "出租车", 1);
        addItem(2, "A2", "火车", 1);
        addItem(3, "B1", "酒店", 2);
        addItem(4, "C1", "杂费", 0);
        exec("insert into aa_department(departmentid,name) values(2,'财务部')");
        exec("insert into aa_staff(staffid,tablecode,name,department_name,useflag,loginflag) "
             "values(2,'YG0002','张三','财务部',0,1),(3,'YG0003','李四','管理部',0,1)");
        raiseKey("aa_staff", 3);
    }
    void TearDown() override
    {
        items.reset();
        staff.reset();
        WindowTest::TearDown();
        SetWaitBoxDelay(WaitBoxDelayMs);
    }
    void showActive(QWidget *window)
    {
        window->show();
        settle();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    void openItems()
    {
        items = std::make_unique<ItemListWindow>();
        showActive(items.get());
    }
    void openStaff()
    {
        staff = std::make_unique<StaffListWindow>();
        staff->setAttribute(Qt::WA_DeleteOnClose, false);
        showActive(staff.get());
    }
    // A click on a node of a tree, as the clerk gives it; nothing waited for.
    static void clickNode(QTreeWidget *tree, QTreeWidgetItem *node)
    {
        ASSERT_NE(node, nullptr);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(node).center());
    }
    static QTreeWidgetItem *departmentNode(QTreeWidget *tree, const QString &name)
    {
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    static void typeIntoFocus(const char *keys)
    {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(keys));
    }
    static QString recordText(ListGrid *grid) { return grid->pagingBar()->recordText(); }
    bool loadsEnded()
    {
        if (!QTest::qWaitFor([] { return !IsBusy(); }, 10000))
            return false;
        settle();
        return !IsBusy();
    }
    QStringList itemCodes() { return column(items->grid->view(), "tablecode"); }
    QStringList staffNames() { return column(staff->grid()->view(), "name"); }

    std::unique_ptr<ItemListWindow> items;
    std::unique_ptr<StaffListWindow> staff;
};

// Keys typed into the search box while a page loads stay there; the search they start (Enter or
// 查询) is kept, and its rows, not those of the load it overtook, fill the grid and its counters.
TEST_F(InputKeptWhileBusyLists, AnItemSearchGivenDuringALoadListsItsRows)
{
    const struct {
        const char *how;
        bool byButton;
    } cases[] = {{"Enter in the search box", false}, {"查询", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        openItems();
        items->modeBox->setCurrentIndex(1); // 按项目编号查询
        {
            HeldItemLoad held(ItemListWindow::LoadPage);
            items->refreshAction->trigger(); // 刷新 of every item
            ASSERT_TRUE(held.reached(1));
            ASSERT_TRUE(IsBusy());
            items->searchBox->setFocus();
            typeIntoFocus("A");
            EXPECT_EQ(items->searchBox->text(), "A") << "keys typed during the load";
            if (c.byButton)
                QTest::mouseClick(items->searchButton, Qt::LeftButton);
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            held.release();
            ASSERT_TRUE(loadsEnded());
        }
        EXPECT_EQ(itemCodes(), QStringList({"A1", "A2"}));
        EXPECT_EQ(recordText(items->grid), "总记录：2");
        if (!c.byButton)
            EXPECT_EQ(QApplication::focusWidget(), items->searchBox) << "the clerk typed on";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        items.reset();
    }
}

// Another category node clicked while the rows of one still load: the rows of the last node
// clicked come, whichever load ends first.
TEST_F(InputKeptWhileBusyLists, AnotherCategoryClickedDuringALoadListsItsRows)
{
    openItems();
    {
        HeldItemLoad held(ItemListWindow::LoadPage);
        clickNode(items->tree, FindCategoryNode(items->tree, 1)); // 交通
        ASSERT_TRUE(held.reached(1));
        clickNode(items->tree, FindCategoryNode(items->tree, 2)); // 住宿
        held.release();
        ASSERT_TRUE(loadsEnded());
    }
    EXPECT_EQ(itemCodes(), QStringList({"B1"}));
    EXPECT_EQ(recordText(items->grid), "总记录：1");
    EXPECT_EQ(items->tree->currentItem()->text(0), "住宿");
}

// A pager button clicked while a page loads moves from the page that load leaves.
TEST_F(InputKeptWhileBusyLists, APagerButtonClickedDuringALoadTurnsThePage)
{
    PageSize = 2;
    openItems();
    {
        HeldItemLoad held(ItemListWindow::LoadPage);
        items->refreshAction->trigger();
        ASSERT_TRUE(held.reached(1));
        QTest::mouseClick(items->grid->pagingBar()->nextButton(), Qt::LeftButton);
        held.release();
        ASSERT_TRUE(loadsEnded());
    }
    PageSize = 30;
    EXPECT_EQ(itemCodes(), QStringList({"B1", "C1"}));
    EXPECT_EQ(items->grid->pagingBar()->currentPageText(), "当前页：2");
}

// 删除 clicked while the rows are being replaced would act on rows the clerk no longer sees: it
// waits, nothing is asked nor deleted meanwhile, and it works once the rows have come, on the
// row ticked in them.
TEST_F(InputKeptWhileBusyLists, AnItemDeletionWaitsForTheLoad)
{
    openItems();
    tick(items->grid->view(), {0});
    {
        HeldItemLoad held(ItemListWindow::LoadPage);
        items->refreshAction->trigger();
        ASSERT_TRUE(held.reached(1));
        QTest::mouseClick(items->deleteButton, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(modalTitles.isEmpty());
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_EQ(count("select count(*) from aa_goods"), 4);
        held.release();
        ASSERT_TRUE(loadsEnded());
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return count("select count(*) from aa_goods") == 3 && !IsInputHeld(); }, 10000));
    EXPECT_EQ(boxes.texts.size(), 1) << "删除 asked once";
}

// The staff list the same way: keys and the search given during a load, and a department
// clicked during a load, list their rows once it ends.
TEST_F(InputKeptWhileBusyLists, AStaffSearchGivenDuringALoadListsItsRows)
{
    openStaff();
    staff->searchField->setCurrentIndex(1); // 按员工编号查询
    HeldStaffLoad held(StaffListWindow::LoadPage);
    staff->refresh();
    ASSERT_TRUE(held.reached(1));
    staff->searchText->setFocus();
    typeIntoFocus("YG0003");
    EXPECT_EQ(staff->searchText->text(), "YG0003") << "keys typed during the load";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    held.release();
    ASSERT_TRUE(loadsEnded());
    EXPECT_EQ(staffNames(), QStringList({"李四"}));
    EXPECT_EQ(recordText(staff->grid()), "总记录：1");
    EXPECT_EQ(QApplication::focusWidget(), staff->searchText);
}

TEST_F(InputKeptWhileBusyLists, ADepartmentClickedDuringALoadListsItsRows)
{
    openStaff();
    ASSERT_EQ(staffNames(), QStringList({"管理员", "张三", "李四"}));
    {
        HeldStaffLoad held(StaffListWindow::LoadPage);
        staff->refresh();
        ASSERT_TRUE(held.reached(1));
        clickNode(staff->departmentTree, departmentNode(staff->departmentTree, "财务部"));
        held.release();
        ASSERT_TRUE(loadsEnded());
    }
    EXPECT_EQ(staffNames(), QStringList({"张三"}));
    EXPECT_EQ(recordText(staff->grid()), "总记录：1");
}

} // namespace
