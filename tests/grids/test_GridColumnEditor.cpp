// The column editor driven as an operator would: load, edit, save, restore, close.
#include "BoxRecorder.h"
#include "ProgramFolder.h"
#include "QtPrinters.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/GridLayout.h"
#include "grids/ui/GridColumnEditor.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// The defaults and the operator's own rows are both stored under this name, so every helper has to
// use the same one.
const QString gridName = QStringLiteral("测试目录主项");

// Writes one default column into the grid configuration database, with the same text as both
// captions. A shown value of 0 makes the column hidden.
void addDefault(int colno, int shown, const QString &caption, const QString &field)
{
    DbConnection conn(GridConfigConnectionDefName);
    conn.exec("insert into xt_gridcfg(gridname,m_colno,m_showflag,m_colcaption,d_colcaption,"
              "s_truecolname,m_colwidth)values(?,?,?,?,?,?,?)",
              {gridName, colno, shown, caption, caption, field, 80});
}

// Counts the saved layout of staff 7, the operator set in SetUp. It lives in the data database,
// apart from the defaults, so 0 means that nothing of the operator's own is stored.
int ownRows()
{
    DbConnection conn(DataConnectionDefName);
    return conn.scalarInt("select count(*) from aa_stafflvcfg where staffid=7 and gridname=?",
                          {gridName});
}

// Drives a real editor against both databases. SetUp stores three default columns, openEditor
// shows the window and waits for its load, and boxes records the messages. Saves and restores are
// followed by settle, so that the checks see their finished result.
class ColumnEditorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        OperatorStaffId = 7;
        OperatorRightsKind = QStringLiteral("管理员权限");
        // Inserted out of column order, with the last one hidden, so the order shown has to come
        // from the editor and not from the inserts.
        addDefault(2, 1, "姓名", "name");
        addDefault(1, 1, "编号", "tablecode");
        addDefault(3, 0, "拼音", "pinyin");
    }
    void TearDown() override
    {
        // The wait comes first, so that no thread is still working when the rights change and the
        // editor and folder are destroyed.
        WaitForBackgroundThreads(20000);
        OperatorRightsKind.clear();
    }
    void openEditor()
    {
        editor = std::make_unique<GridColumnEditor>();
        // The name has to be set before show, because the load that follows needs to know which
        // grid to read.
        editor->GridName = gridName;
        editor->show();
        settle();
        // Attached once the first load is done. From then on it checks the model at each change
        // and aborts the run on an inconsistency.
        tester = std::make_unique<QAbstractItemModelTester>(
            editor->grid()->gridModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // A failed ASSERT_TRUE leaves only this method: the test is marked as failed but goes on.
    void settle() { ASSERT_TRUE(WaitForBackgroundThreads(20000)); }
    GridModel *model() { return editor->grid()->gridModel(); }
    QString cell(int row, int column) { return model()->index(row, column).data().toString(); }

    ProgramFolder folder;
    BoxRecorder boxes;
    std::unique_ptr<GridColumnEditor> editor;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ColumnEditorTest, ShowsTheDefaultsHiddenFirst)
{
    openEditor();
    EXPECT_EQ(editor->windowTitle(), "表格列配置(当前：默认配置)");
    ASSERT_EQ(model()->rowCount(), 3);
    // The hidden column leads although its number is 3; column number 1 follows as the first of
    // those shown.
    EXPECT_EQ(cell(0, 1), "拼音");
    EXPECT_EQ(cell(1, 1), "编号");
    EXPECT_EQ(model()->headerData(1, Qt::Horizontal).toString(), "系统列名");
    EXPECT_EQ(model()->headerData(5, Qt::Horizontal).toString(), "显示列");
    // The shown flag is a tick box, so its state is read through the check role and not as text.
    EXPECT_EQ(model()->index(0, 5).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(model()->index(1, 5).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(model()->flags(model()->index(0, 1)) & Qt::ItemIsEditable) << "系统列名";
    EXPECT_TRUE(model()->flags(model()->index(0, 2)) & Qt::ItemIsEditable);
    // The system caption is dark slate on light grey; the editable columns are bold.
    auto *d = editor->grid()->cellDelegate();
    const QStyleOptionViewItem fixed = d->styleFor(model()->index(0, 1), editor->grid());
    EXPECT_EQ(fixed.palette.color(QPalette::Text), QColor(31, 41, 55));
    EXPECT_EQ(fixed.backgroundBrush.color(), QColor(231, 231, 231));
    EXPECT_TRUE(d->styleFor(model()->index(0, 2), editor->grid()).font.bold());
    // Lower bounds only, since the platform may make the window larger.
    EXPECT_GE(editor->width(), 835);
    EXPECT_GE(editor->height(), 500);
}

TEST_F(ColumnEditorTest, TypedEditsAreSavedAndReloaded)
{
    openEditor();
    GridView *grid = editor->grid();
    // Type a caption into the cell and leave the edit open: the save commits it.
    grid->setCurrentIndex(model()->index(1, 2)); // every trigger edits: the editor opens
    auto *line = grid->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(line, nullptr);
    // With the old caption selected, the typing replaces it instead of adding to it.
    line->selectAll();
    // The apostrophe checks that a caption with a quote survives being saved. The Chinese part is
    // inserted directly, as keyClicks is meant for characters that have keys.
    QTest::keyClicks(line, "Bob's ");
    line->insert("工号");
    // Show the hidden column by ticking its box.
    EXPECT_TRUE(model()->setData(model()->index(0, 5), Qt::Checked, Qt::CheckStateRole));

    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(boxes.texts, QStringList{"保存成功！"});
    EXPECT_EQ(editor->LayoutChanged, 1);
    EXPECT_EQ(editor->windowTitle(), "表格列配置(当前：自定义配置)");
    // A save writes all three columns, not just the two that were changed.
    EXPECT_EQ(ownRows(), 3);
    // Reads the layout back through the loader, so the check rests on what was stored and not on
    // what the editor still shows.
    const GridLayout layout = LoadGridColumnConfig(gridName, 7);
    EXPECT_EQ(layout.state, "自定义配置");
    ASSERT_EQ(layout.rows.rowCount(), 3) << "the ticked column is shown now";
    QStringList captions;
    for (int r = 0; r < 3; ++r)
        captions << layout.rows.text(r, "m_colcaption");
    // Looks for the caption anywhere, so the test does not depend on the order of the loaded
    // columns.
    EXPECT_TRUE(captions.contains("Bob's 工号"));

    // Saving twice keeps one set of rows.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Three rows and not six: the second save replaces the first.
    settle();
    EXPECT_EQ(ownRows(), 3);
}

TEST_F(ColumnEditorTest, FailedSaveShowsTheFailureAndKeepsTheFlag)
{
    openEditor();
    // An empty value in this column makes the save fail. No rows at all may remain afterwards, not
    // even those of the valid columns.
    EXPECT_TRUE(model()->setData(model()->index(1, 3), ""));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(boxes.texts, QStringList{"保存失败！"});
    EXPECT_EQ(editor->LayoutChanged, 0);
    EXPECT_EQ(ownRows(), 0);
    EXPECT_EQ(editor->windowTitle(), "表格列配置(当前：默认配置)");
}

TEST_F(ColumnEditorTest, RestoreDefaultsAfterQuestion)
{
    openEditor();
    // Saves first, so that there are own rows for the restore to remove.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(ownRows(), 3);
    // Drops the save's message, so that the comparison below sees the question alone.
    boxes.texts.clear();

    boxes.answerWith(QMessageBox::No);
    QTest::mouseClick(editor->restoreButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(boxes.texts, QStringList{"是否确定恢复默认列配置？"});
    EXPECT_EQ(ownRows(), 3);

    boxes.answerWith(QMessageBox::Yes);
    QTest::mouseClick(editor->restoreButton(), Qt::LeftButton);
    settle();
    // Restoring deletes the operator's rows; the defaults in the other database are untouched and
    // apply again.
    EXPECT_EQ(ownRows(), 0);
    // This is a flag and not a count: the save above had already set it to 1.
    EXPECT_EQ(editor->LayoutChanged, 1);
    EXPECT_EQ(editor->windowTitle(), "表格列配置(当前：默认配置)");
}

TEST_F(ColumnEditorTest, ClosingWithoutSavingWritesNothing)
{
    openEditor();
    // The edit changes only the model. Without the save button it must not reach the database.
    EXPECT_TRUE(model()->setData(model()->index(1, 2), "改过"));
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->LayoutChanged, 0);
    EXPECT_EQ(ownRows(), 0);
}

TEST_F(ColumnEditorTest, OpenerNeedsTheRight)
{
    // This kind of rights together with an empty list must be refused, with a message that names
    // the missing right.
    OperatorRightsKind = QStringLiteral("其他权限");
    OperatorRights.clear();
    QWidget opener;
    EXPECT_FALSE(OpenGridConfigEditor(&opener, gridName));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("员工目录->员工资料->表格列配置"));

    // The rights kind stays as it was; this one code in the list is enough to let the opener
    // through.
    OperatorRights = QStringLiteral("0101603");
    boxes.texts.clear();
    // Stands in for the modal loop: the handler gets the dialog, shows it, waits for its load,
    // saves and returns the result.
    SetModalDialogHandler([&](QDialog *dialog) {
        auto *editor = qobject_cast<GridColumnEditor *>(dialog);
        EXPECT_NE(editor, nullptr);
        EXPECT_EQ(editor->GridName, gridName);
        dialog->show();
        WaitForBackgroundThreads(20000);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        WaitForBackgroundThreads(20000);
        // The handler reports Rejected and the opener must still return true, so its answer cannot
        // be merely the dialog's result.
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(OpenGridConfigEditor(&opener, gridName));
    // The handler is global, so it is removed before another dialog can run into it.
    SetModalDialogHandler({});
    EXPECT_EQ(ownRows(), 3);
}

} // namespace
