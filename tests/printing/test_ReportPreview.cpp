/*
 * Drives a report preview window and the bill-printing calls the way an operator would, then
 * checks what can be seen from outside: the page shown, message boxes, exported files, text read
 * back from PDFs, print counts and logs. The fixture adds bills and turns them into a prepared
 * report, which a preview shows, exports or prints. Dialogs are answered by a handler set
 * beforehand, and direct prints go to a file set the same way, so both must be in place before the
 * call or click that needs them. These settings outlast a single call and are cleared after each
 * test.
 */
#include "BoxRecorder.h"
#include "PrintFixture.h"

#include "common/MemTable.h"
#include "common/ui/MessageBoxes.h"
#include "printing/BillPrintJob.h"
#include "printing/ReportExporter.h"
#include "printing/ui/BillPrinting.h"
#include "printing/ui/ReportPreview.h"

#include <QComboBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>

namespace
{

class ReportPreviewTest : public PrintFixture
{
  protected:
    // Handlers set by the tests capture the test's locals by reference, so one left in place would
    // refer to variables that are gone. The output file and the preview choice are put back too,
    // so that the next test starts with neither.
    void TearDown() override
    {
        SetModalDialogHandler({});
        SetPrinterOutputFile({});
        OperatorPrintPreview = false;
    }
    // Compares the whole label, including the & that marks the mnemonic, so "打印(&P)" is found and
    // "打印(P)" is not. Callers use the result without testing it for null, so a label changed in
    // the window has to be changed here as well.
    static QPushButton *Button(QWidget *window, const QString &text)
    {
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    // Gives three pages: A-1 takes index 0, while the 45 items of B-2 run over indexes 1 and 2.
    // The page numbers expected by the tests that use it rest on these item counts.
    std::shared_ptr<PreparedReport> combined()
    {
        addBill(1, "A-1", 2);
        addBill(2, "B-2", 45);
        auto report = std::make_shared<PreparedReport>();
        // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
        // function that returns one.
        EXPECT_EQ(PrepareBillsReport(1, {1, 2}, PrintLogKind::Print, *report), "");
        return report;
    }
};

TEST_F(ReportPreviewTest, NavigatesZoomsAndFindsAcrossPages)
{
    BoxRecorder boxes;
    ReportPreview preview(combined());
    preview.show();
    ASSERT_EQ(preview.pageCount(), 3);
    Button(&preview, "末页")->click();
    EXPECT_EQ(preview.currentPage(), 2);
    Button(&preview, "上一页")->click();
    EXPECT_EQ(preview.currentPage(), 1);
    Button(&preview, "首页")->click();
    Button(&preview, "上一页")->click(); // stays on the first page
    EXPECT_EQ(preview.currentPage(), 0);
    // The spin box counts pages from 1 and currentPage() from 0, so 3 leads to index 2.
    preview.findChild<QSpinBox *>()->setValue(3);
    EXPECT_EQ(preview.currentPage(), 2);
    // Keyboard focus takes effect in the active window, so the preview is activated before the
    // scroll area asks for focus.
    QApplication::setActiveWindow(&preview);
    auto *pages = preview.findChild<QScrollArea *>();
    pages->setFocus();
    QTest::keyClick(pages, Qt::Key_PageUp);
    EXPECT_EQ(preview.currentPage(), 1);
    QTest::keyClick(pages, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(preview.currentPage(), 2);

    auto *zoom = preview.findChild<QComboBox *>();
    zoom->setCurrentIndex(zoom->findText("200%"));
    // Changing the index from code doesn't emit activated, which Qt keeps for a choice made by the
    // user, so the test emits it itself.
    emit zoom->activated(zoom->currentIndex());
    EXPECT_DOUBLE_EQ(preview.zoom(), 2.0);

    // Find goes on from the page shown and wraps round past the last page.
    auto *find = preview.findChild<QLineEdit *>();
    // Lower case on purpose: the bill is B-2, so this also shows that the search ignores case.
    find->setText("b-2");
    Button(&preview, "查找(&F)")->click();
    EXPECT_EQ(preview.currentPage(), 1); // from page 3, round to the title of the second bill
    EXPECT_TRUE(preview.findNext("项目45"));
    EXPECT_EQ(preview.currentPage(), 2);
    EXPECT_TRUE(preview.findNext("A-1"));
    EXPECT_EQ(preview.currentPage(), 0);
    // Wrapping past the last page is silent; the box appears when the words are nowhere in the
    // report.
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_FALSE(preview.findNext("没有这些字"));
    EXPECT_EQ(boxes.texts, QStringList{"未找到“没有这些字”！"});
}

TEST_F(ReportPreviewTest, ExportsThroughTheSaveDialog)
{
    BoxRecorder boxes;
    ReportPreview preview(combined());
    const QString target = path("导出/单据");
    QDir().mkpath(path("导出"));
    SetModalDialogHandler([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        if (!files)
            return int(QDialog::Rejected);
        // The target has no suffix, so the .gif expected below has to come from the filter chosen
        // here.
        files->selectNameFilter("GIF图片(*.gif)");
        files->selectFile(target);
        return int(QDialog::Accepted);
    });
    Button(&preview, "导出(&E)")->click();
    ASSERT_EQ(boxes.texts, QStringList{"导出成功！已保存到本机电脑上：" + target + ".gif"});
    // One GIF holds the whole report, a frame for each of its three pages.
    EXPECT_EQ(QImageReader(target + ".gif").imageCount(), 3);
}

TEST_F(ReportPreviewTest, PrintingABillLogsCountsAndPrintsOrPreviews)
{
    addBill(7, "BX-0007", 3);
    MemTable grid;
    grid.open({{"saleid", FieldType::Integer}, {"printqty", FieldType::Integer}});
    grid.appendLoadedRow({7, 0});

    // Straight to the printer when the operator does not preview.
    SetPrinterOutputFile(path("printer.pdf"));
    ASSERT_EQ(PrintBillWithStyle(7, 1, BillPrintOutput::OperatorChoice, &grid, nullptr), "");
    EXPECT_TRUE(PdfText(path("printer.pdf")).contains("BX-0007"));

    // The preview when the operator asks for it; the counts are in before it opens.
    OperatorPrintPreview = true;
    int previewed = 0;
    SetModalDialogHandler([&](QDialog *dialog) {
        auto *preview = qobject_cast<ReportPreview *>(dialog);
        EXPECT_NE(preview, nullptr);
        if (preview) {
            previewed = preview->pageCount();
            // Read while the preview is still open: one from the direct print above and one for
            // this call make 2. Rejecting the dialog afterwards doesn't take the count back.
            EXPECT_EQ(printCount(7), 2);
        }
        return int(QDialog::Rejected);
    });
    ASSERT_EQ(PrintBillWithStyle(7, 1, BillPrintOutput::OperatorChoice, &grid, nullptr), "");
    EXPECT_EQ(previewed, 1);
    EXPECT_EQ(grid.intValue(0, "printqty"), 2);
    EXPECT_EQ(logTexts().size(), 2);

    // A missing style shows nothing and counts nothing.
    previewed = 0;
    EXPECT_EQ(PrintBillWithStyle(7, 42, BillPrintOutput::Preview, &grid, nullptr),
              "样式文件不存在或丢失！");
    EXPECT_EQ(previewed, 0);
    EXPECT_EQ(grid.intValue(0, "printqty"), 2);
    EXPECT_EQ(printCount(7), 2);
}

TEST_F(ReportPreviewTest, APrinterThatFailsIsReportedAndLogged)
{
    addBill(7, "BX-0007", 1);
    // The folder doesn't exist, so the printer has nowhere to create its file and the print fails.
    SetPrinterOutputFile(path("no/such/folder/out.pdf"));
    EXPECT_EQ(PrintBillWithStyle(7, 1, BillPrintOutput::Printer, nullptr, nullptr), "打印失败！");
    EXPECT_TRUE(folder.errorLogText().contains("print_10000"));
    // The print was logged and counted before the printer was asked, as a preview would be.
    EXPECT_EQ(printCount(7), 1);
}

TEST_F(ReportPreviewTest, StylePreviewShowsTheStyleWithoutABill)
{
    // Starts at 0, so the 1 expected below also proves that a preview was opened.
    int pages = 0;
    SetModalDialogHandler([&](QDialog *dialog) {
        if (auto *preview = qobject_cast<ReportPreview *>(dialog))
            pages = preview->pageCount();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(PreviewPrintStyle(1, nullptr), "");
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(logTexts().isEmpty());
}

// A PDF made by printing ("打印到文件(PDF)" in 打印(P) of the preview, or a print straight to the
// printer) reads as it was printed when searched or copied, as an exported one does: the
// characters Chinese fonts draw with a radical's glyph (金, 大, 人, 民, 角, 页) come out as
// themselves, never as radicals.
class ClerkReadsPrintedPdf : public ReportPreviewTest
{
  protected:
    // The range spans Unicode's CJK Radicals Supplement and Kangxi Radicals blocks. For example 金
    // is U+91D1 and passes, while the radical that looks the same is U+2FA6 and is caught. The
    // whole range fits in one UTF-16 unit, so testing each QChar is enough.
    static bool HoldsRadicals(const QString &text)
    {
        for (QChar c : text)
            if (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF)
                return true;
        return false;
    }
};

TEST_F(ClerkReadsPrintedPdf, ItsTextReadsAsPrinted)
{
    BoxRecorder boxes;
    addBill(7, "BX-0007", 3);
    auto report = std::make_shared<PreparedReport>();
    // The style comes first and the bill second here, the reverse of PrintBillWithStyle(7, 1, ...)
    // below.
    ASSERT_EQ(PrepareBillWithStyle(1, 7, PrintLogKind::Print, *report), "");
    ASSERT_EQ(ExportPreparedReport(*report, ReportFileKind::Pdf, path("exported.pdf")), "");
    const QString exported = PdfText(path("exported.pdf"));
    // The exported text is the yardstick for both prints, so it must itself be free of radicals
    // before anything is compared with it.
    ASSERT_FALSE(HoldsRadicals(exported)) << exported.toStdString();

    struct Case {
        const char *label;
        std::function<void(const QString &pdf)> print;
    };
    const Case cases[] = {
        {"打印(P) to a PDF file",
         [&](const QString &pdf) {
             ReportPreview preview(report);
             preview.show();
             QStringList asked;
             SetModalDialogHandler([&](QDialog *dialog) {
                 asked << dialog->windowTitle();
                 auto *print = qobject_cast<QPrintDialog *>(dialog);
                 if (!print)
                     return int(QDialog::Rejected);
                 print->printer()->setOutputFileName(pdf); // 打印到文件(PDF)
                 return int(QDialog::Accepted);
             });
             QTest::mouseClick(Button(&preview, "打印(&P)"), Qt::LeftButton);
             // The handler holds a reference to asked, a local of this lambda, so it is cleared
             // before the lambda returns.
             SetModalDialogHandler({});
             EXPECT_EQ(asked, QStringList{"打印"});
         }},
        {"the print without a preview",
         [&](const QString &pdf) {
             SetPrinterOutputFile(pdf);
             EXPECT_EQ(PrintBillWithStyle(7, 1, BillPrintOutput::Printer, nullptr, nullptr), "");
             SetPrinterOutputFile({});
         }},
    };
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case writes a file of its own, printed-1.pdf and printed-2.pdf, so the second can't
        // pass on the first one's output.
        const QString pdf = path(QString("printed-%1.pdf").arg(++made));
        c.print(pdf);
        const QString text = PdfText(pdf);
        for (const char *expected : {"星河科技费用报销单", "陆拾元整", "第1页/共1页"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
        EXPECT_FALSE(HoldsRadicals(text)) << text.toStdString();
        // The same text as the exported file's, but for the count of prints made since.
        const QRegularExpression count("已打印：\\d+次");
        // remove() changes the string it is called on, so it works on copies. "已打印：1次" and
        // "已打印：2次" both drop out, and all other text must be equal.
        EXPECT_EQ(QString(text).remove(count), QString(exported).remove(count));
        EXPECT_EQ(boxes.texts, QStringList());
    }
}

// 打印(P) with the dialog's page range 2-3 prints those pages alone.
TEST_F(ClerkReadsPrintedPdf, ThePageRangeChosenIsPrinted)
{
    BoxRecorder boxes;
    auto report = std::make_shared<PreparedReport>();
    for (const int id : {7, 8, 9}) {
        addBill(id, QString("BX-000%1").arg(id), 1);
        // Each call adds its bill's page to the same report, so bills 7, 8 and 9 become pages 1, 2
        // and 3.
        ASSERT_EQ(PrepareBillWithStyle(1, id, PrintLogKind::Print, *report), "");
    }
    ASSERT_EQ(report->pages.size(), 3u);
    const QString pdf = path("range.pdf");
    ReportPreview preview(report);
    preview.show();
    SetModalDialogHandler([&](QDialog *dialog) {
        auto *print = qobject_cast<QPrintDialog *>(dialog);
        if (!print)
            return int(QDialog::Rejected);
        print->printer()->setOutputFileName(pdf);
        print->printer()->setPrintRange(QPrinter::PageRange);
        // QPrinter counts pages from 1, so 2 to 3 means BX-0008 and BX-0009 and leaves out
        // BX-0007. The numbers go with the PageRange setting above.
        print->printer()->setFromTo(2, 3);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(Button(&preview, "打印(&P)"), Qt::LeftButton);
    SetModalDialogHandler({});
    const QString text = PdfText(pdf);
    EXPECT_FALSE(text.contains("BX-0007")) << text.toStdString();
    EXPECT_TRUE(text.contains("BX-0008")) << text.toStdString();
    EXPECT_TRUE(text.contains("BX-0009")) << text.toStdString();
    // The texts alone would not reveal an extra blank page; the page count does.
    EXPECT_EQ(PdfInfo(pdf, "Pages"), "2");
    EXPECT_EQ(boxes.texts, QStringList());
}

} // namespace
