// The ribbon's 部门目录 opens the department list modally and 员工目录 the staff list as a tab,
// each only for an operator with its browse right.
#include "MainWindowFixture.h"
#include "WindowTestSteps.h"

#include "common/Globals.h"
#include "masterdata/ui/DepartmentListWindow.h"
#include "masterdata/ui/StaffListWindow.h"

namespace
{

TEST_F(MainWindowTest, DepartmentListOpensModallyAndStaffListOnceAsATab)
{
    QStringList shown;
    // The handler takes the place of the modal loop: it notes the dialog as "title:class" and
    // rejects it.
    SetModalDialogHandler(RejectingDialogRecorder(shown));
    main->RunCommand("departmentList");
    SetModalDialogHandler({});
    EXPECT_EQ(shown, QStringList{"部门目录:DepartmentListWindow"});

    // The second command finds the tab already open, so one caption stands, not two.
    main->RunCommand("staffList");
    main->RunCommand("staffList");
    EXPECT_EQ(captions(), QStringList{"员工目录"});
    // The list's background work has to end before the window is looked up and closed.
    WaitForBackgroundThreads(20000);
    settle();
    auto *list = qobject_cast<StaffListWindow *>(main->ChildWindows().first());
    ASSERT_TRUE(list);
    list->closeButton->click();
    settle();
    EXPECT_TRUE(captions().isEmpty());
}

TEST_F(MainWindowTest, WithoutTheBrowseRightTheListsAreRefused)
{
    OperatorRightsKind = QStringLiteral("其他权限");
    // Neither code grants browsing of these lists, as both refusals below show.
    OperatorRights = QStringLiteral("0100203-0100303");
    SetModalDialogHandler([](QDialog *) {
        ADD_FAILURE() << "no window opens";
        return 0;
    });
    main->RunCommand("departmentList");
    main->RunCommand("staffList");
    SetModalDialogHandler({});
    const QString head =
        QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在"
                       "员工目录->员工资料->");
    // Each command adds one box, in the order run; the head is shared and only the list's name
    // differs.
    EXPECT_EQ(boxes.texts, (QStringList{head + "部门目录中添加【浏览】权限！",
                                        head + "员工目录中添加【浏览】权限！"}));
    EXPECT_TRUE(captions().isEmpty());
}

} // namespace
