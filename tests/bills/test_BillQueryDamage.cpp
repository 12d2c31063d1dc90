// A damaged page of the bill rows that the start does not read (it reads the first bills, the
// list the last ones first): the bill query says the damage in the start's words, never a count
// of bills above an empty grid.
#include "BillQueryFixture.h"
#include "DamagedTablePage.h"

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

} // namespace
} // namespace billquery
