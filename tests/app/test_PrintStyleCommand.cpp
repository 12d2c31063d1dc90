// The ribbon's 打印配置 opens the print-style list modally, only with its browse right.
#include "MainWindowFixture.h"
#include "WindowTestSteps.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "printing/ui/PrintStyleListWindow.h"

namespace
{

// Runs printStyles twice: under the fixture's starting rights one dialog is recorded, then with
// only right 0101203 the count stays at 1 and a message box names the missing right.
TEST_F(MainWindowTest, PrintStylesOpenTheStyleListBehindTheBrowseRight)
{
    QStringList shown;
    SetModalDialogHandler(RejectingDialogRecorder(shown));
    main->RunCommand("printStyles");
    EXPECT_EQ(shown, QStringList{"打印配置:PrintStyleListWindow"});

    OperatorRightsKind = QStringLiteral("其他权限");
    OperatorRights = QStringLiteral("0101203");
    main->RunCommand("printStyles");
    // Cleared before the test ends, because the recorder writes into the local list.
    SetModalDialogHandler({});
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral(
                               "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在"
                               "员工目录->员工资料->打印配置中添加【浏览】权限！")});
}

} // namespace
