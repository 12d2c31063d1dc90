// A bill changed in the edit dialog while another copy of the program removed it: deleted it,
// or restored an older data file without it.

#include "ClaimFrameFixture.h"

#include "data/DataAccess.h"
#include "data/DataFileInPlace.h"

#include <functional>

using namespace claimtest;

namespace
{

// Each case opens a stored bill in the edit dialog, changes it there, removes rows behind the
// dialog's back and then saves. The helpers store the bill, open the dialog and read the data file
// directly.
class SaveOfRemovedRowClaim : public ClaimFrameTest
{
  protected:
    // Bill 5 with lines 11 (打车费) and 12 (住宿费).
    static void storeBill(const ProgramFolder &in)
    {
        // The totals agree with the lines below: quantity 2 + 1 = 3, amount 2*5 + 1*15 = 25.
        in.execData("insert into ss_sale(saleid,billcode,billdate,op_name,ywy_name,"
                    "department_name,skfs_name,m_remark,totalqty,totalamt) values(5,'BX-OLD',"
                    "'2026-03-01','管理员','李四','管理部','现金','旧备注',3,25)");
        in.execData("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,amt) "
                    "values(11,5,'XM0001','打车费',2,5,10),(12,5,'XM0002','住宿费',1,15,15)");
        // The rows above are inserted directly with fixed ids, so the highest key of each table is
        // entered by hand to match them.
        in.execData("insert into xt_tablekey(tablename,maxkey) values('ss_sale',5),"
                    "('ss_saledetail',12)");
    }

    // The id must be set before the dialog is shown, and settle lets the pending work finish
    // before a test touches the frame.
    EditClaimDialog *openEdit(int saleId)
    {
        dialog = new EditClaimDialog;
        dialog->SaleId = saleId;
        dialog->show();
        settle();
        return dialog;
    }

    // Asks the data file over a connection of its own, so the answer is what is stored and not
    // what the frame shows.
    static int count(const QString &sql)
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt(sql);
    }

    // Becomes null if the dialog is destroyed on its own, so the delete that ends a case cannot
    // free it twice.
    QPointer<EditClaimDialog> dialog;
};

enum class Removal { BillDeleted, OlderDataRestored, LineDeleted };

TEST_F(SaveOfRemovedRowClaim, FailsSaysWhyLogsItAndKeepsTheClerksBill)
{
    struct Case {
        const char *what;
        Removal removal;
        std::function<void(ClaimBillFrame *)> change;
        int linesShown;
        const char *logged; // the row the error log names
    };
    const auto newRemark = [](ClaimBillFrame *f) { f->remarkBox->setCurrentText("新备注"); };
    // Leaves the header as loaded. The save must still notice that the bill's own row is gone,
    // which is why these cases expect ss_sale in the log and not the line.
    const auto renameLine = [](ClaimBillFrame *f) { typeIntoCell(f, 0, "name", "打车费（机场）"); };
    const Case cases[] = {
        {"remark of a deleted bill", Removal::BillDeleted, newRemark, 2, "ss_sale：saleid=5"},
        {"remark of a bill the restore took back", Removal::OlderDataRestored, newRemark, 2,
         "ss_sale：saleid=5"},
        {"a line of a deleted bill renamed, the header as it was", Removal::BillDeleted, renameLine,
         2, "ss_sale：saleid=5"},
        {"a line added to a bill the restore took back", Removal::OlderDataRestored,
         [](ClaimBillFrame *f) { typeLine(f, "XM0003", "停车费", "1", "6"); }, 3,
         "ss_sale：saleid=5"},
        {"a deleted line renamed and the remark changed", Removal::LineDeleted,
         [&](ClaimBillFrame *f) {
             // Both parts change, so that a failure at the missing line can show whether the new
             // remark was written all the same.
             renameLine(f);
             newRemark(f);
         },
         2, "ss_saledetail：saledetailid=11"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder fresh;
        // The fixture's list outlives a case; without clearing it, the check for exactly one
        // message would fail from the second case on.
        boxes.texts.clear();
        const QString older = fresh.file("older.db");
        // Must run before storeBill: the copy has the same tables but no bill 5.
        fresh.execData("vacuum into '" + older + "'"); // the data before the bill was made
        storeBill(fresh);
        ClaimBillFrame *frame = openEdit(5)->BillFrame;
        ASSERT_TRUE(frame);
        c.change(frame);
        // Taken after the change and before the save, to prove that a failed save leaves the typed
        // texts in place.
        const QStringList linesTyped = {frame->lines().text(0, "name"),
                                        frame->lines().text(1, "name")};

        // The removal has to come after the dialog has loaded the bill and before the save,
        // otherwise the dialog would have nothing to change.
        switch (c.removal) {
        case Removal::BillDeleted:
            fresh.execData("delete from ss_saledetail where saleid=5;"
                           "delete from ss_sale where saleid=5");
            break;
        case Removal::OlderDataRestored:
            ASSERT_EQ(ReplaceContentInPlace(fresh.dataFile(), older), "");
            break;
        case Removal::LineDeleted:
            fresh.execData("delete from ss_saledetail where saledetailid=11");
            break;
        }
        save(frame);

        EXPECT_EQ(boxes.texts, QStringList{"保存失败！该资料不存在！"});
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->Saved, 0);
        EXPECT_FALSE(frame->isBusy());
        EXPECT_TRUE(frame->saveButton->isEnabled());
        ASSERT_EQ(frame->lines().rowCount(), c.linesShown);
        EXPECT_EQ(frame->lines().text(0, "name"), linesTyped[0]);
        EXPECT_EQ(frame->lines().text(1, "name"), linesTyped[1]);
        // The failure goes to the error log file; the xt_log table gets no entry for a save that
        // did not happen.
        EXPECT_EQ(count("select count(*) from xt_log"), 0);
        EXPECT_TRUE(fresh.errorLogText().contains(QString("[B_10013]")));
        EXPECT_TRUE(fresh.errorLogText().contains(QString("保存失败！该资料不存在！（") +
                                                  QString::fromUtf8(c.logged) + "）"))
            << fresh.errorLogText().toStdString();
        if (c.removal == Removal::LineDeleted) {
            EXPECT_EQ(text("select m_remark from ss_sale where saleid=5"), "旧备注");
            EXPECT_EQ(text("select group_concat(name) from ss_saledetail"), "住宿费");
        } else {
            // The save must neither bring the bill back nor leave lines without a bill, not even
            // the newly added one.
            EXPECT_EQ(count("select count(*) from ss_sale"), 0);
            EXPECT_EQ(count("select count(*) from ss_saledetail"), 0);
        }
        // The dialog goes before the folder of this case, which is destroyed at the end of the
        // loop body.
        delete dialog;
    }
}

} // namespace
