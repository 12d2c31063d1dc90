/*
 * Drives the attachment editor as a clerk would and checks its rows, the aa_picfile table and the
 * MyFile folder. Files, a folder or the clipboard add pending rows; Confirm() stores them, updates
 * loaded ones or, in list mode, hands them back to the caller. The upstatus field of a row carries
 * the result: RowStored or RowFailed after a save, and RowNotStored again once a stored row is
 * edited. Loading and saving use background threads, so settle() has to come between starting them
 * and reading the outcome.
 */
#include "AttachmentFixture.h"
#include "FileModes.h"
#include "GridReading.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>

#include <unistd.h>

#include "attachments/AttachmentRows.h"
#include "attachments/ui/AttachmentEditor.h"
#include "attachments/ui/AttachmentOpeners.h"
#include "attachments/ui/AttachmentRowsModel.h"
#include "grids/ui/GridPaintDelegate.h"
#include "grids/ui/GridView.h"

namespace
{

class EditorTest : public AttachmentWindowTest
{
  protected:
    // The fields are set before show(), because the load that follows it depends on them. The
    // default condition matches no stored row, so the editor starts empty but with the table's
    // columns.
    std::unique_ptr<AttachmentEditor> open(bool saveOnConfirm, bool editExisting = false,
                                           const QString &condition = "picfileid<0")
    {
        auto editor = std::make_unique<AttachmentEditor>();
        editor->ReferBillType = 2;
        editor->ReferMasterId = 15;
        editor->ReferDetailId = 15;
        editor->SaveOnConfirm = saveOnConfirm;
        editor->EditExisting = editExisting;
        editor->LoadCondition = condition;
        editor->show();
        settle();
        return editor;
    }
    // Hides the fixture's button(). It answers null for an unknown caption without reporting a
    // failure, and callers use the result at once, so the caption must be one the editor has.
    static QPushButton *button(AttachmentEditor &e, const QString &caption)
    {
        for (QPushButton *b : e.findChildren<QPushButton *>())
            if (b->text() == caption)
                return b;
        return nullptr;
    }
    static int state(AttachmentEditor &e, int row) { return e.rows().intValue(row, "upstatus"); }
    // Goes through the grid's model rather than the table of rows, so that the model's own
    // reaction runs, such as setting a stored row back to RowNotStored.
    static void edit(AttachmentEditor &e, int row, int column, const QVariant &value)
    {
        QAbstractItemModel *m = e.grid()->model();
        // The two tick columns take their value under the check state role; under the edit role
        // setData() would be asked for something else.
        const bool check =
            column == AttachmentRowsModel::Default || column == AttachmentRowsModel::Confidential;
        ASSERT_TRUE(
            m->setData(m->index(row, column), value, check ? Qt::CheckStateRole : Qt::EditRole));
    }
};

TEST_F(EditorTest, ChosenFilesBecomePendingRows)
{
    const QString jpg = picture("发票.JPG"), pdf = document("合同.pdf"), bare = document("README"),
                  dots = picture("a.b.png");
    auto editor = open(false);
    EXPECT_EQ(editor->rows().rowCount(), 0);
    EXPECT_TRUE(editor->rows().hasField("picfileid")); // the columns of aa_picfile
    SetModalDialogHandler([&](QDialog *d) { return AcceptFileDialog(d, {jpg, pdf, bare, dots}); });
    button(*editor, "选择文件")->click();
    const MemTable &rows = editor->rows();
    ASSERT_EQ(rows.rowCount(), 4);
    // The type is the last suffix in lower case: "发票.JPG" gives ".jpg", "a.b.png" gives ".png" and
    // "README" gives none. The user's name keeps its spelling.
    const struct {
        const char *user, *type;
        int picture;
    } expected[] = {{"发票.JPG", ".jpg", 1},
                    {"合同.pdf", ".pdf", 0},
                    {"README", "", 0},
                    {"a.b.png", ".png", 1}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(rows.text(r, "username"), QString::fromUtf8(expected[r].user));
        EXPECT_EQ(rows.text(r, "filetype"), expected[r].type);
        EXPECT_EQ(rows.intValue(r, "showflag"), expected[r].picture);
        EXPECT_EQ(rows.intValue(r, "defaultflag") != 0, expected[r].picture == 1);
        EXPECT_TRUE(rows.text(r, "filename").endsWith(expected[r].type));
        // The generated part of a stored name is 38 characters long, so README has 38 in all and a
        // .jpg file 42.
        EXPECT_EQ(rows.text(r, "filename").size(), 38 + int(strlen(expected[r].type)));
        EXPECT_EQ(rows.intValue(r, "upstatus"), 0);
    }
    // README holds the helper's default text "content", which is 7 bytes.
    EXPECT_EQ(rows.text(2, "filesize"), "7 B");
}

// The editor's grid has the list grids' look: "序号" over the row numbers, one row height, and
// the empty-list text while it has no rows.
TEST_F(EditorTest, IndicatorColumnAndEmptyListText)
{
    auto editor = open(false);
    QTableView *grid = editor->grid();
    EXPECT_EQ(ShownEmptyListText(grid), "提示：当前没有可显示的数据！");
    editor->AddFiles({document("a.pdf"), document("b.pdf")});
    QApplication::processEvents();
    EXPECT_EQ(ShownEmptyListText(grid), "");
    auto *numbers = qobject_cast<RowIndicatorHeader *>(grid->verticalHeader());
    ASSERT_TRUE(numbers);
    // Rows count from 0 and the shown numbers from 1, so cell 1 reads "2".
    EXPECT_EQ(IndicatorCellText(numbers->cellOf(1)), "2");
    EXPECT_EQ(grid->rowHeight(0), UniformRowHeight(grid->font(), grid));
    EXPECT_EQ(grid->rowHeight(1), grid->rowHeight(0));
    // The corner button is a direct child of the table view; the narrow search keeps buttons
    // deeper inside out.
    QAbstractButton *corner = grid->findChild<QAbstractButton *>({}, Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(corner);
    const QImage caption = corner->grab().toImage();
    // Counting dark pixels proves that a caption is painted without depending on the font.
    EXPECT_GT(PixelsNear(caption, caption.rect(), Qt::black), 10) << "序号 is drawn";
}

// The files of subfolders are taken too, and the username is the bare file name without its
// folder.
TEST_F(EditorTest, FolderAddsEveryFileOnceWithoutLinks)
{
    QDir().mkpath(folder.file("pick/sub"));
    // The helper writes below "source", so the "../pick/" in the name leads to the folder that is
    // picked.
    document("../pick/a.txt");
    document("../pick/sub/b.pdf");
    QFile::link(folder.file("source"), folder.file("pick/linked"));
    auto editor = open(false);
    SetModalDialogHandler([&](QDialog *d) { return AcceptFileDialog(d, {folder.file("pick")}); });
    BoxRecorder boxes;
    editor->SelectFolder();
    settle();
    ASSERT_EQ(editor->rows().rowCount(), 2);
    EXPECT_EQ(editor->rows().text(0, "username"), "a.txt");
    EXPECT_EQ(editor->rows().text(1, "username"), "b.pdf");
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// A row whose file is gone does not stop the others: with b.pdf removed, rows 0 and 2 are stored,
// row 1 stays pending and the editor still counts as confirmed.
TEST_F(EditorTest, SaveModeStoresRowsPassesOverMissingAndStoredOnes)
{
    const QString a = picture("a.jpg"), b = document("b.pdf"), c = document("c.txt", "");
    auto editor = open(true);
    BoxRecorder boxes;
    editor->Confirm();
    EXPECT_EQ(boxes.texts, QStringList({"请选择图文！"}));

    editor->AddFiles({a, b, c});
    QFile::remove(b); // gone before 确定: passed over, kept pending
    // The apostrophe must reach the database as part of the text; the query below doubles it only
    // for its own SQL literal.
    edit(*editor, 0, AttachmentRowsModel::Remark, "O'Neil 的票");
    edit(*editor, 0, AttachmentRowsModel::Confidential, Qt::Checked);
    editor->Confirm();
    settle();
    EXPECT_EQ(state(*editor, 0), RowStored);
    EXPECT_EQ(state(*editor, 1), RowNotStored);
    EXPECT_EQ(state(*editor, 2), RowStored);
    EXPECT_TRUE(editor->confirmed());
    EXPECT_EQ(rowCount(), 2);
    // Ticked flags are stored as -1, while showflag is 1 for a picture.
    EXPECT_EQ(rowCount("remark='O''Neil 的票' and bm=-1 and defaultflag=-1 and showflag=1"), 1);
    const QString emptyName = editor->rows().text(2, "filename");
    EXPECT_EQ(QFileInfo(folder.file("MyFile/" + emptyName)).size(), 0); // stored, empty

    // A second 确定 writes nothing again; a stored row changed again is written again.
    editor->Confirm();
    settle();
    EXPECT_EQ(rowCount(), 2);
    edit(*editor, 2, AttachmentRowsModel::Name, "空文件");
    // The edit alone makes the row pending again. The next Confirm() updates its record instead of
    // inserting another, so the count stays at 2.
    EXPECT_EQ(state(*editor, 2), RowNotStored);
    editor->Confirm();
    settle();
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(rowCount("username='空文件'"), 1);
    EXPECT_EQ(state(*editor, 2), RowStored);
}

// The trigger makes the database refuse the insert. No file may then remain in MyFile, as no
// record would point to it, and the row has to stay usable for another try.
TEST_F(EditorTest, FailedInsertMarksRowAndWritesNoFile)
{
    auto editor = open(true);
    editor->AddFiles({picture("a.jpg")});
    DbConnection(DataConnectionDefName)
        .exec("create trigger no_rows before insert on aa_picfile begin "
              "select raise(abort, 'refused'); end");
    editor->Confirm();
    settle();
    EXPECT_EQ(state(*editor, 0), RowFailed);
    EXPECT_FALSE(editor->confirmed());
    EXPECT_TRUE(myFiles().isEmpty());
    DbConnection(DataConnectionDefName).exec("drop trigger no_rows");
    editor->Confirm(); // tried again
    settle();
    EXPECT_EQ(state(*editor, 0), RowStored);
    // One stored picture leaves five files in MyFile.
    EXPECT_EQ(myFiles().size(), 5);
}

// With EditExisting set, rows can be changed but neither added nor removed, and Confirm() updates
// records without creating any.
TEST_F(EditorTest, ChangeModeUpdatesLoadedRowsOnly)
{
    const qint64 a = store(document("a.pdf"));
    const qint64 b = store(document("b.pdf"));
    auto editor = open(true, true, KeyCondition({a, b}));
    ASSERT_EQ(editor->rows().rowCount(), 2);
    for (const char *caption : {"选择文件", "选择文件夹", "粘贴图片", "复制图文", "删除", "清空"})
        EXPECT_FALSE(button(*editor, caption)->isEnabled()) << caption;
    editor->DeleteCurrentRow(); // refused even when run directly
    editor->ClearRows();
    EXPECT_EQ(editor->rows().rowCount(), 2);

    edit(*editor, 0, AttachmentRowsModel::Name, "收据");
    edit(*editor, 0, AttachmentRowsModel::Default, Qt::Checked);
    // Deletes the record behind the editor's back. The update of row 1 then finds nothing to
    // change, which counts as a failure, and the final count of 1 shows that it was not inserted
    // anew.
    DbConnection(DataConnectionDefName)
        .exec("delete from aa_picfile where picfileid=" + QString::number(b));
    editor->Confirm();
    settle();
    EXPECT_EQ(state(*editor, 0), RowStored);
    EXPECT_EQ(state(*editor, 1), RowFailed);
    EXPECT_EQ(rowCount("username='收据' and defaultflag=-1 and picfileid=" + QString::number(a)),
              1);
    EXPECT_EQ(rowCount(), 1);
}

// The condition names a column that does not exist, so the query fails and is logged. The table of
// rows must still get its fields, because AddFiles() fills them by name.
TEST_F(EditorTest, FailedLoadStillGivesTheColumnsToAddTo)
{
    auto editor = open(true, true, "no_such_column=1");
    EXPECT_EQ(editor->rows().rowCount(), 0);
    EXPECT_TRUE(editor->rows().hasField("filename"));
    EXPECT_TRUE(folder.errorLogText().contains("A_10000"));
    // The buttons that add rows are disabled while this is set, so it is cleared before files are
    // added.
    editor->EditExisting = false;
    editor->AddFiles({document("a.pdf")});
    EXPECT_EQ(editor->rows().text(0, "username"), "a.pdf");
}

TEST_F(EditorTest, DeleteClearAndCopyKeepStoredRows)
{
    auto editor = open(true);
    editor->AddFiles({document("a.pdf"), document("b.pdf"), document("c.pdf")});
    // Marks the row as stored without a save, which is all that deleting and clearing look at
    // here.
    editor->rows().setValue(1, "upstatus", int(RowStored));
    // Answers each question with Yes, so a row that survives was kept by the editor and not by the
    // answer.
    BoxRecorder boxes(QMessageBox::Yes);
    editor->grid()->setCurrentIndex(editor->grid()->model()->index(1, 2));
    editor->DeleteCurrentRow(); // a stored row: no question, stays
    EXPECT_TRUE(boxes.texts.isEmpty());
    editor->CopyCurrentRow();
    ASSERT_EQ(editor->rows().rowCount(), 4);
    EXPECT_EQ(editor->rows().text(3, "username"), "b.pdf");
    EXPECT_EQ(state(*editor, 3), RowNotStored);
    // A copy needs a stored name of its own, or both rows would stand for the same file in MyFile.
    EXPECT_NE(editor->rows().text(3, "filename"), editor->rows().text(1, "filename"));
    editor->ClearRows();
    EXPECT_EQ(boxes.texts, QStringList({"是否确定清空数据？"}));
    // Of the four rows, the three pending ones go, the copy among them; the stored one stays.
    ASSERT_EQ(editor->rows().rowCount(), 1);
    EXPECT_EQ(editor->rows().text(0, "username"), "b.pdf");
}

TEST_F(EditorTest, PasteAddsClipboardPictureAsJpeg)
{
    // Under this umask a plainly created file would get 0644 and a folder 0755, so the 0600 and
    // 0700 below show that the modes are restricted on purpose.
    ScopedUmask umask(022);
    auto editor = open(false);
    BoxRecorder boxes;
    QGuiApplication::clipboard()->clear();
    editor->PasteFromClipboard();
    EXPECT_EQ(boxes.texts, QStringList({"粘贴板为空！"}));
    QGuiApplication::clipboard()->setText("just text");
    // A clipboard with text but no picture adds no row.
    editor->PasteFromClipboard();
    EXPECT_EQ(editor->rows().rowCount(), 0);
    QImage shot(64, 48, QImage::Format_RGB32);
    shot.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(shot);
    editor->PasteFromClipboard();
    ASSERT_EQ(editor->rows().rowCount(), 1);
    const QString path = editor->rows().text(0, "filepath");
    EXPECT_TRUE(path.startsWith(folder.file("T_Paste/")));
    EXPECT_EQ(editor->rows().text(0, "filetype"), ".jpg");
    EXPECT_FALSE(QImage(path).isNull());
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(ModeOf(folder.file("T_Paste")), 0700);
}

// A pasted picture that cannot be written is said, as the camera says it, and adds no row.
TEST_F(EditorTest, UnwritablePastedPictureIsReported)
{
    // Both names have to be blocked: with only T_Paste taken, the picture could still go into the
    // user's own folder beside it.
    auto editor = open(false);
    // Files where the folder and the user's own beside it should be.
    const QString own = folder.file("T_Paste-" + QString::number(::geteuid()));
    for (const QString &name : {folder.file("T_Paste"), own}) {
        QFile block(name);
        ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    }
    QImage shot(64, 48, QImage::Format_RGB32);
    shot.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(shot);
    BoxRecorder boxes;
    editor->PasteFromClipboard();
    ASSERT_EQ(boxes.texts.size(), 1);
    // The box names the second folder, the last one tried. Both sides are turned into std::string
    // so that a mismatch prints as readable text.
    EXPECT_EQ(boxes.texts[0].toStdString(),
              ("保存失败！无法创建目录：" + own + "（不是文件夹）").toStdString());
    EXPECT_EQ(editor->rows().rowCount(), 0);
    EXPECT_TRUE(QFileInfo(folder.file("T_Paste")).isFile()); // nothing written in its place
    EXPECT_TRUE(QFileInfo(own).isFile());
}

// The dialog handler plays the clerk inside EditPendingAttachments(), and the code it returns
// decides whether the rows go back into pending. After Rejected, pending is unchanged.
TEST_F(EditorTest, ListModeHandsRowsBackOnlyOnConfirm)
{
    MemTable pending;
    const QString a = picture("a.jpg");
    SetModalDialogHandler([&](QDialog *d) {
        auto *editor = qobject_cast<AttachmentEditor *>(d);
        editor->show();
        settle();
        editor->AddFiles({a});
        return int(QDialog::Rejected); // 退出: nothing handed back
    });
    EXPECT_FALSE(EditPendingAttachments(nullptr, pending));
    EXPECT_EQ(pending.rowCount(), 0);

    SetModalDialogHandler([&](QDialog *d) {
        auto *editor = qobject_cast<AttachmentEditor *>(d);
        editor->show();
        settle();
        // The editor opens with what pending holds: no row the first time, one row the second.
        EXPECT_EQ(editor->rows().rowCount(), pending.rowCount());
        editor->AddFiles({a});
        editor->Confirm();
        return editor->result();
    });
    EXPECT_TRUE(EditPendingAttachments(nullptr, pending));
    EXPECT_EQ(pending.rowCount(), 1);
    EXPECT_TRUE(EditPendingAttachments(nullptr, pending)); // the rows come back in
    // The same picture added in two rounds gives two rows; it is not merged with the one already
    // there.
    EXPECT_EQ(pending.rowCount(), 2);
    EXPECT_EQ(rowCount(), 0); // nothing stored in list mode
    EXPECT_TRUE(myFiles().isEmpty());
}

} // namespace
