// The print-style list and the style editor driven as an operator would.
#include "SmallDisk.h"
#include "StyleWindowFixture.h"

#include "common/FailureReasons.h"
#include "common/WholeFile.h"
#include "data/DataAccess.h"

#include "printing/PrintStyles.h"
#include "printing/ui/PrintStyleEditor.h"
#include "printing/ui/PrintStyleListWindow.h"

#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cerrno>

namespace
{

// Tests of the list click a command, and the dialog it opens is handled by the onModal hook. The
// hook therefore has to be set, mostly through withEditor, before the click; results noted inside
// the steps are checked after the click returns.
class StyleListTest : public StyleWindowTest
{
  protected:
    // Runs the editor the command opens through the test's steps, then saves.
    void withEditor(const std::function<void(PrintStyleEditor *)> &steps, bool save = true)
    {
        // The steps are copied into the hook because it runs after withEditor has returned. Locals
        // the steps refer to must still live when the command is clicked.
        onModal = [steps, save](QDialog *dialog) {
            auto *editor = qobject_cast<PrintStyleEditor *>(dialog);
            EXPECT_NE(editor, nullptr);
            // A wrong kind of dialog is reported and closed with 0, as the steps would otherwise
            // work on a null pointer.
            if (!editor)
                return 0;
            steps(editor);
            if (save)
                click(editor->saveButton);
            // Hands back the editor's own result, so the command goes on as it would after a real
            // save or refusal.
            return editor->result();
        };
    }
};

TEST_F(StyleListTest, ListsTheDefaultStylesFirstThenByNumber)
{
    // The ids run against the numbers: 乙 has id 2 but number 3, 甲 id 3 but number 2. Sorting by id
    // would put 乙 before 甲, and 丙 comes ahead of both only through its default mark.
    addStyle(2, "乙", 3, false);
    addStyle(3, "甲", 2, false);
    addStyle(4, "丙", 4, true);
    auto list = openList();
    EXPECT_EQ(column(list->grid()->view(), "stylename"),
              QStringList({"默认报销单", "丙", "甲", "乙"}));
}

// Busy again once its rows are drawn, the list freezes them (its viewport holds the empty-list
// text as well), and thaws them when the work ends.
TEST_F(StyleListTest, ABusyListFreezesItsDrawnRows)
{
    auto list = openList();
    QWidget *rows = list->grid()->view()->viewport();
    // The freeze applies to rows already drawn, so they are painted once before the list becomes
    // busy.
    rows->repaint(); // the rows on the screen
    list->ShowBusyState(true, WaitTextLoading, 0);
    EXPECT_FALSE(rows->updatesEnabled());
    // Only the viewport is frozen; the scroll bar beside it must go on drawing.
    EXPECT_TRUE(list->grid()->view()->horizontalScrollBar()->updatesEnabled());
    list->ShowBusyState(false, {}, 0);
    EXPECT_TRUE(rows->updatesEnabled());
}

TEST_F(StyleListTest, NewStyleCopiesTheTemplateAndAppendsItsRow)
{
    // The highest number in use is 7, so the new style must get number 8 and the file
    // ss_expense_y8.fr3, although its row id is 3.
    addStyle(2, "旧样式", 7, false);
    auto list = openList();
    QString shownFile;
    withEditor([&](PrintStyleEditor *e) {
        shownFile = e->fileNameEdit->text();
        EXPECT_EQ(e->typeBox->currentText(), "费用报销单");
        EXPECT_FALSE(e->typeBox->isEnabled());
        // The apostrophe checks that the name reaches the database as a value and does not end an
        // SQL string.
        e->styleNameEdit->setText("差旅's 样式");
        e->headerEdit->setText("差旅报销单");
        e->defaultCheck->setChecked(true);
    });
    click(list->addButton);
    EXPECT_EQ(shownFile, "ss_expense_y8.fr3");
    EXPECT_TRUE(IsStyleFile(path("Print/ss_expense_y8.fr3")));
    EXPECT_EQ(
        rowOf(3, "stylename||'|'||MydefineName||'|'||PrintFile||'|'||curno||'|'||defaultstyle"),
        "差旅's 样式|差旅报销单|ss_expense_y8.fr3|8|-1");
    // The new row stands at the end of the list, the others keep their marks.
    EXPECT_EQ(column(list->grid()->view(), "stylename").last(), "差旅's 样式");
    // Marking the new style as default (stored as -1) does not take the mark from style 1: several
    // defaults may stand side by side.
    EXPECT_EQ(rowOf(1, "defaultstyle"), "-1");
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(StyleListTest, NewStyleRefusals)
{
    auto list = openList();
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString styleName;
        QString message;
    } cases[] = {
        {"empty name", [] {}, "", "样式名称不能为空，请重新输入！"},
        {"name taken in the type", [] {}, "默认报销单", "样式名称重复！"},
        {"template missing", [this] { QFile::remove(path("Print_bak/Sample_Expense_Y.fr3")); },
         "新样式", TemplateMissingText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        boxes.texts.clear();
        bool stayedOpen = false;
        withEditor([&](PrintStyleEditor *e) { e->styleNameEdit->setText(c.styleName); });
        // Wraps the hook that withEditor just set. The capture copies the old hook before onModal
        // is assigned, so inner does not call itself. Visibility is read right after the save
        // click, while the dialog is still in the hook's hands.
        onModal = [&, inner = onModal](QDialog *d) {
            inner(d);
            stayedOpen = d->isVisible();
            return 0;
        };
        click(list->addButton);
        EXPECT_EQ(boxes.texts, QStringList{c.message});
        // A refused save must leave the editor open, so that the operator can correct the entry.
        EXPECT_TRUE(stayedOpen);
        // A refused save leaves neither a row nor a file.
        EXPECT_EQ(scalar("select count(*) from pr_printcfg"), 1);
        EXPECT_FALSE(QFileInfo::exists(path("Print/ss_expense_y2.fr3")));
    }
}

TEST_F(StyleListTest, ChangeWritesOnlyWhatDiffersAndRewritesTheRow)
{
    addStyle(2, "乙", 2, false);
    auto list = openList();
    // Position 1 is the second row: the default style stands first, then 乙.
    focusRow(list->grid()->view(), 1);
    withEditor([](PrintStyleEditor *e) {
        EXPECT_EQ(e->styleNameEdit->text(), "乙");
        EXPECT_EQ(e->fileNameEdit->text(), "ss_expense_y2.fr3");
        // The blank at the end is deliberate: the remark must be stored and shown untrimmed.
        e->remarkEdit->setText("新说明 ");
        e->defaultCheck->setChecked(true);
    });
    click(list->changeButton);
    EXPECT_EQ(rowOf(2, "stylename||'|'||remark||'|'||defaultstyle"), "乙|新说明 |-1");
    EXPECT_EQ(column(list->grid()->view(), "remark"), QStringList({"系统默认样式", "新说明 "}));
    // Nothing changed: no write, no message, the dialog closes.
    folder.execData("update pr_printcfg set remark='别处改的' where printcfgid=2");
    // The row was just changed behind the list's back. An editor saved without a change must not
    // write its loaded values, or 别处改的 would be overwritten with the older remark.
    withEditor([](PrintStyleEditor *) {});
    click(list->changeButton);
    EXPECT_EQ(rowOf(2, "remark"), "别处改的");
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(StyleListTest, ChangeRefusesANameTakenAndAVanishedStyle)
{
    addStyle(2, "乙", 2, false);
    auto list = openList();
    focusRow(list->grid()->view(), 1);
    withEditor([](PrintStyleEditor *e) { e->styleNameEdit->setText("默认报销单"); });
    click(list->changeButton);
    // The row goes away while the list still shows it, so the second save finds nothing to update.
    folder.execData("delete from pr_printcfg where printcfgid=2");
    withEditor([](PrintStyleEditor *e) { e->styleNameEdit->setText("丁"); });
    click(list->changeButton);
    EXPECT_EQ(boxes.texts, QStringList({"保存失败！样式名称重复！", "保存失败！该样式不存在！"}));
    // Neither refusal touches the list: 乙 keeps its name, and its row stays although the database
    // no longer has it.
    EXPECT_EQ(column(list->grid()->view(), "stylename"), QStringList({"默认报销单", "乙"}));
}

using SaveOfRemovedRowStyles = StyleListTest;

// A style another copy removed while its editor was open: the save says so and is logged, and
// the editor keeps what was typed.
TEST_F(SaveOfRemovedRowStyles, TheEditorSaysTheStyleIsGoneLogsItAndStaysOpen)
{
    addStyle(2, "乙", 2, false);
    auto list = openList();
    focusRow(list->grid()->view(), 1);
    bool stayedOpen = false;
    QString kept;
    // The steps click save themselves to look at the editor afterwards, hence the false below: a
    // second click by withEditor would add a second message.
    withEditor(
        [&](PrintStyleEditor *e) {
            e->styleNameEdit->setText("丁");
            folder.execData("delete from pr_printcfg where printcfgid=2");
            click(e->saveButton);
            stayedOpen = e->isVisible();
            kept = e->styleNameEdit->text();
        },
        false);
    click(list->changeButton);
    EXPECT_EQ(boxes.texts, QStringList{"保存失败！该样式不存在！"});
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(kept, "丁");
    EXPECT_TRUE(folder.errorLogText().contains(
        "[A_10002] [0_-1_0] 保存失败！该资料不存在！（pr_printcfg：printcfgid=2）"))
        << folder.errorLogText().toStdString();
}

TEST_F(StyleListTest, ImportTakesOnlyStyleFilesAndNamesTheStyleAfterTheFile)
{
    auto list = openList();
    const QString good = path("工资单.fr3");
    // The good copy is taken now because the template is deleted before the successful import.
    QFile::copy(path("Print_bak/Sample_Expense_Y.fr3"), good);
    // Another program's style, and styles whose expressions or page the engine cannot take.
    const QByteArray badFiles[] = {
        "<?xml version=\"1.0\"?><TfrxReport/>",
        "<QvnReport version=\"1\"><Page><Band type=\"MasterData\"><Text>[" +
            QByteArray(10000, '(') + "1]</Text></Band></Page></QvnReport>",
        "<QvnReport version=\"1\"><Page width=\"5000\" height=\"5000\"/></QvnReport>",
    };
    const QString bad = path("坏文件.fr3");
    // All three are refused before an editor opens, which the empty modalTitles shows. The first
    // has a foreign root element, the second 10000 open brackets in one expression, the third a
    // page of 5000 by 5000.
    for (const QByteArray &bytes : badFiles) {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        boxes.texts.clear();
        list->chooseImportFile = [&](QWidget *) { return bad; };
        click(list->importButton);
        EXPECT_EQ(boxes.texts, QStringList{NotAStyleFileText}) << bytes.left(60).toStdString();
        EXPECT_TRUE(modalTitles.isEmpty());
    }

    QString presetName;
    list->chooseImportFile = [&](QWidget *) { return good; };
    QFile::remove(path("Print_bak/Sample_Expense_Y.fr3")); // an import needs no template
    // No name is typed: the file name without its suffix is already in the field and is what gets
    // saved.
    withEditor([&](PrintStyleEditor *e) { presetName = e->styleNameEdit->text(); });
    click(list->importButton);
    EXPECT_EQ(presetName, "工资单");
    EXPECT_EQ(rowOf(2, "stylename||'|'||PrintFile"), "工资单|ss_expense_y2.fr3");
    EXPECT_TRUE(IsStyleFile(path("Print/ss_expense_y2.fr3")));
}

TEST_F(StyleListTest, RestoreReplacesAChangedOrMissingStyleFile)
{
    auto list = openList();
    const QString file = path("Print/ss_expense_y1.fr3");
    // The first pass restores over a file with other content, the second where no file exists;
    // both must end in a readable style file.
    for (bool removeFirst : {false, true}) {
        SCOPED_TRACE(removeFirst);
        boxes.texts.clear();
        QFile::remove(file);
        if (!removeFirst) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("changed");
        }
        click(list->restoreButton);
        EXPECT_EQ(boxes.texts, QStringList({"是否确定恢复默认样式？", "恢复成功！"}));
        EXPECT_TRUE(IsStyleFile(file));
    }
    boxes.texts.clear();
    // Answering No must stop before anything is written, so the removed file stays missing.
    boxes.answerWith(QMessageBox::No);
    QFile::remove(file);
    click(list->restoreButton);
    EXPECT_FALSE(QFileInfo::exists(file));
    boxes.answerWith(QMessageBox::Yes);
    QFile::remove(path("Print_bak/Sample_Expense_Y.fr3"));
    click(list->restoreButton);
    // Only the last text is compared, because the question whether to restore comes before the
    // message about the missing file.
    EXPECT_EQ(boxes.texts.last(), StyleFileMissingText);
}

TEST_F(StyleListTest, ExportCopiesTheStyleFileUnderTheChosenName)
{
    auto list = openList();
    QString proposed;
    const QString target = path("导出/标准.fr3");
    QDir().mkpath(path("导出"));
    // Stands in for the file dialog and notes the name offered, which is made from the style's
    // name and not from its stored file name.
    list->chooseExportFile = [&](QWidget *, const QString &name) {
        proposed = name;
        return target;
    };
    click(list->exportButton);
    EXPECT_EQ(proposed, "默认报销单.fr3");
    EXPECT_EQ(boxes.texts, QStringList{"导出成功！"});
    EXPECT_TRUE(IsStyleFile(target));
}

TEST_F(StyleListTest, DeleteRemovesTheTickedRowsWithTheirFiles)
{
    addStyle(2, "乙", 2, false);
    addStyle(3, "丙", 3, false);
    auto list = openList();
    GridModel *m = list->grid()->model();
    // recordOrder turns a position on the screen into the model's record. Positions 1 and 2 are
    // ticked, so the default style at position 0 has to survive with its file.
    m->setChecked(m->recordOrder()[1], true);
    m->setChecked(m->recordOrder()[2], true);
    click(list->deleteButton);
    EXPECT_EQ(boxes.texts, QStringList{"是否确定删除？"});
    EXPECT_EQ(column(list->grid()->view(), "stylename"), QStringList{"默认报销单"});
    EXPECT_EQ(scalar("select count(*) from pr_printcfg"), 1);
    EXPECT_FALSE(QFileInfo::exists(path("Print/ss_expense_y2.fr3")));
    EXPECT_TRUE(QFileInfo::exists(path("Print/ss_expense_y1.fr3")));
}

TEST_F(StyleListTest, AFailedDeletionKeepsItsRowAndFileAndIsListedByRowNumber)
{
    addStyle(2, "乙", 2, false);
    addStyle(3, "丙", 3, false);
    {
        // The trigger refuses the deletion of style 2 only, so one deletion fails between two that
        // succeed. The inner block ends the connection object before the list opens.
        DbConnection conn(DataConnectionDefName);
        conn.exec("create trigger keep_two before delete on pr_printcfg when old.printcfgid=2 "
                  "begin select raise(abort, 'kept'); end");
    }
    auto list = openList();
    GridModel *m = list->grid()->model();
    for (int position : {0, 1, 2})
        m->setChecked(m->recordOrder()[position], true);
    click(list->deleteButton);
    // The number is the place the row had when the deletion began: 乙 is named as 2 although the
    // row above it was deleted.
    EXPECT_EQ(failureTexts, QStringList{"序号2：删除失败！"});
    EXPECT_EQ(column(list->grid()->view(), "stylename"), QStringList{"乙"});
    // The style file must outlive a refused deletion, since the remaining row still points to it.
    EXPECT_TRUE(QFileInfo::exists(path("Print/ss_expense_y2.fr3")));
    EXPECT_FALSE(QFileInfo::exists(path("Print/ss_expense_y3.fr3")));
}

TEST_F(StyleListTest, CommandsRefusedWithoutTheirRights)
{
    setRights("0101202");
    auto list = openList();
    const struct {
        QPushButton *button;
        const char *operation;
    } cases[] = {{list->addButton, "新增"},    {list->importButton, "新增"},
                 {list->changeButton, "修改"}, {list->restoreButton, "修改"},
                 {list->exportButton, "导出"}, {list->deleteButton, "删除"}};
    for (const auto &c : cases) {
        boxes.texts.clear();
        click(c.button);
        EXPECT_EQ(boxes.texts, QStringList{RefusalOf(c.operation)}) << c.operation;
    }
    // The refusal comes before any dialog, so none may have opened during the whole loop.
    EXPECT_TRUE(modalTitles.isEmpty());
    EXPECT_EQ(scalar("select count(*) from pr_printcfg"), 1);
}

TEST_F(StyleListTest, PreviewShowsTheStyleAndNamesAMissingFile)
{
    auto list = openList();
    click(list->previewButton);
    EXPECT_EQ(modalTitles.size(), 1);
    EXPECT_TRUE(boxes.texts.isEmpty());
    QFile::remove(path("Print/ss_expense_y1.fr3"));
    // The second preview has no style file to show. The message is the only box so far, as the
    // first preview raised none.
    click(list->previewButton);
    EXPECT_EQ(boxes.texts, QStringList{StyleFileMissingText});
    EXPECT_TRUE(logTexts().isEmpty());
}

// Print kept elsewhere through a link (styles shared between installs): 恢复默认 writes the
// style where it lies, the link stays a link, and the other styles there stay as they are.
class InstallsAsSetUpPrint : public StyleListTest
{
};

TEST_F(InstallsAsSetUpPrint, RestoringTheDefaultWritesIntoALinkedPrintFolder)
{
    QTemporaryDir shared;
    for (const QString &name : QDir(path("Print")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::rename(path("Print/" + name), shared.filePath(name)));
    // The real folder has to go first: a link cannot be created at a path that still exists.
    ASSERT_TRUE(QDir(path("Print")).removeRecursively());
    ASSERT_TRUE(QFile::link(shared.path(), path("Print")));
    {
        QFile other(shared.filePath("other.fr3"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("another install's style");
    }
    // Removed through the shared folder, so the restored file can reappear here only if the write
    // followed the link.
    QFile::remove(shared.filePath("ss_expense_y1.fr3"));

    auto list = openList();
    click(list->restoreButton);
    EXPECT_EQ(boxes.texts, QStringList({"是否确定恢复默认样式？", "恢复成功！"}));
    EXPECT_TRUE(IsStyleFile(shared.filePath("ss_expense_y1.fr3")));
    // Guards against a restore that replaces the link with a folder of its own, which would cut
    // this install off from the shared styles.
    EXPECT_TRUE(QFileInfo(path("Print")).isSymLink());
    QFile other(shared.filePath("other.fr3"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "another install's style");
    EXPECT_TRUE(logTexts().isEmpty());
}

// Print kept on a disk of its own that is full: 导入样式 says why the style could not be saved, as
// the backup and the export on that disk do, in the box and the error log, and leaves neither a
// row nor a file.
TEST_F(InstallsAsSetUpPrint, ImportingOntoAFullDiskSaysWhy)
{
    // Mounting needs rights that an ordinary user lacks, so without them the test is skipped
    // rather than failed.
    SmallDisk disk{1024 * 1024};
    if (!disk.mounted())
        GTEST_SKIP() << "a disk of its own can be mounted by root only";
    for (const QString &name : QDir(path("Print")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(path("Print/" + name), disk.file(name)));
    ASSERT_TRUE(QDir(path("Print")).removeRecursively());
    ASSERT_TRUE(QFile::link(disk.path(), path("Print")));
    // The file to import lies outside the small disk, so reading it works and only the copy into
    // Print meets the full disk.
    const QString source = path("工资单.fr3");
    ASSERT_TRUE(QFile::copy(path("Print_bak/Sample_Expense_Y.fr3"), source));
    // The disk is filled last, after the existing style and the link are in place.
    ASSERT_TRUE(disk.leaveRoom(0));

    auto list = openList();
    list->chooseImportFile = [&](QWidget *) { return source; };
    bool stayedOpen = false;
    withEditor([](PrintStyleEditor *) {});
    // As in the refusals above, the earlier hook is copied into the new one, which then notes
    // whether the editor is still open after the failed save.
    onModal = [&, inner = onModal](QDialog *d) {
        inner(d);
        stayedOpen = d->isVisible();
        return 0;
    };
    click(list->importButton);
    disk.lift();
    // The expected reason is built from ENOSPC, so the box and the log must name the system's real
    // error, not a general failure.
    const QString said = WriteFailureText(path("Print/ss_expense_y2.fr3"), FileErrorText(ENOSPC));
    EXPECT_EQ(boxes.texts, QStringList{"保存失败！\n" + said});
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(folder.errorLogText().contains("[A_10001] [0_-1_0] " + said))
        << folder.errorLogText().toStdString();
    EXPECT_EQ(scalar("select count(*) from pr_printcfg"), 1);
    // Hidden files are listed as well, so a temporary file left by the failed write would be
    // found.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"ss_expense_y1.fr3"});
}

// The program folder on a disk that is full, its data file and Print kept there through links
// as an installation may keep them: 导入样式 says 磁盘空间不足 whichever write finds no room, the
// style file's, the row's or that of the data file's companions made anew (once every window
// closed its connection), and leaves neither a row nor a file.
TEST_F(InstallsAsSetUpPrint, ImportingOntoAFullProgramDiskSaysTheDiskIsFull)
{
    SmallDisk disk{4 * 1024 * 1024};
    if (!disk.mounted())
        GTEST_SKIP() << "a disk of its own can be mounted by root only";
    // The data file is about to be replaced by a link; a connection left open would go on using
    // the old file.
    CloseThreadConnections();
    const QString data = disk.file("kept.db");
    ASSERT_TRUE(QFile::copy(folder.dataFile(), data));
    ASSERT_TRUE(QFile::remove(folder.dataFile()));
    ASSERT_TRUE(QFile::link(data, folder.dataFile()));
    ASSERT_TRUE(QDir(disk.path()).mkdir("Print"));
    for (const QString &name : QDir(path("Print")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(path("Print/" + name), disk.file("Print/" + name)));
    ASSERT_TRUE(QDir(path("Print")).removeRecursively());
    ASSERT_TRUE(QFile::link(disk.file("Print"), path("Print")));
    const QString source = path("工资单.fr3");
    ASSERT_TRUE(QFile::copy(path("Print_bak/Sample_Expense_Y.fr3"), source));
    const QString styleFileFull =
        "保存失败！\n" + WriteFailureText(path("Print/ss_expense_y2.fr3"), FileErrorText(ENOSPC));
    struct Case {
        const char *name;
        qint64 room;
        bool connectionsClosed; // the data file's companions are made anew
        QString said;
    };
    // The style file takes two pages of the disk; the row's log needs more than one.
    const Case cases[] = {
        {"no room, the data file's companions made anew", 0, true, DataFileFullText()},
        {"no room for the style file", 0, false, styleFileFull},
        {"room for the style file, not for its row", 12 * 1024, false, DataFileFullText()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        // The list is opened before the connections are closed, since loading its rows needs one
        // and would create the companion files again while there is still room.
        auto list = openList();
        // Closing the last connection lets SQLite remove its companion files, so the save must
        // create them on the full disk. In the other cases the query keeps a connection, and with
        // it those files, from before the disk was filled.
        if (c.connectionsClosed)
            CloseThreadConnections();
        else
            scalar("select count(*) from pr_printcfg"); // a connection of this thread stays open
        ASSERT_TRUE(disk.leaveRoom(c.room));
        list->chooseImportFile = [&](QWidget *) { return source; };
        withEditor([](PrintStyleEditor *) {});
        click(list->importButton);
        disk.lift();
        EXPECT_EQ(boxes.texts, QStringList{c.said});
        EXPECT_EQ(scalar("select count(*) from pr_printcfg"), 1);
        // Checked after every case, so a file left by one would also disturb the next: each starts
        // with one row and one style file.
        EXPECT_EQ(QDir(disk.file("Print")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"ss_expense_y1.fr3"});
    }
}

} // namespace
