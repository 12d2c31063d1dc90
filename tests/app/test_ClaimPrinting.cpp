// Saving a claim with 打印单据 ticked prints it through the shipped default style: the preview
// shows its pages, and the print is logged and counted once.
#include "../bills/ClaimFrameFixture.h"

#include "app/ui/ClaimEntryHooks.h"
#include "bills/ui/ClaimBillFrame.h"
#include "common/ui/MessageBoxes.h"
#include "printing/BillPrintFields.h"
#include "printing/ui/ReportPreview.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>

namespace
{

using claimtest::ClaimFrameTest;

class ClaimPrintingTest : public ClaimFrameTest
{
  protected:
    void TearDown() override
    {
        SetModalDialogHandler({});
        ClaimHooks.printBill = nullptr;
        ClaimFrameTest::TearDown();
    }
};

TEST_F(ClaimPrintingTest, ASavedClaimWithPrintTickedOpensThePreviewAndCountsThePrint)
{
    QDir().mkpath(folder.file("Print"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_PROGRAM_DIR "/Print/ss_expense_y1.fr3"),
                            folder.file("Print/ss_expense_y1.fr3")));
    BuildBillPrintFields(); // as the main window does when it is made
    InstallClaimEntryHooks();
    OperatorDefaultPrint = true;
    OperatorPrintPreview = true;
    int previewPages = -1;
    SetModalDialogHandler([&](QDialog *dialog) {
        if (auto *preview = qobject_cast<ReportPreview *>(dialog))
            previewPages = preview->pageCount();
        return int(QDialog::Accepted);
    });

    ClaimBillFrame *frame = openNewBill();
    ASSERT_TRUE(frame->printCheck->isEnabled());
    ASSERT_TRUE(frame->printCheck->isChecked());
    ASSERT_GE(frame->printStyleBox->count(), 1); // the shipped default style
    typeLine(frame, "", "打车费", "2", "5");
    save(frame);

    EXPECT_EQ(previewPages, 1) << boxes.texts.join('|').toStdString();
    EXPECT_EQ(scalar("select count(*) from ss_sale"), 1);
    EXPECT_EQ(scalar("select printqty from ss_sale"), 1) << folder.errorLogText().toStdString();
    EXPECT_EQ(scalar("select count(*) from xt_log where opcontent like '【打印】%'"), 1);
}

} // namespace
