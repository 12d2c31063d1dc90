#include "BoxRecorder.h"
#include "PrintFixture.h"

#include "common/MemTable.h"
#include "common/ui/MessageBoxes.h"
#include "printing/BillPrintJob.h"
#include "printing/ui/BillPrinting.h"
#include "printing/ui/ReportPreview.h"

#include <QComboBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>

namespace
{

class ReportPreviewTest : public PrintFixture
{
  protected:
    void TearDown() override
    {
        SetModalDialogHandler({});
        SetPrinterOutputFile({});
        OperatorPrintPreview = false;
    }
    static QPushButton *Button(QWidget *window, const QString &text)
    {
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    std::shared_ptr<PreparedReport> combined()
    {
        addBill(1, "A-1", 2);
        addBill(2, "B-2", 45);
        auto report = std::make_shared<PreparedReport>();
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
    preview.findChild<QSpinBox *>()->setValue(3);
    EXPECT_EQ(preview.currentPage(), 2);
    QApplication::setActiveWindow(&preview);
    auto *pages = preview.findChild<QScrollArea *>();
    pages->setFocus();
    QTest::keyClick(pages, Qt::Key_PageUp);
    EXPECT_EQ(preview.currentPage(), 1);
    QTest::keyClick(pages, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(preview.currentPage(), 2);

    auto *zoom = preview.findChild<QComboBox *>();
    zoom->setCurrentIndex(zoom->findText("200%"));
    emit zoom->activated(zoom->currentIndex());
    EXPECT_DOUBLE_EQ(preview.zoom(), 2.0);

    // Find goes on from the page shown and wraps round past the last page.
    auto *find = preview.findChild<QLineEdit *>();
    find->setText("b-2");
    Button(&preview, "查找(&F)")->click();
    EXPECT_EQ(preview.currentPage(), 1); // from page 3, round to the title of the second bill
    EXPECT_TRUE(preview.findNext("项目45"));
    EXPECT_EQ(preview.currentPage(), 2);
    EXPECT_TRUE(preview.findNext("A-1"));
    EXPECT_EQ(preview.currentPage(), 0);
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
        files->selectNameFilter("GIF图片(*.gif)");
        files->selectFile(target);
        return int(QDialog::Accepted);
    });
    Button(&preview, "导出(&E)")->click();
    ASSERT_EQ(boxes.texts, QStringList{"导出成功！已保存到本机电脑上：" + target + ".gif"});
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
    SetPrinterOutputFile(path("no/such/folder/out.pdf"));
    EXPECT_EQ(PrintBillWithStyle(7, 1, BillPrintOutput::Printer, nullptr, nullptr), "打印失败！");
    EXPECT_TRUE(folder.errorLogText().contains("print_10000"));
    // The print was logged and counted before the printer was asked, as a preview would be.
    EXPECT_EQ(printCount(7), 1);
}

TEST_F(ReportPreviewTest, StylePreviewShowsTheStyleWithoutABill)
{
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

} // namespace
