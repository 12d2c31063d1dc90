// The ribbon's 单据查询 opens the one bill query window, and its 复制单据 reaches the main
// window's new-bill command; a copy into an open bill with unsaved input asks first.

#include "MainWindowFixture.h"

#include "../bills/ClaimFrameFixture.h"

#include "bills/ui/BillQueryWindow.h"
#include "bills/ui/ClaimBillFrame.h"
#include "bills/ui/ClaimWindows.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"
#include "grids/ui/PickerBox.h"

#include <QApplication>
#include <QLineEdit>

namespace
{

// Lines typed as the bill frame's own tests type them: through the focused cell editor.
struct ClaimTyping : claimtest::ClaimFrameTest {
    using ClaimFrameTest::typeLine;
};

class BillQueryCommandTest : public MainWindowTest
{
  protected:
    void waitForWorkers()
    {
        EXPECT_TRUE(WaitForBackgroundThreads(30000));
        settle();
    }
    // Bill 5 of 李四, with the line 打车费 2 x 5.
    void storeBill()
    {
        folder.execData("insert into ss_sale(saleid,billcode,billdate,ywy_name) "
                        "values(5,'BX-OLD','2026-03-15','李四')");
        folder.execData("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,"
                        "amt) values(11,5,'XM0001','打车费',2,5,10)");
    }
    ClaimBillFrame *openNewBill()
    {
        main->CommandAction("newClaim")->trigger();
        waitForWorkers();
        auto *window = qobject_cast<NewClaimWindow *>(main->ActiveChildWindow());
        return window ? window->BillFrame : nullptr;
    }
    // 单据查询 brought forward (or opened), and its 复制单据 on the focused bill.
    void copyFromQuery()
    {
        main->CommandAction("billQuery")->trigger();
        waitForWorkers();
        auto *query = qobject_cast<BillQueryWindow *>(main->ActiveChildWindow());
        ASSERT_TRUE(query);
        ASSERT_EQ(query->billGrid->model()->recordCount(), 1);
        query->copyAction->trigger();
        waitForWorkers();
    }
    static QStringList lineNames(ClaimBillFrame *frame)
    {
        QStringList names;
        for (int r = 0; r < frame->lines().rowCount(); ++r)
            names << frame->lines().text(r, "name");
        return names;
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

// A copy would replace a bill the operator is typing: it asks as 新单 does. 否 keeps the bill as
// it was typed and drops the copy sources, so a later 新单 starts a plain bill; 是 copies.
TEST_F(BillQueryCommandTest, CopyIntoOpenBillWithTypedLinesAsksFirst)
{
    storeBill();
    main->show();
    main->RefreshCommandStates();
    ClaimBillFrame *frame = openNewBill();
    ASSERT_TRUE(frame);
    ClaimTyping::typeLine(frame, "", "住宿费", "1", "80");
    ASSERT_EQ(lineNames(frame), QStringList{"住宿费"});

    boxes.answerWith(QMessageBox::No);
    copyFromQuery();
    EXPECT_EQ(boxes.captions, QStringList{"询问"});
    EXPECT_EQ(boxes.texts, QStringList{"是否重新开单？"});
    EXPECT_EQ(main->ActiveChildWindow(), frame->hostWindow());
    EXPECT_EQ(lineNames(frame), QStringList{"住宿费"});
    EXPECT_EQ(frame->lines().floatValue(0, "amt"), 80);
    EXPECT_EQ(frame->claimantBox->text(), "张三");
    EXPECT_EQ(CopySourceBillId, 0);
    EXPECT_EQ(CopySourceLinesBillId, 0);
    boxes.answerWith(QMessageBox::Yes);
    QTest::mouseClick(frame->newBillButton, Qt::LeftButton);
    waitForWorkers();
    EXPECT_EQ(frame->lines().rowCount(), 0); // a plain new bill, not the refused copy
    EXPECT_EQ(frame->claimantBox->text(), "张三");

    ClaimTyping::typeLine(frame, "", "住宿费", "1", "80");
    boxes.texts.clear();
    copyFromQuery();
    EXPECT_EQ(boxes.texts, QStringList{"是否重新开单？"});
    EXPECT_EQ(lineNames(frame), QStringList{"打车费"});
    EXPECT_EQ(frame->lines().floatValue(0, "amt"), 10);
    EXPECT_EQ(frame->claimantBox->text(), "李四");
    EXPECT_EQ(CopySourceBillId, 0);
}

// Nothing typed, nothing asked: into a bill just started, and into a copied bill left as it
// came. A typed loan counts as input as a typed line does.
TEST_F(BillQueryCommandTest, CopyIntoOpenBillWithoutInputAsksNothing)
{
    storeBill();
    main->show();
    main->RefreshCommandStates();
    ClaimBillFrame *frame = openNewBill();
    ASSERT_TRUE(frame);
    copyFromQuery();
    EXPECT_EQ(lineNames(frame), QStringList{"打车费"});
    EXPECT_EQ(frame->claimantBox->text(), "李四");
    copyFromQuery();
    EXPECT_EQ(lineNames(frame), QStringList{"打车费"});
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();

    frame->loanEdit->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "30");
    boxes.answerWith(QMessageBox::No);
    copyFromQuery();
    EXPECT_EQ(boxes.texts, QStringList{"是否重新开单？"});
    EXPECT_EQ(frame->loanEdit->text().toDouble(), 30); // as typed, perhaps formatted "30.00"
    EXPECT_EQ(CopySourceBillId, 0);
}

} // namespace
