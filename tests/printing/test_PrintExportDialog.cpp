// The export dialog "导出打印图片" and the export of the print output of selected bills.
#include "ChildProcess.h"
#include "StyleWindowFixture.h"

#include "common/Clock.h"
#include "common/MemTable.h"
#include "common/ui/BusyState.h"
#include "printing/BillPrintJob.h"
#include "printing/PrintExport.h"
#include "printing/ui/PrintExportDialog.h"

#include <QDir>
#include <QFileInfo>

namespace
{

// The dialog tests work on the widgets from openDialog; the others hand a request straight to the
// export and compare what it answers with what it left behind: the files in the folder, the print
// counts and the log.
class PrintExportTest : public StyleWindowTest
{
  protected:
    std::unique_ptr<PrintExportDialog> openDialog()
    {
        auto dialog = std::make_unique<PrintExportDialog>();
        dialog->show();
        settle();
        return dialog;
    }
    // Lists plain files only, sorted by name. A folder in a file's place is not listed, and a
    // folder that does not exist gives an empty list.
    QStringList exported(const QString &folderPath) const
    {
        return QDir(folderPath).entryList(QDir::Files, QDir::Name);
    }
    // Each pair is a row number and a bill id. The third row is 5 and not 3, so a file name or
    // message built from the position in the list instead of the row number would be noticed.
    PrintExportRequest request(bool combined, ReportFileKind kind = ReportFileKind::Pdf)
    {
        PrintExportRequest r;
        r.styleId = 1;
        r.kind = kind;
        r.folder = path("out/a/b");
        r.pageNo = 1;
        r.combined = combined;
        r.bills = {{1, 11}, {2, 12}, {5, 13}};
        return r;
    }
};

TEST_F(PrintExportTest, OpensWithTheFirstTypeTheDefaultStyleAndTheProgramsFolder)
{
    // A second style that is not the default: it must appear in the box without being the one
    // chosen. It is inserted before the dialog opens.
    folder.execData("insert into pr_printcfg(printcfgid,stylename,curno,flag,defaultstyle) "
                    "values(2,'普通',0,0,0)");
    auto dialog = openDialog();
    EXPECT_EQ(dialog->typeBox->currentText(), "JPG");
    EXPECT_EQ(dialog->styleBox->currentText(), "默认报销单");
    EXPECT_EQ(dialog->styleBox->count(), 2);
    EXPECT_EQ(dialog->folderEdit->text(), AppPath("导出打印图片") + "/");
    EXPECT_TRUE(dialog->folderEdit->isReadOnly());
    dialog->typeBox->setCurrentIndex(1);
    click(dialog->okButton);
    EXPECT_TRUE(dialog->confirmed());
    EXPECT_EQ(dialog->styleId(), 1);
    EXPECT_EQ(dialog->fileKind(), ReportFileKind::Pdf);
}

TEST_F(PrintExportTest, FolderPickerRefusesNoFolderAndOverlongPaths)
{
    auto dialog = openDialog();
    const QString before = dialog->folderEdit->text();
    // A slash and 499 letters make 500 characters, the longest path taken; one letter more is
    // refused. The slash added for display is not counted, so 501 characters are shown.
    const QString limit = "/" + QString(499, 'a');
    const struct {
        QString chosen;
        QString message;
        QString shown;
    } cases[] = {
        {"", "导出路径不能为空，请重新选择！", before},
        {limit + "b", "导出路径太长，请重新选择！", before},
        {limit, "", limit + "/"},
    };
    // The refused choices come first because they must leave the starting folder on show; the
    // accepted one replaces it.
    for (const auto &c : cases) {
        boxes.texts.clear();
        dialog->chooseFolder = [&](QWidget *) { return c.chosen; };
        click(dialog->folderButton);
        EXPECT_EQ(boxes.texts, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(dialog->folderEdit->text(), c.shown);
    }
}

TEST_F(PrintExportTest, CancelAndAnEmptyStyleListConfirmNothing)
{
    auto dialog = openDialog();
    click(dialog->cancelButton);
    EXPECT_FALSE(dialog->confirmed());
    // With no style left there is nothing to export with: OK still closes the dialog, but
    // confirmed() stays false.
    folder.execData("delete from pr_printcfg");
    auto empty = openDialog();
    click(empty->okButton);
    EXPECT_FALSE(empty->confirmed());
    EXPECT_FALSE(empty->isVisible());
}

TEST_F(PrintExportTest, OneFilePerBillFromTheLastSelectedRowEachLoggedAndCounted)
{
    addBill(11, "B001", 2, "甲");
    addBill(12, "B/002", 1, "乙..\\丙");
    addBill(13, "B003", 3, "O'Brien\t");
    const PrintExportOutcome outcome = RunPrintExport(request(false), QDateTime::currentDateTime());
    const QString dir = path("out/a/b");
    // Row 5 is exported first and row 1 last. In the names the slash of B/002, the backslash and
    // the tab each become an underscore, while dots and the apostrophe stay.
    EXPECT_EQ(outcome.files, QStringList({dir + "/1_5_B003_2026-03-05_O'Brien_.pdf",
                                          dir + "/1_2_B_002_2026-03-05_乙.._丙.pdf",
                                          dir + "/1_1_B001_2026-03-05_甲.pdf"}));
    EXPECT_EQ(exported(dir).size(), 3);
    EXPECT_EQ(outcome.countedBills, QList<qint64>({13, 12, 11}));
    for (qint64 id : {11, 12, 13})
        EXPECT_EQ(printCount(id), 1);
    EXPECT_EQ(logTexts().first(), "【导出打印图片】单据【默认报销单】|B003|13|王会计");
    // Opens the file named after row 1 to show that the names were not given to the wrong bills.
    EXPECT_TRUE(PdfText(dir + "/1_1_B001_2026-03-05_甲.pdf").contains("B001"));
}

TEST_F(PrintExportTest, CombinedExportWritesOneFileOfAllBills)
{
    addBill(11, "B001", 1);
    addBill(12, "B002", 1);
    addBill(13, "B003", 1);
    const PrintExportOutcome outcome =
        RunPrintExport(request(true), QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0)));
    // The name ends in the time handed to the run: 2026-12-15 09:30:00 becomes 20261215093000.
    EXPECT_EQ(exported(path("out/a/b")), QStringList{"1_1_20261215093000.pdf"});
    const QString text = PdfText(path("out/a/b/1_1_20261215093000.pdf"));
    EXPECT_TRUE(text.contains("B001") && text.contains("B002") && text.contains("B003"));
    // One file, but each of the three bills is still counted once.
    EXPECT_EQ(scalar("select sum(printqty) from ss_sale"), 3);
}

TEST_F(PrintExportTest, ABillWhoseFileIsNotWrittenIsNeitherLoggedNorCounted)
{
    addBill(11, "B001", 1);
    addBill(12, "B002", 1);
    addBill(13, "B003", 1);
    // A folder in the place of the second bill's file.
    QDir().mkpath(path("out/a/b/1_2_B002_2026-03-05_李四.gif"));
    const PrintExportOutcome outcome =
        RunPrintExport(request(false, ReportFileKind::Gif), QDateTime::currentDateTime());
    // The failure of row 2 does not stop the run: row 1, exported after it, is still written and
    // counted.
    EXPECT_EQ(outcome.countedBills, QList<qint64>({13, 11}));
    EXPECT_EQ(printCount(12), 0);
    EXPECT_EQ(logTexts().size(), 2);
    EXPECT_TRUE(outcome.failureText.startsWith("序号2："));
}

TEST_F(PrintExportTest, ExportsToAFullDiskAreNeitherListedLoggedNorCounted)
{
    addBill(11, "B001", 1);
    addBill(12, "B002", 1);
    for (const bool combined : {false, true}) {
        PrintExportRequest r = request(combined, ReportFileKind::Tiff);
        // How large the file is when there is room for it (bill 12, which is left aside).
        r.bills = {{2, 12}};
        r.folder = path("room");
        const QStringList written = RunPrintExport(r, QDateTime::currentDateTime()).files;
        ASSERT_EQ(written.size(), 1);
        const qint64 size = QFileInfo(written[0]).size();

        r.bills = {{1, 11}};
        r.folder = path("full");
        // The limit on file size holds in the child process only. Half the measured size makes the
        // write run out midway, and the child reports by its exit code, since its outcome object
        // does not reach this process.
        const ChildOutcome outcome = RunInChild(
            [&] {
                const PrintExportOutcome o = RunPrintExport(r, QDateTime::currentDateTime());
                return o.files.isEmpty() && o.countedBills.isEmpty() &&
                               o.failureText == "序号1：导出失败！\r\n"
                           ? 0
                           : 1;
            },
            {.fileSizeBytes = size / 2});
        ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0) << combined;
        // No half-written file may remain under the final name or any other.
        EXPECT_EQ(exported(path("full")), QStringList{}) << combined;
        EXPECT_EQ(printCount(11), 0) << combined;
        EXPECT_FALSE(logTexts().join('\n').contains("B001")) << combined;
    }
}

TEST_F(PrintExportTest, TheRunRaisesTheCountsOfTheCallersListOnTheGuiThread)
{
    addBill(11, "B001", 1);
    MemTable rows;
    rows.open({MemField{"saleid", FieldType::Integer}, MemField{"printqty", FieldType::Integer}});
    rows.setValue(rows.appendRow(), "saleid", 11);
    rows.setValue(0, "printqty", 0);
    QWidget main;
    main.show();
    PrintExportRequest r = request(false);
    r.bills = {{1, 11}};
    bool onGuiThread = false;
    // The callback holds references to locals of the test, so settle() must let the run end before
    // they go out of scope. The flag starts false, which also catches a callback that never ran.
    StartPrintImageExport(&main, r, [&](const PrintExportOutcome &outcome) {
        onGuiThread = IsMainThread();
        RaisePrintCounts(rows, outcome.countedBills);
    });
    settle();
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(rows.intValue(0, "printqty"), 1);
    EXPECT_FALSE(IsBusy());
}

} // namespace
