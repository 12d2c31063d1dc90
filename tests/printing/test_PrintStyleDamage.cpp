// A damaged page of the style rows, which the start does not read: 打印配置 and the export of
// print pictures say the damage in the start's words instead of listing no style.
#include "DamagedTablePage.h"
#include "StyleWindowFixture.h"

#include "data/Connections.h"
#include "printing/ui/PrintExportDialog.h"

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

// The export of print pictures offers the styles to export with: a damaged page of them is said.
TEST_F(StyleWindowTest, ADamagedPageOfStylesIsSaidByTheExportDialog)
{
    CloseThreadConnections();
    DamageLastRowsPage(folder.dataFile(), "pr_printcfg");
    PrintExportDialog dialog;
    dialog.show();
    settle();
    EXPECT_EQ(boxes.texts, QStringList({DataFileDamage}));
    EXPECT_EQ(dialog.styleBox->count(), 0);
}

} // namespace
