// Printing from the bill query: the style menu, the ticked bills printed one by one or as one
// report, and their print output exported to files, each bill logged and counted once.

#include "BillQueryFixture.h"

#include "printing/BillPrintFields.h"
#include "printing/ui/BillPrinting.h"
#include "printing/ui/PrintExportDialog.h"

#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSet>

using namespace billquery;

namespace
{

// Drives the print button, its style menu and the image export of the bill query window, with
// print output sent to a file. Each test ticks rows, starts a command, and then checks up to three
// traces of it: the log rows in xt_log, the print count in the list and in ss_sale, and the
// dialogs that opened. SetUp lays out the print files, a second style and three bills before the
// window opens, and routes modal dialogs to a handler that a test can replace through onModal. The
// print switches are shared by the whole process, so they are set again for each test.
class BillQueryPrintingTest : public BillQueryTest
{
  protected:
    void SetUp() override
    {
        BillQueryTest::SetUp();
        BuildBillPrintFields();
        const QDir program(QStringLiteral(QV_PROGRAM_DIR));
        // Only the files directly in each folder are copied; entryList(QDir::Files) leaves
        // subfolders out.
        for (const QString &sub : {QStringLiteral("Print"), QStringLiteral("Print_bak")}) {
            QDir().mkpath(folder.file(sub));
            for (const QString &name : QDir(program.filePath(sub)).entryList(QDir::Files))
                QFile::copy(program.filePath(sub + "/" + name), folder.file(sub + "/" + name));
        }
        // Style 2 is not a default style and comes after the default one.
        folder.execData("insert into pr_printcfg(printcfgid,stylename,PrintFile,curno,flag,"
                        "defaultstyle) values(2,'简洁样式','ss_expense_y1.fr3',0,0,0)");
        for (int id = 1; id <= 3; ++id)
            addBill({id, QString("BX-%1").arg(id)});
        OperatorPrintPreview = false;
        PrintAsOneReport = false;
        SetPrinterOutputFile(folder.file("printed.pdf"));
        // Each dialog leaves its title here, so a test can count the dialogs or prove that none
        // opened. Without an onModal the answer is 0.
        SetModalDialogHandler([this](QDialog *d) {
            modalTitles << d->windowTitle();
            return onModal ? onModal(d) : 0;
        });
        openWindow();
    }
    void TearDown() override
    {
        SetPrinterOutputFile({});
        PrintAsOneReport = false;
        BillQueryTest::TearDown();
    }
    QStringList menuStyles() const
    {
        QStringList names;
        for (QAction *a : window->printMenu->actions())
            names << a->text();
        return names;
    }
    // The click on the button comes first because the styles are read from the menu it opens.
    // Triggering an action from code does not close a popup menu, hence the hide. A name that
    // matches no style triggers nothing.
    void chooseStyle(const QString &name)
    {
        QTest::mouseClick(window->printButton, Qt::LeftButton);
        for (QAction *a : window->printMenu->actions())
            if (a->text() == name)
                a->trigger();
        window->printMenu->hide();
        settle();
        settle();
    }
    // Read from the data file in the order of writing, so the tests can check the order in which
    // bills were printed as well as their number.
    QStringList logs() const
    {
        DbConnection conn(DataConnectionDefName);
        QSqlQuery q = conn.exec("select opcontent||'|'||billcode from xt_log order by logid");
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }
    // Reads the table the list has loaded, not the data file, so it shows whether the window
    // brought its own row up to date after printing.
    int listedCount(int saleId) const
    {
        const int row = bills()->table().locate("saleid", saleId);
        return bills()->table().intValue(row, "printqty");
    }

    BoxRecorder boxes;
    QStringList modalTitles;
    std::function<int(QDialog *)> onModal;
};

TEST_F(BillQueryPrintingTest, TheMenuListsEveryStyleTheDefaultFirst)
{
    QTest::mouseClick(window->printButton, Qt::LeftButton);
    EXPECT_EQ(menuStyles(), QStringList({"默认报销单", "简洁样式"}));
    window->printMenu->hide();
}

TEST_F(BillQueryPrintingTest, EachTickedBillPrintsFromTheLastTickedAndCountsInTheList)
{
    // The list shows the newest first: BX-3, BX-2, BX-1.
    tickRows({0, 2});
    chooseStyle("简洁样式");
    // Rows 0 and 2 are BX-3 and BX-1, and the log starts with BX-1: the ticked rows are worked
    // through from the bottom up.
    EXPECT_EQ(logs(),
              QStringList({"【打印】单据【简洁样式】|BX-1", "【打印】单据【简洁样式】|BX-3"}));
    EXPECT_EQ(listedCount(1), 1);
    EXPECT_EQ(listedCount(3), 1);
    EXPECT_EQ(listedCount(2), 0);
    // The stored counts must agree with the list: 1 + 0 + 1 = 2.
    EXPECT_EQ(scalar("select sum(printqty) from ss_sale"), 2);
}

// A printed bill shows its print count with a picture; its row keeps the height of the others.
TEST_F(BillQueryPrintingTest, RowsKeepOneHeightAfterPrinting)
{
    GridView *view = window->billGrid->view();
    // Collects the distinct row heights, so the result equals a set of one value only when every
    // row has that height. Pending events run first to let a delayed layout finish.
    auto heights = [&] {
        QApplication::processEvents();
        QSet<int> seen;
        for (int r = 0; r < bills()->rowCount(); ++r)
            seen << view->visualRect(bills()->index(r, 1)).height();
        return seen;
    };
    const QSet<int> one{view->uniformRowHeight()};
    EXPECT_EQ(heights(), one);
    tickRows({0});
    chooseStyle("简洁样式");
    // The height check below means something only if a row now shows a count, so the test stops
    // here otherwise.
    ASSERT_EQ(listedCount(3), 1);
    EXPECT_EQ(heights(), one);
    window->refreshAction->trigger();
    settle();
    EXPECT_EQ(heights(), one);
}

TEST_F(BillQueryPrintingTest, OneReportOfTheTickedBillsWithPrintAsOneReport)
{
    PrintAsOneReport = true;
    // With the preview on, each report opens a dialog, which makes the number of reports
    // countable: one title for three bills, while the log still has a row for each bill.
    OperatorPrintPreview = true;
    tickRows({0, 1, 2});
    chooseStyle("默认报销单");
    EXPECT_EQ(modalTitles.size(), 1); // one preview holds every bill
    EXPECT_EQ(logs().size(), 3);
    EXPECT_EQ(logs().first(), "【打印】单据【默认报销单】|BX-1");
    for (int id : {1, 2, 3})
        EXPECT_EQ(listedCount(id), 1);
    EXPECT_FALSE(IsBusy());
}

TEST_F(BillQueryPrintingTest, NothingTickedPrintsNothing)
{
    for (bool oneReport : {false, true}) {
        PrintAsOneReport = oneReport;
        chooseStyle("默认报销单");
    }
    EXPECT_TRUE(logs().isEmpty());
    EXPECT_TRUE(modalTitles.isEmpty());
    EXPECT_FALSE(IsBusy());
}

TEST_F(BillQueryPrintingTest, ExportWritesTheTickedBillsFilesAndCountsThem)
{
    tickRows({0, 2});
    const QString target = folder.file("图片");
    // Plays the clerk inside the modal call: picks the folder, the second file type and OK, then
    // returns 1 as the accepted answer.
    onModal = [&](QDialog *d) {
        auto *dialog = qobject_cast<PrintExportDialog *>(d);
        EXPECT_NE(dialog, nullptr);
        // EXPECT_NE does not leave the function, so a dialog of another type must be turned away
        // before it is used.
        if (!dialog)
            return 0;
        d->show();
        settle();
        // Stands in for the folder picker, which would otherwise wait for a user.
        dialog->chooseFolder = [&](QWidget *) { return target; };
        QTest::mouseClick(dialog->folderButton, Qt::LeftButton);
        dialog->typeBox->setCurrentIndex(1);
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
        return 1;
    };
    window->printImagesAction->trigger();
    settle();
    settle();
    // The second number in a name is the bill's place in the list, not its id: BX-3 stands first
    // and BX-1 third.
    EXPECT_EQ(QDir(target).entryList(QDir::Files),
              QStringList({"1_1_BX-3_2026-03-18_.pdf", "1_3_BX-1_2026-03-18_.pdf"}));
    EXPECT_EQ(logs(), QStringList({"【导出打印图片】单据【默认报销单】|BX-1",
                                   "【导出打印图片】单据【默认报销单】|BX-3"}));
    EXPECT_EQ(listedCount(3), 1);
    EXPECT_FALSE(IsBusy());
}

TEST_F(BillQueryPrintingTest, PrintAndExportNeedThePrintRight)
{
    OperatorRightsKind = QStringLiteral("其他权限");
    OperatorRights = QStringLiteral("0100902");
    // A bill is ticked so that the refusal can only come from the missing right, not from an empty
    // selection.
    tickRows({0});
    QTest::mouseClick(window->printButton, Qt::LeftButton);
    window->printImagesAction->trigger();
    const QString refusal = QStringLiteral(
        "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->"
        "单据查询中添加【打印】权限！");
    // One refusal for the print button and one for the export.
    EXPECT_EQ(boxes.texts, QStringList({refusal, refusal}));
    EXPECT_TRUE(modalTitles.isEmpty());
    EXPECT_TRUE(!window->printMenu || window->printMenu->actions().isEmpty());
}

} // namespace
