// A damaged page of the style rows, which the start does not read: 打印配置 says the damage in
// the start's words instead of listing no style.
#include "DamagedTablePage.h"
#include "StyleWindowFixture.h"

#include "data/Connections.h"

namespace
{

const QString DataFileDamage =
    QStringLiteral("数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）：将备份文件"
                   "中的.bak文件改名为TP_datacfg16.1.db，替换程序文件夹中损坏的文件。");

TEST_F(StyleWindowTest, ADamagedPageOfStylesIsSaidNotListedAsNone)
{
    addStyle(2, "样式二", 2, false);
    CloseThreadConnections();
    DamageLastRowsPage(folder.dataFile(), "pr_printcfg");
    const auto list = openList();
    EXPECT_EQ(boxes.texts, QStringList({DataFileDamage}));
    EXPECT_EQ(ShownEmptyListText(list->grid()->view()), DataFileDamage);
    EXPECT_EQ(list->grid()->model()->recordCount(), 0);
}

} // namespace
