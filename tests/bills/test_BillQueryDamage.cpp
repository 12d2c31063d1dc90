// A damaged page of the bill rows that the start does not read (it reads the first bills, the
// list the last ones first): the bill query says the damage in the start's words, never a count
// of bills above an empty grid; so does its 打印 for a damaged page of styles.
#include "BillQueryFixture.h"
#include "DamagedTablePage.h"

#include <QMenu>

namespace billquery
{
namespace
{

const QString DataFileDamage =
    QStringLiteral("数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）：将备份文件"
                   "中的.bak文件改名为TP_datacfg16.1.db，替换程序文件夹中损坏的文件。");

TEST_F(BillQueryTest, ADamagedPageOfBillsIsSaidNotCounted)
{
    addTodaysBills(3000);
    CloseThreadConnections();
    DamageLastRowsPage(folder.dataFile(), "ss_sale");
    openWindow();
    EXPECT_EQ(boxes.texts, QStringList({DataFileDamage}));
    EXPECT_EQ(ShownEmptyListText(window->billGrid->view()), DataFileDamage);
    EXPECT_EQ(bills()->recordCount(), 0);
    GridPagingBar *bar = window->billGrid->pagingBar();
    EXPECT_EQ(bar->recordText() + " " + bar->pageCountText(), "总记录： 总页数：");
}

// 打印 lists the styles to print with: a damaged page of them is said, never a menu of none.
TEST_F(BillQueryTest, ADamagedPageOfStylesIsSaidWhenPrintListsThem)
{
    addTodaysBills(3);
    openWindow();
    ASSERT_TRUE(boxes.texts.isEmpty());
    CloseThreadConnections();
    DamageLastRowsPage(folder.dataFile(), "pr_printcfg");
    QTest::mouseClick(window->printButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(boxes.texts, QStringList({DataFileDamage}));
    EXPECT_TRUE(!window->printMenu || !window->printMenu->isVisible());
}

} // namespace
} // namespace billquery
