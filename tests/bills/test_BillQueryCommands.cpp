// The commands of the bill query window: void, un-void and delete of the ticked bills with the
// failure list, modify, copy and the operation log of the focused bill, and the export's right.

#include "BillQueryFixture.h"
#include "DeletionsOnAPage.h"
#include "GridReading.h"

#include "bills/ui/ClaimBillFrame.h"
#include "bills/ui/ClaimWindows.h"
#include "bills/ui/OperationLogWindow.h"
#include "common/ui/FailureListDialog.h"
#include "grids/ui/GridColumnEditor.h"

#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace billquery;

namespace
{

class BillQueryCommandTest : public BillQueryTest
{
  protected:
    void SetUp() override
    {
        BillQueryTest::SetUp();
        // Modal dialogs are recorded; the failure list is read and closed.
        SetModalDialogHandler([this](QDialog *dialog) {
            dialogs << dialog->metaObject()->className();
            if (auto *list = qobject_cast<FailureListDialog *>(dialog))
                failureText = list->Memo1->toPlainText();
            if (onDialog)
                return onDialog(dialog);
            return int(QDialog::Rejected);
        });
    }
    // Four of today's bills listed newest first: rows 1 to 4 hold bills 4, 3, 2 and 1.
    void openFourBills()
    {
        for (int id = 1; id <= 4; ++id)
            addBill({id, QString("BX-%1").arg(id)});
        addLines(4, {"餐费"}, 10);
        openWindow();
    }
    QVariant listValue(int position, const QString &field) const
    {
        return bills()->table().value(bills()->recordOrder().at(position), field);
    }

    QStringList dialogs;
    QString failureText;
    std::function<int(QDialog *)> onDialog;
};

TEST_F(BillQueryCommandTest, VoidRefreshesTheChangedRowsAndListsTheBillThatChangedMeanwhile)
{
    openFourBills();
    tickRows({0, 1, 2});
    folder.execData("update ss_sale set billstate=2 where saleid=3"); // row 2, voided meanwhile
    window->voidAction->trigger();
    settle();
    EXPECT_EQ(boxes.texts.first(), "是否确定作废单据？");
    EXPECT_EQ(dialogs, QStringList({"FailureListDialog"}));
    EXPECT_EQ(failureText, "序号2：单据状态已改变或已删除！");
    for (int position : {0, 2}) {
        EXPECT_EQ(listValue(position, "billstate").toInt(), 2);
        EXPECT_EQ(listValue(position, "zf_name").toString(), "管理员");
        EXPECT_EQ(listValue(position, "zfdate").toString(), "2026-03-18 09:30:00");
    }
    EXPECT_EQ(scalar("select count(*) from xt_log where opcontent='【作废】单据'"), 2);
    EXPECT_EQ(listValue(3, "billstate").toInt(), 0); // not ticked
    EXPECT_FALSE(IsBusy());

    // Un-void of all four: the two voided here and bill 3 come back, bill 1 was never voided.
    dialogs.clear();
    bills()->setAllChecked(true);
    window->unvoidAction->trigger();
    settle();
    EXPECT_EQ(failureText, "序号4：单据状态已改变或已删除！");
    for (int position : {0, 1, 2}) {
        EXPECT_EQ(listValue(position, "billstate").toInt(), 0);
        EXPECT_EQ(listValue(position, "zf_name").toString(), "");
        EXPECT_TRUE(listValue(position, "zfdate").isNull());
    }
    EXPECT_TRUE(bills()->isChecked(bills()->recordOrder().at(3))); // failed rows stay ticked
}

TEST_F(BillQueryCommandTest, DeleteRemovesTheDeletedBillsAndKeepsTheFailedOnesTicked)
{
    openFourBills();
    folder.execData("update ss_sale set billstate=2 where saleid=2");
    tickRows({0, 2, 3});
    window->deleteButton->click();
    settle();
    EXPECT_EQ(boxes.texts.first(), "是否确定删除？");
    EXPECT_EQ(failureText, "序号3：单据已作废或已删除！");
    EXPECT_EQ(listedCodes(), QStringList({"BX-3", "BX-2"}));
    EXPECT_EQ(bills()->checkedRows().size(), 1);
    EXPECT_EQ(scalar("select count(*) from ss_sale"), 2);
    EXPECT_EQ(scalar("select count(*) from ss_saledetail"), 0);
    EXPECT_TRUE(window->LinesFollowSelection);

    // Deleting what is left (bill 2 restored first) empties both lists.
    folder.execData("update ss_sale set billstate=0 where saleid=2");
    bills()->setAllChecked(true);
    window->deleteButton->click();
    settle();
    EXPECT_EQ(bills()->recordCount(), 0);
    EXPECT_EQ(lines()->recordCount(), 0);
}

TEST_F(BillQueryCommandTest, StateCommandsNeedTheirRightsAndAnAnsweredQuestion)
{
    openFourBills();
    const QString admin = "管理员权限";
    const QString other = "其他权限";
    const struct {
        QAction *BillQueryWindow::*action; // null: the delete button
        QString kind;
        QString rights;
        const char *refusal;
    } cases[] = {
        {&BillQueryWindow::voidAction, other, "0100902",
         "请联系管理员在员工目录->员工资料->单据查询中添加【作废】权限！"},
        {&BillQueryWindow::unvoidAction, other, "0100908",
         "请联系管理员在员工目录->员工资料->单据查询中添加【反作废】权限！"},
        {nullptr, other, "0100908-0100909", "中添加【删除】权限！"},
        {nullptr, other, "0100905", "员工目录->员工资料中勾选管理员标志！"},
    };
    bills()->setAllChecked(true);
    for (const auto &c : cases) {
        boxes.texts.clear();
        OperatorRightsKind = c.kind;
        OperatorRights = c.rights;
        if (c.action)
            (window->*c.action)->trigger();
        else
            window->deleteButton->click();
        settle();
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts.first().startsWith("操作被阻止！\r\n原因：您没有此项权限！"));
        EXPECT_TRUE(boxes.texts.first().endsWith(QString::fromUtf8(c.refusal)))
            << boxes.texts.first().toStdString();
    }
    // The administrator answers No: nothing changes.
    OperatorRightsKind = admin;
    OperatorRights.clear();
    boxes.answerWith(QMessageBox::No);
    window->voidAction->trigger();
    settle();
    EXPECT_EQ(scalar("select count(*) from ss_sale where billstate=2"), 0);
    EXPECT_EQ(scalar("select count(*) from xt_log"), 0);
}

TEST_F(BillQueryCommandTest, AnEmptyListAsksNothing)
{
    openWindow();
    boxes.texts.clear();
    window->voidAction->trigger();
    window->deleteButton->click();
    window->copyIntoNewBill = [](int) { ADD_FAILURE() << "copied from an empty list"; };
    window->copyAction->trigger();
    window->logAction->trigger();
    window->modifyAction->trigger();
    settle();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(BillQueryCommandTest, CopyAndTheLogTakeTheFocusedBillNotTheTickedOnes)
{
    openFourBills();
    folder.execData("update ss_sale set billtype=0 where saleid=3");
    QList<int> copies;
    window->copyIntoNewBill = [&](int billType) { copies << billType; };
    tickRows({0});
    focusRow(1); // bill 3
    window->copyAction->trigger();
    EXPECT_EQ(copies, QList<int>({0}));
    EXPECT_EQ(CopySourceBillId, 3);
    EXPECT_EQ(CopySourceLinesBillId, 3);

    folder.execData("insert into xt_log(logid,billid,billcode,op_name,opdate,opcontent,logflag)"
                    " values(7,3,'BX-3','甲','2026-03-18 09:00:00','【新增】单据',0),"
                    "(5,3,'BX-3','乙','2026-03-18 09:00:00','【打印】单据',0),"
                    "(9,3,'BX-3','丙','2026-03-18 10:00:00','【作废】单据',0),"
                    "(6,3,'BX-3','丁','2026-03-18 10:00:00','其他',1),"
                    "(8,4,'BX-4','戊','2026-03-18 10:00:00','【新增】单据',0)");
    QStringList events;
    bool focusedFirst = false;
    onDialog = [&](QDialog *dialog) {
        auto *log = qobject_cast<OperationLogWindow *>(dialog);
        if (!log)
            return int(QDialog::Rejected);
        log->show();
        EXPECT_TRUE(WaitForBackgroundThreads(30000));
        QApplication::processEvents();
        const GridModel *model = log->grid->gridModel();
        for (int row : model->recordOrder())
            events << model->table().text(row, "op_name");
        focusedFirst = log->grid->currentIndex().row() == 0;
        return int(QDialog::Rejected);
    };
    window->logAction->trigger();
    EXPECT_EQ(dialogs, QStringList({"OperationLogWindow"}));
    EXPECT_EQ(events, QStringList({"乙", "甲", "丙"})); // by logid, logflag 0 only
    EXPECT_TRUE(focusedFirst);
    EXPECT_FALSE(IsBusy());
}

TEST_F(BillQueryCommandTest, AttachmentsOpenForTheFocusedBillOnceTheOpenerGivesTheGallery)
{
    openFourBills();
    QList<int> opened;
    window->OpenFocusedBillAttachments(); // no gallery given: nothing
    window->openAttachments = [&](QWidget *, int saleId) { opened << saleId; };
    tickRows({0});
    focusRow(1); // bill 3
    emit window->billGrid->view()->customContextMenuRequested(QPoint(5, 5));
    window->billMenu->hide();
    ASSERT_TRUE(window->attachmentsAction->isEnabled());
    window->attachmentsAction->trigger();
    EXPECT_EQ(opened, QList<int>({3}));
}

TEST_F(BillQueryCommandTest, ModifyAsksForAPrintedBillAndRefreshesTheRowAfterASave)
{
    addBill({5, "BX-OLD", "2026-03-18", 0, "李四"});
    folder.execData("update ss_sale set printqty=3,m_remark='旧备注',skfs_name='现金' where "
                    "saleid=5");
    addLines(5, {"打车费"}, 11);
    folder.execData("insert into xt_tablekey(tablename,maxkey) values('ss_sale',5),"
                    "('ss_saledetail',11)");
    openWindow();

    boxes.answerWith(QMessageBox::No);
    window->modifyAction->trigger();
    EXPECT_EQ(boxes.texts, QStringList({"单据已被打印，是否确定再次修改？"}));
    EXPECT_TRUE(dialogs.isEmpty());

    boxes.answerWith(QMessageBox::Yes);
    onDialog = [&](QDialog *dialog) {
        auto *edit = qobject_cast<EditClaimDialog *>(dialog);
        if (!edit)
            return int(QDialog::Rejected);
        EXPECT_EQ(edit->SaleId, 5);
        EXPECT_EQ(edit->ReadOnlyFlag, 0);
        edit->show();
        EXPECT_TRUE(WaitForBackgroundThreads(30000));
        QApplication::processEvents();
        edit->BillFrame->remarkBox->setCurrentText("新备注");
        QTest::mouseClick(edit->BillFrame->saveButton, Qt::LeftButton);
        EXPECT_TRUE(WaitForBackgroundThreads(30000));
        QApplication::processEvents();
        return edit->result();
    };
    window->billGrid->view()->doubleClicked(
        bills()->indexOfSourceRow(0, bills()->columnOfField("billcode")));
    settle();
    EXPECT_EQ(dialogs, QStringList({"EditClaimDialog"}));
    EXPECT_EQ(listValue(0, "m_remark").toString(), "新备注");
    EXPECT_EQ(lineNames(), QStringList({"打车费"}));
    EXPECT_FALSE(IsBusy());
}

TEST_F(BillQueryCommandTest, ModifyIsRefusedToOthersAndWhenTheBillCannotBeRead)
{
    openFourBills();
    OperatorRightsKind = "其他权限";
    window->modifyAction->trigger();
    EXPECT_TRUE(boxes.texts.value(0).endsWith("员工目录->员工资料中勾选管理员标志！"));

    OperatorRightsKind = "管理员权限";
    boxes.texts.clear();
    folder.execData("alter table ss_sale rename to ss_sale_moved");
    window->modifyAction->trigger();
    EXPECT_EQ(boxes.texts, QStringList({ModifyReadFailedText}));
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(folder.errorLogText().contains("[A_10000]"));
}

TEST_F(BillQueryCommandTest, ExportNeedsItsRight)
{
    openFourBills();
    OperatorRightsKind = "其他权限";
    OperatorRights = "0100902";
    window->exportAction->trigger();
    EXPECT_EQ(
        boxes.texts,
        QStringList({"操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->"
                     "员工资料->单据查询中添加【导出】权限！"}));
    EXPECT_TRUE(dialogs.isEmpty());
    OperatorRights = "0100902-0100906";
    window->exportAction->trigger();
    EXPECT_EQ(dialogs, QStringList({"QFileDialog"}));
}

TEST_F(BillQueryCommandTest, AChangedLineLayoutRebuildsTheLinesAndAnUnchangedOneReloadsNothing)
{
    openFourBills();
    OperatorRightsKind = "其他权限";
    window->lineLayoutAction->trigger();
    EXPECT_TRUE(boxes.texts.value(0).endsWith("表格列配置中添加【新增】权限！"));
    EXPECT_TRUE(dialogs.isEmpty());

    OperatorRightsKind = "管理员权限";
    folder.execData("insert into aa_stafflvcfg(staffid,gridname,m_colno,m_showflag,m_colcaption,"
                    "m_colwidth,d_colproperties,s_truecolname) "
                    "values(1,'单据查询明细1',1,1,'名称',120,0,'name')");
    window->lineLayoutAction->trigger(); // closed without a change
    settle();
    EXPECT_NE(window->DetailFieldList, "saleid,saledetailid,name");

    onDialog = [](QDialog *dialog) {
        if (auto *editor = qobject_cast<GridColumnEditor *>(dialog))
            editor->LayoutChanged = 1;
        return int(QDialog::Accepted);
    };
    window->lineLayoutAction->trigger();
    settle();
    EXPECT_EQ(window->DetailFieldList, "saleid,saledetailid,name");
    EXPECT_EQ(lines()->columns().size(), 1);
    EXPECT_EQ(lineNames(), QStringList({"餐费"}));
    EXPECT_EQ(listedCodes().size(), 4); // the bill list stays
    EXPECT_FALSE(IsBusy());
}

TEST_F(BillQueryCommandTest, ALogWindowClosedWhileItLoadsEndsItsBusyState)
{
    auto *log = new OperationLogWindow;
    log->BillId = 1;
    log->show(); // the load starts; its answer cannot arrive before the loop runs again
    EXPECT_TRUE(log->loading());
    EXPECT_TRUE(IsBusy());
    delete log;
    EXPECT_FALSE(IsBusy());
    settle();
    EXPECT_FALSE(IsBusy());
}

} // namespace

namespace
{

// The bill query's "总记录：" follows its rows: 删除 takes the deleted bills out of the count, a
// void or a failed deletion leaves the bill, and its count, in the list.
class ClerkReadsCountsBillQuery : public BillQueryCommandTest
{
  protected:
    QString records() const { return window->billGrid->pagingBar()->recordText(); }
};

TEST_F(ClerkReadsCountsBillQuery, TheCountFollowsDeletedBillsAndStaysForVoidedOnes)
{
    openFourBills();
    addBill({5, "BX-5"});
    window->refreshAction->trigger();
    settle();
    ASSERT_EQ(records(), "总记录：5");
    tickRows({0});
    window->voidAction->trigger();
    settle();
    EXPECT_EQ(records(), "总记录：5");

    folder.execData("update ss_sale set billstate=0 where saleid=5");
    bills()->setAllChecked(false);
    folder.execData("update ss_sale set billstate=2 where saleid=2"); // refused: voided
    tickRows({0, 3});
    window->deleteButton->click();
    settle();
    EXPECT_EQ(listedCodes().size(), 4);
    EXPECT_EQ(records(), "总记录：4");
}

// 删除 on a page of a longer list: the page shown is read again where it was left short, so that
// it holds the bills its counters give it, and the pager's buttons follow.
TEST_F(ClerkReadsCountsBillQuery, ThePageShownFollowsADeletion)
{
    for (const DeletionOnAPage &deletion : DeletionsOnAPage()) {
        SCOPED_TRACE(deletion.name);
        delete window.data();
        folder.execData("delete from ss_sale");
        addTodaysBills(deletion.rows);
        QStringList list; // newest first, as the window lists them
        for (int id = deletion.rows; id >= 1; --id)
            list << QString("BX%1").arg(id, 4, 10, QChar('0'));
        openWindow();
        for (int page = 1; page < deletion.page; ++page) {
            window->billGrid->pagingBar()->nextButton()->click();
            settle();
        }
        tickRows(QList<int>(deletion.positions.begin(), deletion.positions.end()));
        window->deleteButton->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !IsBusy(); }, 10000));
        settle();
        EXPECT_EQ(listedCodes(), PageLeft(list, deletion));
        EXPECT_EQ(PagerState(window->billGrid->pagingBar()), deletion.pager);
        EXPECT_EQ(scalar("select count(*) from ss_sale"),
                  deletion.rows - deletion.positions.size());
    }
}

} // namespace
