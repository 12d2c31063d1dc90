/*
 * Runs the attachment gallery window against rows and files put in place by the fixture, and
 * checks its list captions, status text, database rows and stored files. A test stores its
 * attachments first, then opens the gallery, since showing the window starts a background load;
 * settle() has to run before results are read. Modal dialogs and message boxes are answered by
 * handlers, which must be installed before the command that raises them. Commands work on checked
 * items, so tests tick list rows by position and then call the gallery's methods directly.
 */
#include "AttachmentFixture.h"

#include <QListWidget>

#include "attachments/ui/AttachmentEditor.h"
#include "attachments/ui/AttachmentGallery.h"
#include "attachments/ui/ImageViewer.h"
#include "attachments/ui/MediaPlayer.h"
#include "attachments/ui/PdfViewer.h"

namespace
{

class GalleryTest : public AttachmentWindowTest
{
  protected:
    // The owner fields are set before show(), because showing starts the load that filters by
    // them. One number serves as both master and detail id, so open(42) looks for refermasterid=42
    // and referdetailid=42.
    std::unique_ptr<AttachmentGallery> open(qint64 owner = 15)
    {
        auto gallery = std::make_unique<AttachmentGallery>();
        gallery->ReferBillType = 2;
        gallery->ReferMasterId = owner;
        gallery->ReferDetailId = owner;
        gallery->show();
        settle();
        return gallery;
    }
    // Texts come in list order, so comparing the result with a QStringList checks the order of the
    // items as well as which ones are shown.
    static QStringList captions(const AttachmentGallery &g)
    {
        QStringList texts;
        for (int i = 0; i < g.gallery()->count(); ++i)
            texts << g.gallery()->item(i)->text();
        return texts;
    }
    // Positions are list rows, not database keys, and must be below the item count because item()
    // returns null beyond it. Ticks add up: nothing is unticked here, so a second call extends the
    // earlier selection.
    static void check(const AttachmentGallery &g, const QList<int> &positions)
    {
        for (int p : positions)
            g.gallery()->item(p)->setCheckState(Qt::Checked);
    }
};

TEST_F(GalleryTest, ListsOwnerRowsInOrderAndHidesConfidentialOnes)
{
    store(document("b.pdf"));
    store(picture("a.jpg")); // defaultflag 0 like the others: key order
    store(document("secret.docx"), true);
    store(document("other.pdf"), false, 99);
    {
        auto gallery = open();
        EXPECT_EQ(captions(*gallery), QStringList({"b.pdf", "a.jpg", "secret.docx"}));
        // The second number is the current row counted from one; it is 1 here for list row 0, and
        // 0 when the list is empty.
        EXPECT_EQ(gallery->statusText(), "总数：3 当前：1");
        // There is no "bm=0" part because this operator may see confidential rows; that is why
        // secret.docx is listed above.
        EXPECT_EQ(gallery->ownerCondition(),
                  "referbilltype=2 and refermasterid=15 and referdetailid=15");
    }
    // These rights do not cover confidential rows. They are switched before the new gallery is
    // opened, since the filter takes effect when the rows are loaded.
    asClerk("0101802");
    auto gallery = open();
    EXPECT_EQ(captions(*gallery), QStringList({"b.pdf", "a.jpg"}));

    auto empty = open(42);
    EXPECT_EQ(empty->gallery()->count(), 0);
    EXPECT_EQ(empty->statusText(), "总数：0 当前：0");
}

TEST_F(GalleryTest, WindowGoneBeforeItsLoadEndsIsLeftAlone)
{
    store(picture("a.jpg"));
    for (int i = 0; i < 5; ++i) {
        auto gallery = std::make_unique<AttachmentGallery>();
        gallery->show(); // starts the load
        gallery.reset(); // freed at once: the worker's steps find no window
    }
    // Runs the steps still queued from all five loads after their windows are gone. The test
    // passes by getting through this without a crash, so it has no values to compare.
    settle();
    SUCCEED();
}

TEST_F(GalleryTest, RowWithoutAnyGlyphCountsButShowsNoItem)
{
    store(document("a.pdf"));
    const qint64 lost = store(picture("lost.jpg"));
    // The l_ file is the small picture the gallery draws for a picture row. The database row
    // itself stays, which is what makes the two counts differ below.
    QFile::remove(folder.file("MyFile/l_" + storedName(lost)));
    QFile::remove(folder.file("Filetype/.new.png")); // no stand-in either
    auto gallery = open();
    EXPECT_EQ(captions(*gallery), QStringList({"a.pdf"}));
    // The total counts loaded rows, not items: two rows match the owner, but only a.pdf got an
    // item.
    EXPECT_EQ(gallery->statusText(), "总数：2 当前：1");
}

TEST_F(GalleryTest, DeletesCheckedRowsWithAllTheirFiles)
{
    const qint64 a = store(picture("a.jpg"));
    const qint64 b = store(document("b.pdf"));
    const qint64 c = store(picture("c.png"));
    const QString keptName = storedName(b);
    auto gallery = open();
    // List rows 0 and 2 are a.jpg and c.png, so the kept row lies between the deleted ones and a
    // mix-up of positions during removal would show.
    check(*gallery, {0, 2});
    BoxRecorder boxes(QMessageBox::Yes);
    gallery->DeleteChecked();
    settle();
    EXPECT_EQ(boxes.texts, QStringList({"是否确定删除数据？"}));
    EXPECT_EQ(rowCount("picfileid in (" + QString::number(a) + "," + QString::number(c) + ")"), 0);
    EXPECT_EQ(myFiles(), QStringList({keptName})); // u_, l_, s_ and m_ went with their files
    EXPECT_EQ(captions(*gallery), QStringList({"b.pdf"}));
    EXPECT_EQ(gallery->statusText(), "总数：3 当前：1"); // the last load's count until a refresh
}

TEST_F(GalleryTest, DeletionRefusalsAndFailures)
{
    store(document("a.pdf"));
    const qint64 b = store(document("b.pdf"));
    auto gallery = open();
    BoxRecorder boxes(QMessageBox::No);
    gallery->DeleteChecked();
    EXPECT_EQ(boxes.texts.value(0), "请先选中图文！");
    check(*gallery, {0, 1});
    // The ticks survive the refusal, so the later calls in this test work on the same two items
    // without checking them again.
    gallery->DeleteChecked(); // answered no
    settle();
    EXPECT_EQ(rowCount(), 2);

    // The second row cannot be deleted: its files stay, both items stay, one message.
    DbConnection(DataConnectionDefName)
        .exec("create trigger keep before delete on aa_picfile when old.picfileid=" +
              QString::number(b) + " begin select raise(abort, 'kept'); end");
    boxes.answerWith(QMessageBox::Yes);
    boxes.texts.clear();
    gallery->DeleteChecked();
    settle();
    EXPECT_EQ(boxes.texts, QStringList({"是否确定删除数据？", "删除失败！"}));
    // Rows are deleted one by one, not as a unit: a.pdf is gone for good although b.pdf failed
    // after it.
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(myFiles(), QStringList({storedName(b)}));
    EXPECT_EQ(gallery->gallery()->count(), 2);

    asClerk("0101802");
    boxes.texts.clear();
    gallery->DeleteChecked();
    // The missing right is reported before the confirmation question, so there is exactly one box.
    // The assertion also guards the index used on the next line.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("【删除】权限")) << boxes.texts[0].toStdString();
}

TEST_F(GalleryTest, ExportCopiesStoredFileAndAsksBeforeOverwriting)
{
    store(document("report.docx", "stored bytes"));
    auto gallery = open();
    const QString target = folder.file("out/report.docx");
    QDir().mkpath(folder.file("out"));
    SetModalDialogHandler([&](QDialog *d) { return AcceptFileDialog(d, {target}); });
    BoxRecorder boxes(QMessageBox::Yes);
    gallery->ExportFirstChecked(); // nothing checked: nothing at all
    EXPECT_TRUE(boxes.texts.isEmpty());

    check(*gallery, {0});
    gallery->OpenFirstChecked(); // no viewer for a document: offered for download
    settle();
    // The download question takes the place of the usual export question, and no overwrite
    // question follows because the target does not exist yet.
    EXPECT_EQ(boxes.texts, QStringList({"该文档需下载后浏览，是否继续？"}));
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "stored bytes");
    out.close();

    // Overwriting is asked; No keeps the file as it was.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("mine");
    out.close();
    boxes.texts.clear();
    boxes.answerWith(QMessageBox::No);
    gallery->ExportFirstChecked();
    settle();
    // No to the first question ends the export at once; the overwrite question is not reached.
    EXPECT_EQ(boxes.texts, QStringList({"是否确定下载图文？"}));
    boxes.texts.clear();
    int asked = 0;
    // Answers by text, so that the export is accepted and only the overwrite is refused. Two
    // questions are therefore expected, and the target must still hold "mine".
    SetMessageBoxAnswerer([&](const QString &, const QString &text, QMessageBox::StandardButtons) {
        ++asked;
        return text.startsWith("文件已存在") ? QMessageBox::No : QMessageBox::Yes;
    });
    gallery->ExportFirstChecked();
    settle();
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "mine");
}

TEST_F(GalleryTest, ExportReportsMissingStoredFile)
{
    const qint64 key = store(document("a.docx"));
    // Only the stored file goes. The row still gets its item, as a document's glyph comes from the
    // type icons, so there is something to check and export.
    QFile::remove(folder.file("MyFile/" + storedName(key)));
    auto gallery = open();
    check(*gallery, {0});
    SetModalDialogHandler(
        [&](QDialog *d) { return AcceptFileDialog(d, {folder.file("a-copy.docx")}); });
    BoxRecorder boxes(QMessageBox::Yes);
    gallery->ExportFirstChecked();
    settle();
    // The first box is the download question, the second the failure. No partial copy may be left
    // at the target.
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[1].startsWith("导出失败！"));
    EXPECT_FALSE(QFileInfo::exists(folder.file("a-copy.docx")));
}

TEST_F(GalleryTest, AddThroughEditorStoresAndReloads)
{
    const QString a = picture("发票.JPG"), b = document("合同.pdf");
    auto gallery = open();
    SetModalDialogHandler([&](QDialog *d) {
        // The handler plays the user while AddAttachments() waits for the dialog. The first
        // settle() lets the editor finish loading, the second lets Confirm() finish storing before
        // the dialog is reported closed.
        if (auto *editor = qobject_cast<AttachmentEditor *>(d)) {
            editor->show();
            settle();
            editor->AddFiles({a, b});
            editor->Confirm();
            settle();
            return int(QDialog::Rejected);
        }
        // Even with Rejected as the result the gallery has to reload, as the captions checked
        // below show.
        return int(QDialog::Rejected);
    });
    gallery->AddAttachments();
    settle();
    EXPECT_EQ(rowCount("refermasterid=15 and referdetailid=15 and referbilltype=2"), 2);
    EXPECT_EQ(captions(*gallery), QStringList({"发票.JPG", "合同.pdf"}));
    EXPECT_EQ(myFiles().size(), 6); // the picture with its four derived pictures, the PDF
}

TEST_F(GalleryTest, ChangeOpensEditorOnCheckedKeysOnly)
{
    const qint64 a = store(document("a.pdf"));
    store(document("b.pdf"));
    const qint64 c = store(document("c.pdf"));
    auto gallery = open();
    BoxRecorder boxes;
    gallery->ChangeChecked();
    EXPECT_EQ(boxes.texts, QStringList({"请先选中图文！"}));
    check(*gallery, {0, 2});
    QString condition;
    SetModalDialogHandler([&](QDialog *d) {
        auto *editor = qobject_cast<AttachmentEditor *>(d);
        // Copied out while the dialog is known to exist, so that it can be compared after
        // ChangeChecked() has returned.
        condition = editor->LoadCondition;
        editor->show();
        settle();
        EXPECT_EQ(editor->rows().rowCount(), 2);
        return int(QDialog::Rejected);
    });
    gallery->ChangeChecked();
    EXPECT_EQ(condition,
              " picfileid=" + QString::number(a) + " or picfileid=" + QString::number(c));
}

TEST_F(GalleryTest, DoubleClickOpensViewerByKind)
{
    store(picture("a.jpg"));
    store(document("b.pdf"));
    auto gallery = open();
    QStringList opened;
    SetModalDialogHandler([&](QDialog *d) {
        opened << d->metaObject()->className();
        return int(QDialog::Rejected);
    });
    // The PDF in row 1 is opened before the picture in row 0, so the expected order follows the
    // ticks and not the list.
    check(*gallery, {1});
    gallery->OpenFirstChecked();
    gallery->gallery()->item(1)->setCheckState(Qt::Unchecked);
    check(*gallery, {0});
    gallery->OpenFirstChecked();
    settle();
    EXPECT_EQ(opened, QStringList({"PdfViewer", "ImageViewer"}));
}

// After a viewer has paged on, the gallery stands on the attachment it showed last.
TEST_F(GalleryTest, TheGalleryStandsOnTheLastAttachmentAViewerShowed)
{
    store(picture("a.jpg"));
    store(document("one.mp4", "1"));
    store(document("two.mp3", "2"));
    auto gallery = open();
    SetModalDialogHandler([&](QDialog *d) {
        // Pages from one.mp4 to two.mp3 inside the handler, before the gallery gets control back
        // and reads where the viewer ended.
        if (auto *player = qobject_cast<MediaPlayer *>(d))
            player->Next();
        return int(QDialog::Rejected);
    });
    check(*gallery, {1});
    gallery->OpenFirstChecked();
    // currentRow() counts from zero and the status text from one, so row 2 reads as 3.
    EXPECT_EQ(gallery->gallery()->currentRow(), 2);
    EXPECT_EQ(gallery->statusText(), "总数：3 当前：3");
}

} // namespace
