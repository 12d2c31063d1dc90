// A stored bill opened in the edit dialog, and a bill copied into a new one.

#include "ClaimFrameFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>

#include "common/AmountText.h"
#include "data/SaveEngine.h"

using namespace claimtest;

namespace
{

// Tests stored bills in the edit dialog and bills copied into a new one, against rows that
// storeBills writes straight into the database. For an edit, openEdit sets the dialog's ids and
// flags, shows it and waits for its load; the test then works on its BillFrame and reads Saved to
// learn how it ended. For a copy, the two global ids CopySourceBillId and CopySourceLinesBillId
// name the source of header and lines; the next new bill takes them and sets them back to 0.
// Closing the edit dialog leaves the object alive, so Saved can still be read.
class ClaimEditTest : public ClaimFrameTest
{
  protected:
    // Bill 5 ("BX-OLD", two lines, a loan of 30) and bill 6 ("BX-OTHER").
    void storeBills(int billState = 0)
    {
        // The figures agree with the two lines stored below: 10 + 15 = 25, and a loan of 30 leaves
        // 5 in yt_amt.
        folder.execData(QString("insert into ss_sale(saleid,billcode,billdate,billstate,op_name,"
                                "ywy_name,zg_name,department_name,skfs_name,m_remark,totalqty,"
                                "totalamt,jk_amt,yt_amt,yb_amt) values(5,'BX-OLD','2026-03-01',%1,"
                                "'管理员','李四','张主管','管理部','现金','旧备注',3,25,30,5,0)")
                            .arg(billState));
        folder.execData("insert into ss_sale(saleid,billcode,billdate,ywy_name) "
                        "values(6,'BX-OTHER','2026-03-02','王五')");
        // The first line has an empty orderdate and the second a null one, so a load or a copy
        // meets both kinds of missing date.
        folder.execData(
            "insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,"
            "amt,orderdate,f1,j1,y1,s1) values(11,5,'XM0001','打车费',2,5,10,'','0','0',"
            "'0','1'),(12,5,'XM0002','住宿费',1,15,15,null,'0','0','5','1')");
        // These are the highest keys in use. The next bill stored therefore gets saleid 7, on
        // which the copy test relies.
        folder.execData("insert into xt_tablekey(tablename,maxkey) values('ss_sale',6),"
                        "('ss_saledetail',12)");
    }

    EditClaimDialog *openEdit(int saleId, int billType = 0, int readOnly = 0)
    {
        // The fields are filled before show, so that the load finds the bill, its type and the
        // read-only flag; settle then lets it finish before the caller looks at the frame.
        dialog = new EditClaimDialog;
        dialog->SaleId = saleId;
        dialog->BillType = billType;
        dialog->ReadOnlyFlag = readOnly;
        dialog->show();
        settle();
        return dialog;
    }

    // A QPointer turns null when the dialog is deleted. Tests that loop or open a second window
    // delete the dialog themselves.
    QPointer<EditClaimDialog> dialog;
};

TEST_F(ClaimEditTest, TheEditDialogShowsTheStoredBillAndSavesAChange)
{
    storeBills();
    ClaimBillFrame *frame = openEdit(5)->BillFrame;
    ASSERT_TRUE(frame);
    EXPECT_EQ(dialog->windowTitle(), "修改单据");
    EXPECT_EQ(frame->billCodeEdit->text(), "BX-OLD");
    EXPECT_EQ(frame->claimantBox->text(), "李四");
    EXPECT_EQ(frame->remarkBox->currentText(), "旧备注");
    EXPECT_EQ(frame->loanEdit->text(), "30.00");
    EXPECT_EQ(frame->refundEdit->text(), "5.00"); // loading recomputes nothing
    EXPECT_EQ(frame->capitalsLabel->text(), "大写金额：" + AmountInChineseCapitals(25));
    EXPECT_EQ(frame->lines().rowCount(), 2);
    EXPECT_TRUE(frame->newBillButton->isHidden());
    EXPECT_TRUE(frame->printCheck->isHidden());
    EXPECT_TRUE(frame->saveButton->isEnabled());

    frame->remarkBox->setCurrentText("新备注");
    typeIntoCell(frame, 1, "qty", "2"); // 住宿费 now 30: the total is 40
    // The lines are now 10 + 2 × 15 = 40; less the loan of 30 that leaves 10 to pay, and the
    // former refund is gone.
    EXPECT_EQ(frame->extraPayEdit->text(), "10.00");
    save(frame);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->Saved, 1);
    EXPECT_EQ(text("select m_remark from ss_sale where saleid=5"), "新备注");
    EXPECT_EQ(scalar("select totalamt from ss_sale where saleid=5"), 40);
    EXPECT_EQ(scalar("select amt from ss_saledetail where saledetailid=12"), 30);
    // The digits follow the new amount: 30.00 has no thousands, so q1 is empty, and s1 changes
    // from 1 to 3.
    EXPECT_EQ(text("select q1 from ss_saledetail where saledetailid=12"), "");
    EXPECT_EQ(text("select s1 from ss_saledetail where saledetailid=12"), "3");
    // The other bill keeps its number, so the update touched the opened bill alone.
    EXPECT_EQ(text("select billcode from ss_sale where saleid=6"), "BX-OTHER");
    EXPECT_TRUE(text("select opcontent from xt_log where billid=5").contains("【修改】主单据"));
}

TEST_F(ClaimEditTest, AnUnchangedBillClosesTheDialogWithoutABox)
{
    storeBills();
    ClaimBillFrame *frame = openEdit(5)->BillFrame;
    save(frame);
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_FALSE(dialog->isVisible());
    // Saved is 1 even though nothing was written; the empty log shows that no change was recorded.
    EXPECT_EQ(dialog->Saved, 1);
    EXPECT_EQ(scalar("select count(*) from xt_log"), 0);
}

TEST_F(ClaimEditTest, AVoidedOrReadOnlyBillCannotBeChanged)
{
    // The two pairs reach the locked state by different ways: a stored billstate of 2, or the
    // caller's read-only flag on a bill of state 0. Only the flag changes the window title.
    for (const auto &[state, readOnly] : {std::pair{2, 0}, std::pair{0, 1}}) {
        ProgramFolder fresh;
        storeBills(state);
        ClaimBillFrame *frame = openEdit(5, 0, readOnly)->BillFrame;
        EXPECT_EQ(dialog->windowTitle(), readOnly ? "单据明细" : "修改单据");
        EXPECT_FALSE(frame->saveButton->isEnabled());
        EXPECT_FALSE(frame->addLineButton->isEnabled());
        EXPECT_FALSE(frame->deleteAllLinesAction->isEnabled());
        EXPECT_TRUE(frame->exportLinesAction->isEnabled());
        EXPECT_TRUE(frame->supervisorBox->isEnabled()); // the header still takes picks
        // Called directly, past the disabled button: the method itself must refuse. The same holds
        // for SaveBill below, after which the dialog is still open.
        frame->AddLine();
        EXPECT_EQ(frame->lines().rowCount(), 2);
        const QModelIndex cell = frame->linesModel->index(0, 0);
        EXPECT_FALSE(frame->linesModel->flags(cell) & Qt::ItemIsEditable);
        frame->remarkBox->setFocus();
        QTest::keyClick(frame->remarkBox, Qt::Key_Return); // Enter goes to 退出, not 保存
        EXPECT_TRUE(frame->exitButton->hasFocus());
        frame->SaveBill();
        EXPECT_TRUE(dialog->isVisible());
        dialog->close();
        EXPECT_EQ(dialog->Saved, 0);
        // Deleted inside the loop, while the data folder of this round still exists.
        delete dialog;
    }
}

TEST_F(ClaimEditTest, AnEditedNumberMustStayFreeAndFilled)
{
    // Set before the dialog opens, because the frame decides then whether the number box can be
    // typed in.
    BillCodeEditable = true;
    storeBills();
    ClaimBillFrame *frame = openEdit(5)->BillFrame;
    EXPECT_FALSE(frame->billCodeEdit->isReadOnly());
    // The first number differs from the stored BX-OTHER in case alone and still counts as taken,
    // so the comparison ignores case. The second pair tests an empty number.
    for (const auto &[typed, refusal] : {std::pair{QString("bx-other"), EditedCodeTakenText},
                                         std::pair{QString(), EditedCodeEmptyText}}) {
        boxes.texts.clear();
        frame->billCodeEdit->setText(typed);
        frame->remarkBox->setCurrentText("改了");
        save(frame);
        EXPECT_EQ(boxes.texts, QStringList({refusal}));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(text("select billcode from ss_sale where saleid=5"), "BX-OLD");
        EXPECT_EQ(text("select m_remark from ss_sale where saleid=5"), "旧备注"); // nothing written
    }
    frame->billCodeEdit->setText("BX-NEW");
    save(frame);
    EXPECT_EQ(text("select billcode from ss_sale where saleid=5"), "BX-NEW");
    EXPECT_EQ(dialog->Saved, 1);
}

TEST_F(ClaimEditTest, WithoutANumberTheHeaderStaysAndTheLinesStillLoad)
{
    // Without this row no bill number can be made. The number and the header defaults stay empty,
    // while the seven line columns load on their own and the busy state ends.
    folder.execData("delete from xt_billconfig where billconfigid=4");
    ClaimBillFrame *frame = openNewBill();
    EXPECT_EQ(frame->billCodeEdit->text(), "");
    EXPECT_EQ(frame->claimantBox->text(), ""); // the defaults are skipped with the number
    EXPECT_FALSE(frame->headerIndicator->isVisible());
    EXPECT_EQ(frame->linesModel->columnCount(), 7);
    EXPECT_FALSE(frame->isBusy());
}

TEST_F(ClaimEditTest, EscapeClosesTheWindowsAndTheNewBillWindowKeepsItsSmallestSize)
{
    ClaimBillFrame *frame = openNewBill();
    ASSERT_TRUE(frame);
    window->resize(600, 400);
    // The request for 600 × 400 is raised to the smallest size in both directions.
    EXPECT_EQ(window->size(), QSize(835, 500));
    QTest::keyClick(window, Qt::Key_Escape);
    // Qt carries out a deferred deletion only when its event is delivered, so the test sends these
    // events itself before it checks the pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(ClaimEditTest, ABillOfAnotherTypeGetsNoFrame)
{
    storeBills();
    // The bill exists, but with BillType 1 the dialog makes no frame. Callers must expect a null
    // BillFrame; the dialog still opens and closes.
    EXPECT_EQ(openEdit(5, 1)->BillFrame, nullptr);
    dialog->close();
    EXPECT_EQ(dialog->Saved, 0);
}

TEST_F(ClaimEditTest, ACopiedBillTakesHeaderAndLinesOnceWithTodaysDateAndANewNumber)
{
    storeBills();
    CopySourceBillId = CopySourceLinesBillId = 5;
    openEdit(6); // a stored bill never takes the copy source
    EXPECT_EQ(dialog->BillFrame->lines().rowCount(), 0);
    EXPECT_EQ(CopySourceBillId, 5);
    delete dialog;

    // Opening a new bill uses up both ids. Date, issuer and number are those of a new bill, while
    // claimant, supervisor and remark come from the source.
    ClaimBillFrame *frame = openNewBill();
    EXPECT_EQ(CopySourceBillId, 0);
    EXPECT_EQ(CopySourceLinesBillId, 0);
    EXPECT_EQ(frame->billCodeEdit->text(), FirstNumber);
    EXPECT_EQ(frame->billDateEdit->date(), FixedNow.date());
    EXPECT_EQ(frame->issuerEdit->text(), "管理员");
    EXPECT_EQ(frame->claimantBox->text(), "李四");
    EXPECT_EQ(frame->supervisorBox->text(), "张主管");
    EXPECT_EQ(frame->remarkBox->currentText(), "旧备注");
    // The source's loan of 30 is not copied, so the whole total of 25 appears as extra pay below.
    EXPECT_EQ(frame->loanEdit->text(), "0.00");
    const MemTable &lines = frame->lines();
    ASSERT_EQ(lines.rowCount(), 2);
    // The copied lines carry no keys of the source, so the save can store them as new rows under
    // bill 7 and leave the two lines of bill 5 alone.
    EXPECT_TRUE(lines.value(0, "saledetailid").isNull());
    EXPECT_TRUE(lines.value(0, "saleid").isNull());
    EXPECT_EQ(lines.text(1, "orderdate"), ""); // an empty date stays empty
    EXPECT_EQ(frame->extraPayEdit->text(), "25.00");

    save(frame);
    EXPECT_EQ(scalar("select count(*) from ss_saledetail where saleid=7"), 2);
    EXPECT_EQ(scalar("select count(*) from ss_saledetail where saleid=5"), 2);
    // The next bill starts empty: the copy served one bill only.
    EXPECT_EQ(frame->lines().rowCount(), 0);
    EXPECT_EQ(frame->claimantBox->text(), "管理员");
}

// A copy costs the same few counts of the footer and resets of the lines however long the bill:
// the lines come in one go, each with its amount and digits worked out as a post of it would.
TEST_F(ClaimEditTest, ACopyCountsTheFooterOnceWhateverTheLengthOfTheBill)
{
    QList<int> footerCounts, resets;
    // Two very different lengths are run through the same steps; equal signal counts at the end
    // show that the work on the footer does not grow with the number of lines.
    for (int lineCount : {2, 400}) {
        SCOPED_TRACE(lineCount);
        ProgramFolder fresh;
        folder.execData("insert into ss_sale(saleid,billcode,billdate,ywy_name) "
                        "values(5,'BX-LONG','2026-03-01','李四')");
        // The recursive query makes lines with quantity 2 and price i + 0.25 but a stored amount
        // of 0, so a right amount in the copy must have been worked out and not just read.
        folder.execData(QString("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,"
                                "price,amt) with recursive n(i) as (select 1 union all select i+1 "
                                "from n where i<%1) select 100+i,5,'XM'||i,'项目'||i,2,i+0.25,0 "
                                "from n")
                            .arg(lineCount));
        ClaimBillFrame *frame = openNewBill();
        // The spies are attached after the window has loaded, so they count the signals of the
        // copy alone.
        QSignalSpy footer(frame->linesModel, &ClaimLinesModel::footerChanged);
        QSignalSpy reset(frame->linesModel, &QAbstractItemModel::modelReset);
        CopySourceBillId = CopySourceLinesBillId = 5;
        window->copyAction->trigger(); // 复制单据 in the open window
        settle();

        const MemTable &lines = frame->lines();
        ASSERT_EQ(lines.rowCount(), lineCount);
        const int last = lineCount - 1;
        EXPECT_EQ(lines.text(last, "name"), QString("项目%1").arg(lineCount));
        // For 400 lines the last amount is 2 × 400.25 = 800.5.
        EXPECT_DOUBLE_EQ(lines.floatValue(last, "amt"), 2 * (lineCount + 0.25));
        EXPECT_EQ(lines.text(0, "j1"), "5"); // 2.50: its digits too
        EXPECT_EQ(lines.rowState(last), MemTable::RowState::Inserted);
        // This is the sum of 2 × (i + 0.25) for i from 1 to n, that is n(n + 1) + n/2. For two
        // lines: 2.5 + 4.5 = 7 = 6 + 1.
        const double total = lineCount * (lineCount + 1) + lineCount * 0.5;
        EXPECT_EQ(frame->extraPayEdit->text(), AmountBoxText(total));
        footerCounts << int(footer.count());
        resets << int(reset.count());
        delete window.data();
    }
    EXPECT_EQ(footerCounts[0], footerCounts[1]);
    EXPECT_LE(footerCounts[1], 3);
    EXPECT_EQ(resets[0], resets[1]);
}

TEST_F(ClaimEditTest, NewBillAsksAndTheCopyItemStartsACopyInTheOpenWindow)
{
    storeBills();
    ClaimBillFrame *frame = openNewBill();
    typeLine(frame, "A", "打车费", "1", "5");
    boxes.answerWith(QMessageBox::No);
    QTest::mouseClick(frame->newBillButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(boxes.texts, QStringList({"是否重新开单？"}));
    EXPECT_EQ(frame->lines().rowCount(), 1); // No changes nothing

    // The copy replaces the typed line only once the operator agrees, as 新单 asks.
    CopySourceBillId = CopySourceLinesBillId = 5;
    boxes.answerWith(QMessageBox::Yes);
    // The ASSERT guards the index access on the next line against a changed or reordered menu.
    ASSERT_EQ(window->copyMenu->actions().value(0)->text(), "复制单据");
    window->copyMenu->actions()[0]->trigger();
    settle();
    EXPECT_EQ(boxes.texts, QStringList({"是否重新开单？", "是否重新开单？"}));
    EXPECT_EQ(frame->claimantBox->text(), "李四");
    EXPECT_EQ(frame->lines().rowCount(), 2);
    // The copy has used up its source, which is why the next click on the button gives an empty
    // bill with the default claimant.
    EXPECT_EQ(CopySourceBillId, 0);

    QTest::mouseClick(frame->newBillButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(frame->lines().rowCount(), 0); // a fresh bill, not another copy
    EXPECT_EQ(frame->claimantBox->text(), "管理员");
}

TEST_F(ClaimEditTest, WindowsClosedWhileTheyLoadDropTheirRows)
{
    storeBills();
    CopySourceBillId = CopySourceLinesBillId = 5;
    // Built by hand and not through openNewBill, because the window has to be deleted before its
    // loads can deliver.
    window = new NewClaimWindow;
    window->show(); // the label, number and lines loaders start
    delete window.data();
    openEdit(5);
    delete dialog.data();
    settle(); // their steps find no window and change nothing
    // The ids are cleared although the window did not live to show the copy, so a later new bill
    // does not pick it up by surprise.
    EXPECT_EQ(CopySourceBillId, 0);
    EXPECT_EQ(scalar("select count(*) from ss_sale"), 2);
}

TEST_F(ClaimEditTest, CopyingADeletedBillLeavesTheNamesEmpty)
{
    // No bill 99 is stored. The names stay empty instead of falling back to the defaults of a new
    // bill, and the source id is used up all the same.
    CopySourceBillId = CopySourceLinesBillId = 99;
    ClaimBillFrame *frame = openNewBill();
    EXPECT_EQ(frame->claimantBox->text(), "");
    EXPECT_EQ(frame->paymentBox->text(), "");
    EXPECT_EQ(frame->lines().rowCount(), 0);
    EXPECT_EQ(CopySourceBillId, 0);
}

} // namespace
