// The bill windows over damaged pages: a stored bill whose lines lie on one says the damage in
// the start's words and is not saved as a bill without lines; a new bill says a damaged page of
// the styles it offers.

#include "ClaimFrameFixture.h"
#include "DamagedTablePage.h"

#include "grids/ui/GridView.h"

using namespace claimtest;

namespace
{

const QString DataFileDamage =
    QStringLiteral("数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）：将备份文件"
                   "中的.bak文件改名为TP_datacfg16.1.db，替换程序文件夹中损坏的文件。");

TEST_F(ClaimFrameTest, AStoredBillWhoseLinesCannotBeReadSaysTheDamageAndStaysLocked)
{
    folder.execData("insert into ss_sale(saleid,billcode,billdate,billstate,op_name,ywy_name,"
                    "totalqty,totalamt) values(5,'BX-OLD','2026-03-01',0,'管理员','李四',300,"
                    "1500)");
    {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        for (int id = 1; id <= 300; ++id)
            conn.exec("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,amt,"
                      "d_remark) values(?,5,?,'差旅费',1,5,5,'出差途中的交通与住宿')",
                      {id, QString("XM%1").arg(id, 4, 10, QChar('0'))});
        tx.commit();
    }
    CloseThreadConnections();
    DamageLastRowsPage(folder.dataFile(), "ss_saledetail");

    auto *dialog = new EditClaimDialog;
    dialog->SaleId = 5;
    dialog->show();
    settle();
    ClaimBillFrame *frame = dialog->BillFrame;
    ASSERT_TRUE(frame);
    EXPECT_EQ(boxes.texts, QStringList({DataFileDamage}));
    EXPECT_EQ(frame->billCodeEdit->text(), "BX-OLD");
    EXPECT_EQ(ShownEmptyListText(frame->linesView), DataFileDamage);
    EXPECT_FALSE(frame->saveButton->isEnabled());
}

TEST_F(ClaimFrameTest, ANewBillSaysADamagedPageOfItsPrintStyles)
{
    CloseThreadConnections();
    DamageLastRowsPage(folder.dataFile(), "pr_printcfg");
    ClaimBillFrame *frame = openNewBill();
    ASSERT_TRUE(frame);
    EXPECT_EQ(boxes.texts, QStringList({DataFileDamage}));
    EXPECT_EQ(frame->billCodeEdit->text(), FirstNumber) << "the rest of the bill is there";
}

} // namespace
