/*
 * Drives the backup history dialog against a real test database and a temporary program folder.
 * Each test puts rows into xt_baklog, opens the dialog, acts on its tree, grid, pager or menu, and
 * then compares the shown rows, the message boxes, the table and the files on disk. Lists load and
 * rows are deleted on background threads, so a test waits for these before it reads a result. The
 * clock and the page size are program-wide settings and must be set before the dialog loads.
 */
#include "BoxRecorder.h"
#include "DialogFixture.h"
#include "GridReading.h"

#include "backup/WrittenBackups.h"
#include "backup/ui/BackupHistoryDialog.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/ui/FailureListDialog.h"
#include "grids/ui/DateFilterTree.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"

#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>

namespace
{

class HistoryDialogTest : public BackupDialogTest
{
  protected:
    // The base fixture comes first, then the clock is frozen at noon. That makes 14 March "today"
    // for the opening filter and fixes the time stamp in the proposed export name.
    void SetUp() override
    {
        BackupDialogTest::SetUp();
        SetFixedNow(QDateTime(QDate(2025, 3, 14), QTime(12, 0)));
    }
    // Writes straight to the table, so a row can name an archive that does not exist, and a dialog
    // already open does not notice it until it loads again.
    void addRow(int id, const QString &date, const QString &file)
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec("insert into xt_baklog(baklogid,accountname,bakdate,bakfile,operator) "
                  "values(?,'手动备份',?,?,'管理员')",
                  {id, date, file});
    }
    // Backups 1 to count of this morning, a minute apart, in pages of 30 rows.
    void addMorningRows(int count)
    {
        PageSize = 30;
        // The id doubles as the minute, padded to two digits: id 7 gives 08:07:00. Count must
        // therefore stay below 60. The list shows the highest id first, so of 32 rows page 1 holds
        // 32 to 3 and page 2 holds 2 and 1.
        for (int id = 1; id <= count; ++id)
            addRow(id, QString("2025-03-14 08:%1:00").arg(id, 2, 10, QChar('0')), "x.zip");
    }
    // Reads the model's loaded table, not the database: the answer is the current page only, in
    // the order shown.
    QStringList shownIds(const BackupHistoryDialog &dialog) const
    {
        QStringList ids;
        const MemTable &t = dialog.grid()->model()->table();
        for (int r = 0; r < t.rowCount(); ++r)
            ids << t.text(r, "baklogid");
        return ids;
    }
    // A failed assertion here returns from this helper only; the test goes on and fails at its
    // next check.
    void openDialog(BackupHistoryDialog &dialog)
    {
        dialog.show();
        ASSERT_TRUE(WaitForBackgroundThreads(20000));
    }
    // Notes the text of the message boxes and answers them; unless answerWith sets another answer,
    // the deletion question lets the deletion go ahead.
    BoxRecorder boxes;
};

TEST_F(HistoryDialogTest, OpensOnTodaysBackupsNewestFirstAndTheTreeWidensTheList)
{
    addRow(1, "2025-03-14 08:00:00", "a.zip");
    addRow(2, "2025-03-13 08:00:00", "b.zip");
    addRow(3, "2025-03-14 09:00:00", "c.zip");
    addRow(4, "2024-12-01 09:00:00", "d.zip");
    BackupHistoryDialog dialog;
    openDialog(dialog);
    EXPECT_EQ(shownIds(dialog), QStringList({"3", "1"}));
    EXPECT_EQ(dialog.grid()->pagingBar()->recordText(), "总记录：2");
    EXPECT_GE(dialog.width(), 835);
    EXPECT_GE(dialog.height(), 500);
    QStringList labels;
    for (QTreeWidgetItemIterator it(dialog.tree()); *it; ++it)
        labels << (*it)->text(0);
    EXPECT_FALSE(labels.contains("本季"));

    // Selecting the node does not stand for a click here, so the page is loaded explicitly
    // afterwards.
    dialog.tree()->selectAbsoluteIndex(0); // 全部
    dialog.loadPage();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    // The order follows baklogid downwards, not bakdate: row 4 dates from 2024 and still comes
    // first.
    EXPECT_EQ(shownIds(dialog), QStringList({"4", "3", "2", "1"}));
}

// The backup time shows whole, seconds included, in the dialog's opening size.
TEST_F(HistoryDialogTest, TheBackupTimeShowsWhole)
{
    addRow(1, "2025-03-14 08:00:00", "a.zip");
    BackupHistoryDialog dialog;
    openDialog(dialog);
    GridView *view = dialog.grid()->view();
    GridModel *model = dialog.grid()->model();
    const int column = model->columnOfField("bakdate");
    // Takes the text as the view displays it, so the width below is measured for the very string
    // on screen.
    const QString shown = model->index(0, column).data().toString();
    EXPECT_EQ(shown, "2025-03-14 08:00:00");
    // the text and the cell's margins on both sides
    EXPECT_GE(view->columnWidth(column), view->fontMetrics().horizontalAdvance(shown) + 8);
}

// The archives the program wrote go with their rows, whatever their age.
TEST_F(HistoryDialogTest, DeletesTheTickedRowsWithTheirArchivesAndListsTheFailures)
{
    for (const char *name : {"a.zip", "b.zip", "c.zip", "shared.zip"}) {
        WriteTestBackupArchive(folder.file(name));
        ASSERT_EQ(RecordWrittenBackup(folder.file(name), Now()), "");
    }
    addRow(1, "2025-03-14 08:00:00", folder.file("a.zip"));
    addRow(2, "2025-03-14 08:10:00", folder.file("b.zip"));
    addRow(3, "2025-03-14 08:20:00", folder.file("c.zip"));
    addRow(4, "2025-03-14 08:30:00", folder.file("shared.zip"));
    // Rows 4 and 5 share one archive. Only row 4 gets ticked, so the file must outlive it.
    addRow(5, "2025-03-14 07:00:00", folder.file("shared.zip"));
    // Row 2 cannot leave the database.
    DbConnection(DataConnectionDefName)
        .exec("create trigger keep before delete on xt_baklog when old.baklogid=2 "
              "begin select raise(abort,'locked'); end");
    BackupHistoryDialog dialog;
    openDialog(dialog);
    ASSERT_EQ(shownIds(dialog), QStringList({"5", "4", "3", "2", "1"}));
    GridModel *model = dialog.grid()->model();
    for (int row : {1, 2, 3, 4}) // rows 4, 3, 2, 1
        model->setChecked(row, true);
    QString failureList;
    // The failure list is read while its dialog is open, since its text is out of reach once it
    // closes. Other dialogs give a null cast and are simply accepted.
    SetModalDialogHandler([&](QDialog *d) {
        if (auto *list = qobject_cast<FailureListDialog *>(d))
            failureList = list->Memo1->toPlainText();
        return int(QDialog::Accepted);
    });

    dialog.deleteTickedRows();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));

    EXPECT_EQ(boxes.texts.value(0), "是否确定删除？备份文件将同时被删除，请慎重！");
    EXPECT_EQ(shownIds(dialog), QStringList({"5", "2"}));
    // Row 2 stood at index 3 and moves up to index 1 once rows 4, 3 and 1 are gone; its tick has
    // to move with it.
    EXPECT_EQ(model->checkedRows(), QVector<int>{1}); // the failed row stays ticked
    // The number is the row's place in the list before the deletion, counted from one, not its
    // baklogid: 5, 4, 3, 2 puts row 2 fourth.
    EXPECT_EQ(failureList, "序号4：删除失败！");
    EXPECT_FALSE(QFile::exists(folder.file("a.zip")));
    EXPECT_FALSE(QFile::exists(folder.file("c.zip")));
    EXPECT_TRUE(QFile::exists(folder.file("b.zip")));
    EXPECT_TRUE(QFile::exists(folder.file("shared.zip"))); // row 5 still names it
    EXPECT_EQ(historyRowCount(), 2);
}

// The pager as the clerk meets it: 全部 only when there is a second page, the counters following
// the rows deletions take out, and "当前页：1" after 全部 found nothing.
TEST_F(HistoryDialogTest, PagerButtonsAndCountersFollowTheLoadsAndDeletions)
{
    addMorningRows(32);
    BackupHistoryDialog dialog;
    openDialog(dialog);
    GridPagingBar *bar = dialog.grid()->pagingBar();
    auto pager = [&] { return PagerState(bar); };
    // Ticks the first rows of the page on show, so count may not exceed the rows loaded there.
    auto deleteTicked = [&](int count) {
        for (int row = 0; row < count; ++row)
            dialog.grid()->model()->setChecked(row, true);
        dialog.deleteTickedRows();
        ASSERT_TRUE(WaitForBackgroundThreads(20000));
    };
    // The digits are button states, 1 for enabled. With two pages the last digit stays 1 on both,
    // while the first pair and the middle pair swap.
    EXPECT_EQ(pager(), "00111 总记录：32 总页数：2 当前页：1");
    // click() does nothing on a disabled button, so this step also proves that the button is
    // enabled.
    bar->nextButton()->click();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(pager(), "11001 总记录：32 总页数：2 当前页：2");
    // Page 2 shows ids 2 and 1, so this removes 2. The 31 rows left still need two pages of 30,
    // and the dialog stays on the second.
    deleteTicked(1);
    EXPECT_EQ(shownIds(dialog), QStringList{"1"});
    EXPECT_EQ(pager(), "11001 总记录：31 总页数：2 当前页：2");

    bar->allButton()->click();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(pager(), "00000 总记录：31 总页数：1 当前页：1");
    deleteTicked(31);
    EXPECT_EQ(shownIds(dialog), QStringList());
    EXPECT_EQ(pager(), "00000 总记录：0 总页数：0 当前页：1");
    // Reading the empty list anew must give the same counters as counting down to zero did.
    dialog.refresh();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(pager(), "00000 总记录：0 总页数：0 当前页：1");
    EXPECT_EQ(ShownEmptyListText(dialog.grid()->view()), "提示：当前没有可显示的数据！");

    for (int id = 1; id <= 3; ++id)
        addRow(id, "2025-03-14 09:00:00", "x.zip");
    // Emits the click signal for the node already selected: the filter stays the same, but the
    // list is loaded in pages again.
    emit dialog.tree()->itemClicked(dialog.tree()->currentItem(), 0);
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(pager(), "00000 总记录：3 总页数：1 当前页：1") << "one page: 全部 too is off";
}

// A deletion that takes the only row of the last page shows the page before it, read again.
TEST_F(HistoryDialogTest, ADeletionThatEmptiesTheLastPageShowsThePageBefore)
{
    // One row more than a page: page 1 holds ids 31 to 2 and page 2 only id 1.
    addMorningRows(31);
    BackupHistoryDialog dialog;
    openDialog(dialog);
    GridPagingBar *bar = dialog.grid()->pagingBar();
    bar->nextButton()->click();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    ASSERT_EQ(shownIds(dialog), QStringList{"1"});
    dialog.grid()->model()->setChecked(0, true);
    dialog.deleteTickedRows();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    const QStringList shown = shownIds(dialog);
    // Thirty rows starting at 31 show that page 1 was really read again, not just the counters
    // changed.
    EXPECT_EQ(shown.size(), 30);
    EXPECT_EQ(shown.value(0), "31");
    EXPECT_EQ(PagerState(bar), "00000 总记录：30 总页数：1 当前页：1");
}

TEST_F(HistoryDialogTest, AnsweringNoOrAnEmptyListDeletesNothing)
{
    BackupHistoryDialog empty;
    openDialog(empty);
    // With no rows there is nothing to confirm, so not even the question may appear.
    empty.deleteTickedRows();
    EXPECT_TRUE(boxes.texts.isEmpty());

    addRow(1, "2025-03-14 08:00:00", folder.file("a.zip"));
    WriteTestBackupArchive(folder.file("a.zip"));
    BackupHistoryDialog dialog;
    openDialog(dialog);
    dialog.grid()->model()->setChecked(0, true);
    boxes.answerWith(QMessageBox::No);
    dialog.deleteTickedRows();
    // The result is ignored on purpose: the wait only gives a deletion started despite the No time
    // to show in the checks below.
    WaitForBackgroundThreads(20000);
    EXPECT_EQ(historyRowCount(), 1);
    EXPECT_TRUE(QFile::exists(folder.file("a.zip")));
}

TEST_F(HistoryDialogTest, TheMenuRefreshesAndExports)
{
    BackupHistoryDialog dialog;
    openDialog(dialog);
    QStringList items;
    for (QAction *a : dialog.gridMenu()->actions())
        items << a->text();
    // The empty text in the middle is the separator, which is an action too.
    EXPECT_EQ(items, QStringList({"刷新", "", "导出数据"}));
    // Added after the dialog has loaded, so only the refresh can bring it into the list.
    addRow(1, "2025-03-14 08:00:00", "a.zip");
    dialog.gridMenu()->actions().first()->trigger();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(shownIds(dialog), QStringList{"1"});
}

TEST_F(HistoryDialogTest, TheExportWritesTheTickedRowsOnly)
{
    addRow(1, "2025-03-14 08:00:00", "/backups/first.zip");
    addRow(2, "2025-03-14 09:00:00", "/backups/second.zip");
    BackupHistoryDialog dialog;
    openDialog(dialog);
    dialog.grid()->model()->setChecked(1, true); // the older one
    QString proposed;
    // Plays the user in the file dialog. The proposed name is taken first, because selectFile
    // replaces it.
    SetModalDialogHandler([&](QDialog *d) {
        auto *files = qobject_cast<QFileDialog *>(d);
        proposed = QFileInfo(files->selectedFiles().value(0)).fileName();
        files->selectNameFilter(files->nameFilters().value(2)); // text
        files->selectFile(folder.file("list.txt"));
        return int(QDialog::Accepted);
    });
    // No wait follows: the export has to be finished when trigger() returns.
    dialog.gridMenu()->actions().last()->trigger();
    EXPECT_EQ(proposed, "备份日志_20250314120000");
    const QByteArray bytes = ReadTestFile(folder.file("list.txt")); // UTF-16 text
    // Two bytes make one UTF-16 unit, hence half the byte count as the length.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(text.contains("first.zip"));
    EXPECT_FALSE(text.contains("second.zip"));
    EXPECT_TRUE(boxes.texts.value(0).startsWith("导出成功！"));
}

} // namespace
