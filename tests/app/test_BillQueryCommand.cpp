// The ribbon's 单据查询 opens the one bill query window, and its 复制单据 reaches the main
// window's new-bill command.

#include "MainWindowFixture.h"

#include "bills/ui/BillQueryWindow.h"
#include "bills/ui/ClaimBillFrame.h"
#include "bills/ui/ClaimWindows.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"
#include "grids/ui/PickerBox.h"

#include <QLineEdit>

namespace
{

class BillQueryCommandTest : public MainWindowTest
{
  protected:
    void waitForWorkers()
    {
        WaitForBackgroundThreads(10000);
        settle();
    }
};

TEST_F(BillQueryCommandTest, TheRibbonOpensTheQueryAndItsCopyFillsANewBill)
{
    folder.execData("insert into ss_sale(saleid,billcode,billdate,ywy_name) "
                    "values(5,'BX-OLD','2026-03-15','李四')");
    folder.execData("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,amt)"
                    " values(11,5,'XM0001','打车费',2,5,10)");
    main->show();
    main->RefreshCommandStates();
    ASSERT_TRUE(main->CommandAction("billQuery")->isEnabled());
    main->CommandAction("billQuery")->trigger();
    waitForWorkers();
    auto *query = qobject_cast<BillQueryWindow *>(main->ActiveChildWindow());
    ASSERT_TRUE(query);
    EXPECT_EQ(query->billGrid->model()->recordCount(), 1);
    main->RunCommand("billQuery"); // brings the open window forward
    EXPECT_EQ(captions().count("单据查询"), 1);

    query->copyAction->trigger();
    waitForWorkers();
    auto *newBill = qobject_cast<NewClaimWindow *>(main->ActiveChildWindow());
    ASSERT_TRUE(newBill);
    EXPECT_EQ(newBill->BillFrame->claimantBox->text(), "李四");
    EXPECT_EQ(newBill->BillFrame->lines().rowCount(), 1);
    EXPECT_EQ(CopySourceBillId, 0);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
}

} // namespace
