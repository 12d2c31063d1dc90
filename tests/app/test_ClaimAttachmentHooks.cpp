/*
 * Drives a claim's attachment button with the program's own entry hooks installed, first on a new
 * bill and then on the stored one. Each click leads to a modal dialog, so a handler set beforehand
 * plays the operator: the first adds files and confirms, the second reads the captions. Handler
 * and hook outlive a single test body, so TearDown clears them.
 */
#include "../bills/ClaimFrameFixture.h"

#include <QImage>
#include <QListWidget>

#include "app/ui/ClaimEntryHooks.h"
#include "attachments/ui/AttachmentEditor.h"
#include "attachments/ui/AttachmentGallery.h"

namespace
{

using namespace claimtest;

class ClaimAttachmentTest : public ClaimFrameTest
{
  protected:
    void SetUp() override
    {
        ClaimFrameTest::SetUp();
        InstallClaimEntryHooks();
        // The type icons the program ships.
        QDir().mkpath(folder.file("Filetype"));
        const QDir icons(QStringLiteral(QV_PROGRAM_DIR "/Filetype"));
        // Hidden is asked for because entryList otherwise leaves out files whose names begin with
        // a dot.
        for (const QString &name : icons.entryList(QDir::Files | QDir::Hidden))
            QFile::copy(icons.filePath(name), folder.file("Filetype/" + name));
    }
    void TearDown() override
    {
        // The handlers capture locals of the test body by reference, and those are gone by now, so
        // none may be called again.
        SetModalDialogHandler({});
        ClaimHooks.editAttachments = nullptr;
        ClaimFrameTest::TearDown();
    }
};

// A new bill collects its attachments in the editor; its save stores them; the stored bill then
// shows them in the gallery.
TEST_F(ClaimAttachmentTest, NewBillAttachmentsAreSavedWithTheBillAndShownAfterwards)
{
    QDir().mkpath(folder.file("source"));
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString picture = folder.file("source/发票.png");
    ASSERT_TRUE(image.save(picture));
    const QString pdf = folder.file("source/合同.pdf");
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4");
    f.close();

    ClaimBillFrame *frame = openNewBill();
    ASSERT_TRUE(frame->attachmentsButton->isEnabled());
    typeLine(frame, "A", "打车费", "2", "5");
    SetModalDialogHandler([&](QDialog *d) {
        auto *editor = qobject_cast<AttachmentEditor *>(d);
        if (!editor)
            return int(QDialog::Rejected);
        editor->show();
        settle();
        editor->AddFiles({picture, pdf});
        editor->Confirm();
        return editor->result();
    });
    frame->attachmentsButton->click();
    EXPECT_EQ(scalar("select count(*) from aa_picfile"), 0); // nothing stored before the save
    save(frame);
    const int saleId = scalar("select saleid from ss_sale");
    EXPECT_EQ(scalar("select count(*) from aa_picfile where referbilltype=2 and refermasterid=" +
                     QString::number(saleId) + " and referdetailid=" + QString::number(saleId)),
              2);
    // Two attachment rows go with six files here, so the folder holds more than the two chosen
    // files.
    EXPECT_EQ(QDir(folder.file("MyFile")).entryList(QDir::Files).size(), 6);

    EditClaimDialog dialog;
    dialog.SaleId = saleId;
    dialog.show();
    settle();
    QStringList shown;
    SetModalDialogHandler([&](QDialog *d) {
        auto *gallery = qobject_cast<AttachmentGallery *>(d);
        if (!gallery)
            return int(QDialog::Rejected);
        gallery->show();
        settle();
        for (int i = 0; i < gallery->gallery()->count(); ++i)
            shown << gallery->gallery()->item(i)->text();
        return int(QDialog::Rejected);
    });
    // The handler runs within the click, so shown is filled before the comparison, which also
    // checks that the gallery keeps the order in which the files were added.
    dialog.BillFrame->attachmentsButton->click();
    EXPECT_EQ(shown, QStringList({"发票.png", "合同.pdf"}));
}

} // namespace
