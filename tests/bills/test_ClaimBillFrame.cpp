// The bill frame driven as an operator drives it: typing lines, the balance, the save and its
// refusals, the edit dialog and the copy of a bill.

#include "ClaimFrameFixture.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>

#include "common/AmountText.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/WaitBox.h"
#include "grids/GridModel.h"
#include "grids/ui/GridColumnEditor.h"
#include "grids/ui/GridView.h"

using namespace claimtest;

namespace
{

// Drives one bill entry frame with simulated clicks and key presses, then checks what its widgets
// show, which message boxes came up and which rows reached the database. Typically a test opens a
// new bill with openNewBill, fills it through typeLine or the header boxes, then saves it or
// clicks a button. Saving and loading run on after the call that starts them, so results are read
// after a wait such as settle. Program-wide settings, such as the rights, the dialog handler and
// the print hook, have to be in place before the step that reads them.
QStringList headerCaptions(ClaimBillFrame *frame)
{
    QStringList captions;
    for (int c = 0; c < frame->linesModel->columnCount(); ++c)
        captions << frame->linesModel->headerData(c, Qt::Horizontal).toString();
    return captions;
}

class ClaimBillFrameTest : public ClaimFrameTest
{
};

TEST_F(ClaimBillFrameTest, ANewBillStartsWithItsNumberDefaultsLabelsAndColumns)
{
    ClaimBillFrame *frame = openNewBill();
    ASSERT_TRUE(frame);
    EXPECT_EQ(window->windowTitle(), "费用报销开单");
    EXPECT_EQ(frame->billCodeEdit->text(), FirstNumber);
    EXPECT_TRUE(frame->billCodeEdit->isReadOnly());
    // The expected date is the fixture's FixedNow, so the result does not depend on the day the
    // test runs.
    EXPECT_EQ(frame->billDateEdit->date(), FixedNow.date());
    EXPECT_EQ(frame->issuerEdit->text(), "管理员");
    EXPECT_EQ(frame->claimantBox->text(), "管理员");
    EXPECT_EQ(frame->departmentBox->text(), "管理部");
    EXPECT_EQ(frame->paymentBox->text(), "现金");
    EXPECT_EQ(frame->cashierBox->text(), "管理员");
    // The header labels follow the default layout rows of the bill list.
    EXPECT_EQ(frame->claimantLabel->text(), "报销人：");
    EXPECT_EQ(frame->billDateLabel->text(), "开单日期：");
    // The captions are compared as one list, so a missing, extra or reordered column fails as well
    // as a wrong text.
    EXPECT_EQ(headerCaptions(frame),
              QStringList({"项目编号", "项目名称", "单位", "数量", "单价", "金额", "备注"}));
    EXPECT_EQ(frame->lines().rowCount(), 0);
    EXPECT_EQ(frame->loanEdit->text(), "0.00");
    EXPECT_FALSE(frame->printCheck->isEnabled()); // printing is not there yet
    EXPECT_FALSE(frame->isBusy());
    EXPECT_EQ(QApplication::focusWidget(), frame->claimantBox);
}

// The balance is the total minus the loan: what goes over the loan stands in extraPayEdit, what is
// left of the loan in refundEdit. Here 2 × 12.345 = 24.69 and 1 × 1234.5 add up to 1259.19, and
// with no loan the whole sum is extra pay.
TEST_F(ClaimBillFrameTest, TypedLinesGetAmountsDigitsTotalsAndTheBalance)
{
    ClaimBillFrame *frame = openNewBill();
    EXPECT_EQ(ShownEmptyListText(frame->linesView), "提示：当前没有可显示的数据！");
    typeLine(frame, "XM0001", "打车费", "2", "12.345");
    typeLine(frame, "", "住宿费", "1", "1234.5");
    const MemTable &lines = frame->lines();
    ASSERT_EQ(lines.rowCount(), 2);
    EXPECT_EQ(ShownEmptyListText(frame->linesView), "");
    EXPECT_DOUBLE_EQ(lines.floatValue(0, "amt"), 24.69);
    // The amount 1234.50 is split over digit columns: q1 takes the 1 of the thousands and y1 the 4
    // of the units.
    EXPECT_EQ(lines.text(1, "q1"), "1");
    EXPECT_EQ(lines.text(1, "y1"), "4");
    EXPECT_EQ(frame->linesFooter->isVisible(), true);
    EXPECT_EQ(frame->linesModel->footerText(frame->linesModel->columnOfField("amt")), "1,259.19");
    EXPECT_EQ(frame->extraPayEdit->text(), "1,259.19");
    EXPECT_EQ(frame->refundEdit->text(), "0.00");
    EXPECT_EQ(frame->capitalsLabel->text(), "大写金额：" + AmountInChineseCapitals(1259.19));

    // A thousands separator in typed text is accepted: 2000 - 1259.19 leaves 740.81 to refund.
    frame->loanEdit->setText("2,000");
    EXPECT_EQ(frame->refundEdit->text(), "740.81");
    EXPECT_EQ(frame->extraPayEdit->text(), "0.00"); // the other box goes to 0

    boxes.answerWith(QMessageBox::Yes);
    // The current cell decides which line goes. Row 1 is worth 1234.50, so 24.69 remains and the
    // refund grows to 2000 - 24.69 = 1975.31.
    frame->linesView->setCurrentIndex(frame->linesModel->index(1, 0));
    QTest::mouseClick(frame->deleteLineButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), "是否确定删除数据？");
    EXPECT_EQ(frame->refundEdit->text(), "1,975.31");

    frame->DeleteAllLines();
    EXPECT_EQ(frame->lines().rowCount(), 0);
    EXPECT_EQ(frame->refundEdit->text(), "2,000.00"); // the whole loan comes back
    EXPECT_EQ(ShownEmptyListText(frame->linesView), "提示：当前没有可显示的数据！");
}

// Letters typed into a number cell are refused with a message; the cell keeps its number.
TEST_F(ClaimBillFrameTest, LettersInANumberCellAreRefusedWithAMessage)
{
    ClaimBillFrame *frame = openNewBill();
    typeLine(frame, "", "打车费", "2", "8.5");
    for (const char *field : {"price", "qty"}) {
        SCOPED_TRACE(field);
        // Emptied for each field, so the comparison below sees the messages of this attempt alone
        // and also fails if the same message comes twice.
        boxes.texts.clear();
        typeIntoCell(frame, 0, field, "abc");
        settle();
        // QLatin1String makes this compare characters; two plain char pointers would compare
        // addresses.
        const QString caption = field == QLatin1String("price") ? "单价" : "数量";
        EXPECT_EQ(boxes.texts, QStringList{caption + "必须是数字，请重新输入！"});
    }
    // Both refusals leave the earlier numbers in place, so the amount is still 2 × 8.5 = 17.
    EXPECT_DOUBLE_EQ(frame->lines().floatValue(0, "price"), 8.5);
    EXPECT_DOUBLE_EQ(frame->lines().floatValue(0, "amt"), 17.0);
}

// A total wider than its column widens the column: the whole figure shows in the footer.
TEST_F(ClaimBillFrameTest, LargeTotalShowsWholeInTheFooter)
{
    ClaimBillFrame *frame = openNewBill();
    typeLine(frame, "", "设备", "1", "1234567890114.12");
    const int amt = frame->linesModel->columnOfField("amt");
    const QString total = frame->linesModel->footerText(amt);
    EXPECT_EQ(total, "1,234,567,890,114.12");
    // The width is measured with a bold copy of the footer's font, because bold digits usually run
    // wider and a measure in the plain font could pass while the figure is cut off.
    QFont bold = frame->linesFooter->font();
    bold.setBold(true);
    EXPECT_GE(frame->linesView->horizontalHeader()->sectionSize(amt),
              QFontMetrics(bold).horizontalAdvance(total) + 6);
}

TEST_F(ClaimBillFrameTest, AddingALinePostsTheLineBeingEdited)
{
    ClaimBillFrame *frame = openNewBill();
    QTest::mouseClick(frame->addLineButton, Qt::LeftButton);
    // The index can be taken only after the click above, since row 0 does not exist before it.
    const QModelIndex price =
        frame->linesModel->index(0, frame->linesModel->columnOfField("price"));
    frame->linesView->setCurrentIndex(price);
    // Opening the editor moves the focus into it, which is why the keys below go to the focus
    // widget and not to the view.
    frame->linesView->edit(price);
    QTest::keyClicks(QApplication::focusWidget(), "8.5");
    QTest::mouseClick(frame->addLineButton, Qt::LeftButton); // no Enter: the add posts it
    ASSERT_EQ(frame->lines().rowCount(), 2);
    // A new line starts with quantity 1 and price 0, so the typed price alone gives 1 × 8.5. The
    // second line below still shows those start values.
    EXPECT_DOUBLE_EQ(frame->lines().floatValue(0, "amt"), 8.5);
    EXPECT_DOUBLE_EQ(frame->lines().floatValue(1, "qty"), 1.0);
    EXPECT_DOUBLE_EQ(frame->lines().floatValue(1, "price"), 0.0);
}

// Follows a bill from the widgets into ss_sale and ss_saledetail, then checks that the same frame
// has moved on to an empty bill with the following number.
TEST_F(ClaimBillFrameTest, SavingANewBillStoresItsRowsAndStartsTheNextBill)
{
    ClaimBillFrame *frame = openNewBill();
    // An apostrophe would end a quoted SQL string early, so this remark shows that typed text
    // reaches the database whole.
    frame->remarkBox->setCurrentText("O'Brien 的差旅");
    typeLine(frame, "XM0001", "打车费", "2", "617.25");
    // The total of 2 × 617.25 = 1234.5 against a loan of 1000 leaves 234.5, expected below in
    // yb_amt while yt_amt is 0.
    frame->loanEdit->setText("1000");
    save(frame);

    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    EXPECT_EQ(scalar("select count(*) from ss_sale"), 1);
    DbConnection conn(DataConnectionDefName);
    QSqlQuery h = conn.exec("select billcode,ywy_name,totalqty,totalamt,cnamt,jk_amt,yt_amt,yb_amt,"
                            "f1,j1,y1,s1,b1,q1,m_remark,op_name,billdate from ss_sale");
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.value("billcode").toString(), FirstNumber);
    EXPECT_EQ(h.value("ywy_name").toString(), "管理员");
    EXPECT_DOUBLE_EQ(h.value("totalqty").toDouble(), 2);
    EXPECT_DOUBLE_EQ(h.value("totalamt").toDouble(), 1234.5);
    EXPECT_EQ(h.value("cnamt").toString(), AmountInChineseCapitals(1234.5));
    EXPECT_DOUBLE_EQ(h.value("yb_amt").toDouble(), 234.5);
    EXPECT_DOUBLE_EQ(h.value("yt_amt").toDouble(), 0);
    // The columns are joined from the smallest place upwards: 1234.50 without its point, read
    // backwards, is 054321.
    QStringList digits;
    for (const char *d : {"f1", "j1", "y1", "s1", "b1", "q1"})
        digits << h.value(d).toString();
    EXPECT_EQ(digits.join(""), "054321");
    EXPECT_EQ(h.value("m_remark").toString(), "O'Brien 的差旅");
    EXPECT_EQ(h.value("billdate").toString(), "2026-03-15");
    // The subquery ties the line to its header. It needs ss_sale to hold a single row, which the
    // count above has checked.
    EXPECT_EQ(scalar("select count(*) from ss_saledetail where name='打车费' and amt=1234.5 and "
                     "saleid=(select saleid from ss_sale)"),
              1);
    EXPECT_EQ(scalar("select count(*) from xt_log where billcode='" + FirstNumber + "'"), 1);

    // The frame holds the next bill.
    EXPECT_EQ(frame->lines().rowCount(), 0);
    EXPECT_EQ(frame->billCodeEdit->text(), "BX-20260315-0002");
    EXPECT_EQ(frame->loanEdit->text(), "0.00");
    EXPECT_FALSE(frame->isSaving());
}

// One case of the table below: fill prepares a newly opened frame, allowNegative is copied into
// the program-wide AllowNegativeTotal, and name marks the case in a failure message.
struct Refusal {
    const char *name;
    std::function<void(ClaimBillFrame *)> fill;
    bool allowNegative;
    const char *text; // empty: saved
};

// A save stops at its first objection. The first case breaks two rules, no claimant and no lines,
// yet the whole message list must equal the claimant text alone, which fixes the order of these
// two checks.
TEST_F(ClaimBillFrameTest, TheChecksRefuseABillInTheirOrder)
{
    const Refusal cases[] = {
        {"no claimant, no lines", [](ClaimBillFrame *f) { f->claimantBox->setChoice("", 0); },
         false, "报销人不能为空，请重新选择！"},
        {"no lines", [](ClaimBillFrame *) {}, false, "项目明细不能为空，请添加！"},
        {"one line lacks its code, another its name",
         [](ClaimBillFrame *f) {
             typeLine(f, "", "打车费", "1", "5");
             typeLine(f, "XM0002", "", "1", "5");
         },
         false, "项目明细：第(2)行为空，请删除！"},
        {"a line with a name but no code is saved",
         [](ClaimBillFrame *f) { typeLine(f, "", "打车费", "1", "5"); }, false, ""},
        {"negative total", [](ClaimBillFrame *f) { typeLine(f, "A", "退款", "1", "-0.01"); }, false,
         "总金额不能为负数！"},
        {"negative total allowed",
         [](ClaimBillFrame *f) { typeLine(f, "A", "退款", "1", "-0.01"); }, true, ""},
        {"total of zero", [](ClaimBillFrame *f) { typeLine(f, "A", "赠送", "1", "0"); }, false, ""},
    };
    for (const Refusal &c : cases) {
        ProgramFolder fresh; // each case on its own data file
        // The setting is global and would carry over from one case to the next, so every case
        // assigns it, also when the value is false.
        AllowNegativeTotal = c.allowNegative;
        boxes.texts.clear();
        ClaimBillFrame *frame = openNewBill();
        c.fill(frame);
        save(frame);
        const int stored = scalar("select count(*) from ss_sale");
        if (QString(c.text).isEmpty()) {
            EXPECT_TRUE(boxes.texts.isEmpty()) << c.name << boxes.texts.join("|").toStdString();
            EXPECT_EQ(stored, 1) << c.name;
        } else {
            EXPECT_EQ(boxes.texts, QStringList({c.text})) << c.name;
            EXPECT_EQ(stored, 0) << c.name;
        }
        // The window has to go while this case's data folder still exists; fresh is destroyed at
        // the end of the loop body, and the next case opens a window of its own.
        delete window;
        settle();
    }
}

// The right is checked at the save: the window opens and takes a line, then the save is refused
// with one message, stores nothing and leaves the line in the frame.
TEST_F(ClaimBillFrameTest, SavingNeedsTheRightOfItsMode)
{
    OperatorRightsKind = "其他权限";
    OperatorRights = "0100702";
    ClaimBillFrame *frame = openNewBill();
    typeLine(frame, "A", "打车费", "1", "5");
    save(frame);
    // This must be an ASSERT, because the next check indexes the first text and would run past an
    // empty list.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("费用报销开单中添加【新增】权限"))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(scalar("select count(*) from ss_sale"), 0);
    EXPECT_EQ(frame->lines().rowCount(), 1);
}

TEST_F(ClaimBillFrameTest, AFailedSaveSaysSoAndKeepsEverythingTyped)
{
    ClaimBillFrame *frame = openNewBill();
    typeLine(frame, "A", "打车费", "3", "5");
    frame->remarkBox->setCurrentText("出差");
    // Without the detail table the lines cannot be stored, so the save passes the frame's own
    // checks and fails in the database.
    folder.execData("drop table ss_saledetail");
    save(frame);
    EXPECT_EQ(boxes.texts, QStringList({"保存失败！"}));
    EXPECT_EQ(scalar("select count(*) from ss_sale"), 0); // rolled back
    EXPECT_EQ(frame->lines().rowCount(), 1);
    EXPECT_DOUBLE_EQ(frame->lines().floatValue(0, "amt"), 15);
    EXPECT_EQ(frame->remarkBox->currentText(), "出差");
    EXPECT_EQ(frame->billCodeEdit->text(), FirstNumber);
    // Both states have to end after a failure too; otherwise the operator could not try the save
    // again with the text he still has.
    EXPECT_FALSE(frame->isSaving());
    EXPECT_FALSE(frame->isBusy());
}

TEST_F(ClaimBillFrameTest, ClosingTheWindowDuringTheSaveKeepsTheSave)
{
    ClaimBillFrame *frame = openNewBill();
    typeLine(frame, "A", "打车费", "3", "5");
    // The click starts the save and returns while it still runs. Nothing may wait between here and
    // the close below, or the save would be over before the window goes.
    QTest::mouseClick(frame->saveButton, Qt::LeftButton);
    // The busy state lies over the bill's window alone, not over the main window.
    ASSERT_TRUE(frame->busyCover());
    EXPECT_EQ(frame->busyCover()->parentWidget(), window.data());
    EXPECT_TRUE(frame->busyCover()->isVisible());
    EXPECT_FALSE(IsBusy());
    frame->SaveBill(); // a second 保存 while one runs does nothing
    window->close();   // deletes the window and its frame
    settle();
    // The window pointer clears itself when the window is deleted. One header and one line in the
    // counts below show that the save outlived its window and that the second SaveBill added no
    // bill.
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(scalar("select count(*) from ss_sale"), 1);
    EXPECT_EQ(scalar("select count(*) from ss_saledetail"), 1);
}

TEST_F(ClaimBillFrameTest, EnterWalksTheHeaderAndSkipsTheAdvice)
{
    ClaimBillFrame *frame = openNewBill();
    // Widgets receive keyboard focus only in an active window, so hasFocus would fail below
    // without this.
    window->activateWindow();
    const QList<QPair<QWidget *, QWidget *>> steps = {
        {frame->claimantBox, frame->departmentBox}, {frame->departmentBox, frame->paymentBox},
        {frame->adviceBox, frame->paymentBox},      {frame->paymentBox, frame->remarkBox},
        {frame->remarkBox, frame->saveButton},      {frame->extraPayEdit, frame->saveButton},
    };
    for (const auto &[from, to] : steps) {
        // Each step sets its own starting point, so one wrong jump does not upset the steps after
        // it. Enter in the department box leads to payment, passing over the advice box.
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Return);
        EXPECT_TRUE(to->hasFocus()) << from->metaObject()->className();
    }
}

TEST_F(ClaimBillFrameTest, ANewLineLayoutRebuildsTheColumnsAndKeepsTheLines)
{
    ClaimBillFrame *frame = openNewBill();
    typeLine(frame, "A", "打车费", "2", "5");
    typeLine(frame, "B", "住宿费", "1", "100");

    OperatorRightsKind = "其他权限";
    OperatorRights = "0100702-0100703";
    // These rights do not allow a change of the layout: a message comes up and the caption of
    // column 1 stays as it was.
    frame->configureColumnsAction->trigger();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("表格列配置中添加【新增】权限"));
    EXPECT_EQ(headerCaptions(frame).value(1), "项目名称");

    OperatorRights = "0100702-0100703-0101603";
    // The handler plays the operator inside the modal dialog. It waits for background threads
    // twice: before the edit, so that the layout rows are there, and after the click, so that the
    // changed layout is stored before the dialog ends.
    SetModalDialogHandler([](QDialog *dialog) {
        auto *editor = qobject_cast<GridColumnEditor *>(dialog);
        EXPECT_TRUE(editor);
        if (!editor)
            return 0;
        editor->show();
        EXPECT_TRUE(WaitForBackgroundThreads(30000));
        GridModel *rows = editor->grid()->gridModel();
        // The row is found by the column's field name, so the test does not depend on the order of
        // the layout rows.
        const int name = rows->table().locate("s_truecolname", "name");
        rows->setCellValue(name, "m_colcaption", "费用名称");
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(WaitForBackgroundThreads(30000));
        // The dialog ends as Rejected although the layout was saved; the new caption must still
        // reach the frame.
        return int(QDialog::Rejected);
    });
    frame->configureColumnsAction->trigger();
    SetModalDialogHandler({});
    settle();
    EXPECT_EQ(headerCaptions(frame).value(1), "费用名称");
    ASSERT_EQ(frame->lines().rowCount(), 2); // the lines typed so far stay
    EXPECT_EQ(frame->lines().text(1, "name"), "住宿费");
    // The balance survives the rebuild: 2 × 5 + 1 × 100 = 110, with no loan.
    EXPECT_EQ(frame->extraPayEdit->text(), "110.00");
    EXPECT_FALSE(frame->isBusy());
}

TEST_F(ClaimBillFrameTest, TheLinesExportToAFileNamedAfterTheWindow)
{
    ClaimBillFrame *frame = openNewBill();
    // With no lines the export ends in a message, before a file dialog is needed; no handler is
    // set at this point.
    frame->exportLinesAction->trigger();
    EXPECT_EQ(boxes.texts, QStringList({"当前无数据！"}));

    typeLine(frame, "A", "打车费", "2", "5");
    const QString target = folder.file("lines.txt");
    QString proposed;
    SetModalDialogHandler([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        EXPECT_TRUE(files);
        if (!files)
            return 0;
        // The proposed name has to be read before selectFile below replaces it with the test's
        // target.
        proposed = files->selectedFiles().value(0);
        for (const QString &filter : files->nameFilters())
            if (filter.contains("txt", Qt::CaseInsensitive))
                files->selectNameFilter(filter);
        files->selectFile(target);
        return int(QDialog::Accepted);
    });
    frame->exportLinesAction->trigger();
    // The handler holds references to proposed and target, so it is removed before these locals go
    // out of scope.
    SetModalDialogHandler({});
    EXPECT_TRUE(QFileInfo(proposed).fileName().startsWith("费用报销开单_"))
        << proposed.toStdString();
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[1].startsWith("导出成功！")) << boxes.texts[1].toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll().mid(2); // UTF-16LE after its byte-order mark
    // A UTF-16 unit takes two bytes, so the unit count is half the byte count.
    const QString written =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(written.contains("打车费"));
    EXPECT_TRUE(written.contains("项目名称"));
}

TEST_F(ClaimBillFrameTest, PrintingAfterASaveUsesTheChosenStyleBeforeTheNextBill)
{
    folder.execData("delete from pr_printcfg");
    // Styles 3 and 4 have flag 0 and are offered; style 5 has flag 1 and is left out, which gives
    // the count of 2 below. The row with defaultstyle -1 is the one selected at the start.
    folder.execData("insert into pr_printcfg(printcfgid,stylename,flag,defaultstyle,curno) "
                    "values(3,'报销单A4',0,-1,1),(4,'报销单A5',0,0,2),(5,'其他',1,0,1)");
    QList<QPair<int, int>> printed;
    int linesWhenPrinted = -1;
    // The hook records the ids it is given and counts the frame's lines at that moment, which
    // shows whether printing came before the frame was emptied. The -1 above would remain if it
    // were not called.
    ClaimHooks.printBill = [&](QWidget *w, int saleId, int styleId) {
        printed << qMakePair(saleId, styleId);
        linesWhenPrinted = static_cast<ClaimBillFrame *>(w)->lines().rowCount();
    };
    OperatorDefaultPrint = true;
    ClaimBillFrame *frame = openNewBill();
    EXPECT_TRUE(frame->printCheck->isEnabled());
    EXPECT_TRUE(frame->printCheck->isChecked());
    ASSERT_EQ(frame->printStyleBox->count(), 2);
    EXPECT_EQ(frame->printStyleBox->currentText(), "报销单A4");
    // Index 1 is the second style by curno, so the hook must receive its id 4, not the list
    // position.
    frame->printStyleBox->setCurrentIndex(1);
    typeLine(frame, "A", "打车费", "2", "5");
    save(frame);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed[0].first, scalar("select saleid from ss_sale"));
    EXPECT_EQ(printed[0].second, 4);
    EXPECT_EQ(linesWhenPrinted, 1); // printed before the frame was emptied

    // With the box unticked the second bill is saved without a call of the hook, so the list keeps
    // its one entry.
    frame->printCheck->setChecked(false);
    typeLine(frame, "A", "打车费", "2", "5");
    save(frame);
    EXPECT_EQ(printed.size(), 1);
    // The hook is global and refers to locals of this test, so it must be cleared before they are
    // gone.
    ClaimHooks.printBill = nullptr;
}

} // namespace
