/*
 * Checks how stored attachments and files not yet stored are shown: first the paging arithmetic
 * alone, then the picture and PDF viewers as real windows. Tests on stored attachments store their
 * files, load the rows into a table and open a viewer on that table at a row's key, in this order,
 * because the viewer pages through what was loaded. Plain colours tell the pictures apart, so one
 * pixel shows which of them is on screen. Files not yet stored go to the viewers by path, without
 * a table.
 */
#include "AttachmentFixture.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextEdit>

#include "attachments/AttachmentRows.h"
#include "attachments/ui/AttachmentWindowParts.h"
#include "attachments/ui/ImageViewer.h"
#include "attachments/ui/PdfViewer.h"

namespace
{

// The viewers' paging: nothing to page through, the ends, and a list with nothing shown yet.
TEST(AttachmentPaging, StepTargets)
{
    const std::optional<int> none;
    // Positions count from 0 here, so Last of 3 answers 2. With nothing shown the position is -1,
    // and Next must answer none, where a bare position + 1 would give 0.
    const struct {
        PageStep step;
        int count, position;
        std::optional<int> target;
    } cases[] = {
        {PageStep::First, 0, -1, none}, {PageStep::Last, 0, -1, none},
        {PageStep::Prior, 0, -1, none}, {PageStep::Next, 0, -1, none},
        {PageStep::First, 3, 2, 0},     {PageStep::Last, 3, 0, 2},
        {PageStep::Prior, 3, 0, none},  {PageStep::Prior, 3, 2, 1},
        {PageStep::Next, 3, 2, none},   {PageStep::Next, 3, 0, 1},
        {PageStep::Next, 3, -1, none},  {PageStep::Next, 1, 0, none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PageTarget(c.step, c.count, c.position), c.target)
            << int(c.step) << " " << c.count << " " << c.position;
}

class ViewerTest : public AttachmentWindowTest
{
  protected:
    // The viewers get the address of this table, so it has to outlive them; it is a fixture
    // member, while the viewers are locals of the tests.
    MemTable rows;
    // Call it after the last store() of a test, since the viewers see the rows of this table and
    // not the database.
    void load() { LoadAttachmentRows(rows, "refermasterid=15"); }
    // The caller owns the viewer. settle() comes last because the tests read the picture and the
    // texts as soon as they have the viewer.
    std::unique_ptr<ImageViewer> openAt(qint64 key)
    {
        auto viewer = std::make_unique<ImageViewer>();
        viewer->show();
        viewer->showRows(&rows, key);
        settle();
        return viewer;
    }
    // On return the painter is destroyed before the writer, which finishes the file. No further
    // page is begun, so the document has exactly one, the page count the PDF test relies on.
    QString pdf(const QString &name)
    {
        const QString path = folder.file("source/" + name);
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(100, 100, "page");
        return path;
    }
};

// Four rows are stored but only three are pictures, so the total is 3 and two.png is number 2.
// Next goes from it straight to three.bmp, past the PDF row between them.
TEST_F(ViewerTest, PagesThroughPictureRowsOnly)
{
    store(picture("one.png", Qt::red));
    const qint64 two = store(picture("two.png", Qt::green));
    store(document("doc.pdf"));
    store(picture("three.bmp", Qt::blue));
    load();
    auto viewer = openAt(two);
    EXPECT_EQ(viewer->statusText(), "总张数：3 当前张：2");
    EXPECT_EQ(viewer->picture().pixelColor(5, 5), QColor(Qt::green));
    EXPECT_TRUE(viewer->infoText().contains("图片名称：\ntwo.png"))
        << viewer->infoText().toStdString();
    EXPECT_TRUE(viewer->infoText().contains("文件大小："));

    viewer->Next();
    settle();
    // position() counts from 1, as the status text does, unlike the positions of PageTarget(),
    // which start at 0.
    EXPECT_EQ(viewer->position(), 3);
    EXPECT_EQ(viewer->picture().pixelColor(5, 5), QColor(Qt::blue));
    viewer->Next(); // already at the last
    EXPECT_EQ(viewer->position(), 3);
    viewer->First();
    settle();
    EXPECT_EQ(viewer->statusText(), "总张数：3 当前张：1");
    EXPECT_EQ(viewer->picture().pixelColor(5, 5), QColor(Qt::red));
}

// Left and Right page from any widget that has the focus, as long as their button is enabled.
TEST_F(ViewerTest, ViewerKeysPageFromAnyFocusedWidget)
{
    store(picture("one.png", Qt::red));
    const qint64 two = store(picture("two.png", Qt::green));
    store(picture("three.png", Qt::blue));
    load();
    auto viewer = openAt(two);
    // Qt reports a focus widget only within the active window; without this the focus check in the
    // loop would fail.
    QApplication::setActiveWindow(viewer.get());
    const QList<QWidget *> targets = FocusableWidgets(viewer.get());
    // Guards the loop below: with an empty list it would check nothing and still pass.
    ASSERT_GE(targets.size(), 5);
    for (QWidget *target : targets) {
        SCOPED_TRACE(target->metaObject()->className() +
                     (" " + target->objectName()).toStdString());
        target->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Right);
        settle();
        EXPECT_EQ(viewer->position(), 3);
        EXPECT_EQ(viewer->picture().pixelColor(5, 5), QColor(Qt::blue));
        // The key goes to whichever widget has the focus now, not to target: if target is the
        // button just switched off, Qt has moved the focus on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right); // 下一张 is off at the end
        settle();
        EXPECT_EQ(viewer->position(), 3);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Left);
        settle();
        // Each round goes from 2 to 3, stays at 3 and returns to 2, so every widget is tested from
        // the same starting position.
        EXPECT_EQ(viewer->position(), 2);
    }

    // a single file has nothing to page through
    ImageViewer single;
    single.show();
    single.showFile(picture("pending.jpg", Qt::yellow));
    settle();
    QApplication::setActiveWindow(&single);
    for (QWidget *target : FocusableWidgets(&single)) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Right);
        QTest::keyClick(target, Qt::Key_Left);
    }
    settle();
    EXPECT_EQ(single.picture().pixelColor(3, 3), QColor(Qt::yellow));
    EXPECT_TRUE(single.isVisible());
}

// The information panel: its lines with the blank ones between them (and, for a PDF, first),
// every line bold, the captions in the window-text colour and the values in red.
TEST_F(ViewerTest, InformationPanelsShowCaptionsAndRedValues)
{
    const qint64 pictureKey = store(picture("a.png"));
    const qint64 pdfKey = store(pdf("b.pdf"));
    load();
    // The expected sizes come from the loaded rows, so the test does not depend on how many bytes
    // the image and PDF writers produce.
    const QString pictureSize = rows.text(rows.locate("picfileid", pictureKey), "filesize");
    const QString pdfSize = rows.text(rows.locate("picfileid", pdfKey), "filesize");
    auto image = openAt(pictureKey);
    PdfViewer pdfViewer;
    pdfViewer.show();
    pdfViewer.showStored(&rows, pdfKey);
    // Each entry is a caption, its value and a blank line. The remark is empty here, so its
    // caption is followed by two blanks: the empty value and the separator.
    const struct {
        QTextEdit *panel;
        QStringList lines;
    } cases[] = {
        {image->findChild<QTextEdit *>(),
         {"图片名称：", "a.png", "", "备注：", "", "", "文件大小：", pictureSize}},
        {pdfViewer.findChild<QTextEdit *>(),
         {"", "文件名称：", "b.pdf", "", "备注：", "", "", "文件大小：", pdfSize}},
    };
    const QStringList captions = {"图片名称：", "文件名称：", "备注：", "文件大小："};
    for (const auto &c : cases) {
        ASSERT_TRUE(c.panel);
        EXPECT_EQ(c.panel->toPlainText(), c.lines.join('\n'));
        const QColor captionColour = c.panel->palette().color(QPalette::WindowText);
        for (QTextBlock block = c.panel->document()->begin(); block.isValid();
             block = block.next()) {
            if (block.text().isEmpty())
                continue;
            SCOPED_TRACE(block.text().toStdString());
            // A block can consist of several fragments with formats of their own, so each one is
            // checked and not just the first.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                EXPECT_EQ(format.fontWeight(), QFont::Bold);
                EXPECT_EQ(format.foreground().color(),
                          captions.contains(block.text()) ? captionColour : QColor(Qt::red));
            }
        }
        // A cursor at the start keeps the first line in view, even if filling the panel moved it
        // to the end.
        EXPECT_EQ(c.panel->textCursor().position(), 0);
    }
    // the document opens at its natural size
    EXPECT_EQ(pdfViewer.view()->zoomMode(), QPdfView::ZoomMode::Custom);
    EXPECT_DOUBLE_EQ(pdfViewer.view()->zoomFactor(), 1.0);
}

TEST_F(ViewerTest, ZoomStepsAndBounds)
{
    const qint64 key = store(picture("a.jpg"));
    load();
    auto viewer = openAt(key);
    ASSERT_FALSE(viewer->picture().isNull());
    EXPECT_DOUBLE_EQ(viewer->zoomRate(), 1.0);
    // The loops make more calls than the range has room for, so both ends are really reached. The
    // results are compared with a tolerance because tenths added up in binary are not exact.
    for (int i = 0; i < 30; ++i)
        viewer->ZoomIn();
    EXPECT_NEAR(viewer->zoomRate(), 2.9, 1e-9); // stays below 3
    for (int i = 0; i < 40; ++i)
        viewer->ZoomOut();
    EXPECT_NEAR(viewer->zoomRate(), 0.1, 1e-9);
    // A rate of 1.0 is what a picture opens with, and FitToWindow() returns to it from the lower
    // bound.
    viewer->FitToWindow();
    EXPECT_DOUBLE_EQ(viewer->zoomRate(), 1.0);
}

TEST_F(ViewerTest, UndecodablePictureShowsMessage)
{
    // The ending and the bytes disagree: storing accepts the file, and only the attempt to show it
    // ends in the message.
    const qint64 key = store(document("drawing.emf", "not a picture"));
    EXPECT_EQ(myFiles().size(), 1); // no derived pictures for it
    load();
    auto viewer = openAt(key);
    EXPECT_TRUE(viewer->picture().isNull());
    EXPECT_EQ(viewer->imageCaption(), "无图片或图片格式错误！");
}

TEST_F(ViewerTest, ExportNeedsRightAndCopiesStoredPicture)
{
    const qint64 key = store(picture("a.png"));
    load();
    auto viewer = openAt(key);
    const QString target = folder.file("exported.png");
    SetModalDialogHandler([&](QDialog *d) { return AcceptFileDialog(d, {target}); });
    // The viewer is already open when the clerk changes, so the right is looked up on each
    // Export() and not once at opening. Without 0101806 in the list one box appears and no file is
    // written, although the dialog handler stands ready to accept.
    asClerk("0101802");
    BoxRecorder boxes;
    viewer->Export();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("【导出】权限"));
    EXPECT_FALSE(QFileInfo::exists(target));
    asClerk("0101802-0101806");
    viewer->Export();
    EXPECT_EQ(QImage(target).pixelColor(1, 1), QColor(Qt::darkCyan));
    // An unwritable target is reported, not passed over.
    SetModalDialogHandler(
        [&](QDialog *d) { return AcceptFileDialog(d, {folder.file("no/such/dir/x.png")}); });
    // The recorder still holds the refusal from the first export; without clearing it the count
    // below would be 2.
    boxes.texts.clear();
    viewer->Export();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("导出失败！"));
}

TEST_F(ViewerTest, SingleFileModeShowsSourceWithoutNavigation)
{
    ImageViewer viewer;
    viewer.show();
    viewer.showFile(picture("pending.jpg", Qt::yellow));
    settle();
    EXPECT_EQ(viewer.picture().pixelColor(3, 3), QColor(Qt::yellow));
    EXPECT_TRUE(viewer.infoText().isEmpty());
}

TEST_F(ViewerTest, PdfViewerShowsStoredCopyOrSource)
{
    const qint64 key = store(pdf("a.pdf"));
    load();
    {
        PdfViewer viewer;
        viewer.showStored(&rows, key);
        EXPECT_EQ(viewer.document()->status(), QPdfDocument::Status::Ready);
        EXPECT_EQ(viewer.document()->pageCount(), 1);
        EXPECT_TRUE(viewer.infoText().contains("文件名称：\na.pdf"));
    }
    PdfViewer pending;
    pending.showSource(pdf("b.pdf"));
    EXPECT_EQ(pending.document()->pageCount(), 1);
    EXPECT_TRUE(pending.infoText().isEmpty());
    PdfViewer missing;
    // A path without a file must leave an empty document with 0 pages.
    missing.showSource(folder.file("none.pdf"));
    EXPECT_EQ(missing.document()->pageCount(), 0);
}

} // namespace
