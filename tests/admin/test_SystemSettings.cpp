/*
 * Checks the system settings at two levels. The rules that correct a typed setting or numbering
 * rule and build its example number run first on plain in-memory tables, with the day passed in.
 * The dialog then runs over a temporary program folder: rows load in the background, values are
 * typed into the grids' cells, and the save button or Escape ends the edit. Saving runs on a
 * background thread, so the tests wait for it before they compare the database, the log table, the
 * message boxes and the grids.
 */
#include "AdminFixtures.h"
#include "BoxRecorder.h"

#include "admin/SystemSettings.h"
#include "admin/ui/SystemSettingsDialog.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "grids/ui/GridView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using namespace admintest;

// The separator stands around the date whether or not the tick is set; the tick only decides
// whether it also stands between year, month and day. So 月年 with "." gives BX.03.2025.0001 ticked
// and BX.032025.0001 unticked. 自定义 has no date part at all, and an empty prefix still leaves its
// separator in front.
TEST(NumberingExample, FollowsTheLayoutSeparatorAndTick)
{
    // Month and day are different single digits, so the expected texts show both the order of the
    // parts and their padding to two places (03, 07).
    const QDate day(2025, 3, 7);
    const struct {
        const char *prefix, *layout, *separator;
        bool tick;
        const char *start, *example;
    } cases[] = {
        {"BX", "年", "-", true, "0001", "BX-2025-0001"},
        {"BX", "年月", "-", true, "0001", "BX-2025-03-0001"},
        {"BX", "年月", "-", false, "0001", "BX-202503-0001"},
        {"BX", "月年", ".", true, "0001", "BX.03.2025.0001"},
        {"BX", "月年", ".", false, "0001", "BX.032025.0001"},
        {"BX", "年月日", "-", true, "0001", "BX-2025-03-07-0001"},
        {"BX", "年月日", "-", false, "0001", "BX-20250307-0001"},
        {"BX", "月日年", "-", true, "0001", "BX-03-07-2025-0001"},
        {"BX", "自定义", "-", true, "0001", "BX-0001"},
        {"BX", "年月日", "", true, "0001", "BX202503070001"},
        {"", "年", "-", true, "0001", "-2025-0001"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberingExample(c.prefix, c.layout, c.separator, c.tick, c.start, day),
                  c.example)
            << c.layout << c.separator << c.tick;
}

// An unknown layout falls back to 自定义, and a start number of one or ten digits falls back to 0001,
// while one of eight digits is kept as typed.
TEST(NumberingRule, UnknownLayoutAndStartNumberAreCorrected)
{
    MemTable rules;
    // The rule finds its input and its results by these field names. dateseparator stays unset in
    // the cases below, which does no harm: no layout kept there has more than one date part to
    // separate.
    rules.open({{"billmark", FieldType::Text},
                {"codetype", FieldType::Text},
                {"separator", FieldType::Text},
                {"startno", FieldType::Text},
                {"dateseparator", FieldType::Integer},
                {"example", FieldType::Text}});
    const struct {
        const char *layout, *start, *keptLayout, *keptStart, *example;
    } cases[] = {
        {"年月日时", "0001", "自定义", "0001", "BX-0001"},
        {"年", "1", "年", "0001", "BX-2025-0001"},
        {"年", "0000000001", "年", "0001", "BX-2025-0001"},
        {"年", "00000001", "年", "00000001", "BX-2025-00000001"},
    };
    for (const auto &c : cases) {
        const int row = rules.appendRow();
        rules.setValue(row, "billmark", "BX");
        rules.setValue(row, "codetype", c.layout);
        rules.setValue(row, "separator", "-");
        rules.setValue(row, "startno", c.start);
        // The row is corrected in place and the example is built from the corrected values: a
        // typed start number of 1 ends as BX-2025-0001, not BX-2025-1.
        ApplyNumberingRule(rules, row, QDate(2025, 3, 7));
        EXPECT_EQ(rules.text(row, "codetype"), c.keptLayout);
        EXPECT_EQ(rules.text(row, "startno"), c.keptStart);
        EXPECT_EQ(rules.text(row, "example"), c.example);
    }
}

// A setting counts as a yes/no flag by its remark, and the match is exact: with three spaces
// between the two choices a typed 2 becomes 1, with a single space it stays 2. In a flag only 0
// survives as no; an empty text or a word becomes 1.
TEST(SettingRule, FlagValuesOtherThanZeroOrOneBecomeOne)
{
    MemTable settings;
    settings.open({{"cfgvalues", FieldType::Text}, {"remark", FieldType::Text}});
    const struct {
        const char *remark, *typed, *kept;
    } cases[] = {
        {"1---是   0---否", "2", "1"},  {"1---是   0---否", " 1", "1"},
        {"1---是   0---否", "是", "1"}, {"1---是   0---否", "", "1"},
        {"1---是   0---否", "0", "0"},  {"1---是   0---否", "1", "1"},
        {"1---是 0---否", "2", "2"},    {"小数位数", "abc", "abc"},
    };
    for (const auto &c : cases) {
        const int row = settings.appendRow();
        settings.setValue(row, "remark", c.remark);
        settings.setValue(row, "cfgvalues", c.typed);
        ApplySettingRule(settings, row);
        EXPECT_EQ(settings.text(row, "cfgvalues"), c.kept) << c.remark << "/" << c.typed;
    }
}

// Opens the dialog on a temporary program folder and waits for its rows, then offers helpers that
// address a cell by key value and field name, so that tests don't depend on the order of rows or
// columns.
class SystemSettingsDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The examples in the rules grid carry today's date, so the clock must stand still before
        // any rule is edited.
        SetFixedNow(QDateTime(QDate(2025, 3, 7), QTime(9, 0)));
        // A fresh copy of the shipped file is switched to WAL by its first connection; two
        // loads that open the first connections at once could find it locked.
        rows("xt_billconfig");
        dialog.show();
        // The rows arrive while the event loop runs, so this has to spin it rather than sleep.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.loaded(); }, 10000));
        // Without rows each later lookup by key would fail with a less telling message; the
        // program's error log is printed here instead.
        ASSERT_GT(dialog.settingsModel->rowCount(), 0) << folder.errorLogText().toStdString();
        ASSERT_GT(dialog.rulesModel->rowCount(), 0) << folder.errorLogText().toStdString();
    }
    // The clock is shared by the whole test process, so the fixed day must not outlive the test.
    void TearDown() override { SetFixedNow(QDateTime()); }
    // Types a value into a cell of a grid through the cell's editor, ended with Enter.
    void type(GridView *view, const QString &keyField, int key, const QString &field,
              const QString &value)
    {
        // The key leads to a row of the table, which the model then translates into its own index;
        // the two row numbers need not be the same. A failed ASSERT in this helper returns only
        // from the helper, and the calling test goes on.
        GridModel *model = view->gridModel();
        const QModelIndex cell = model->indexOfSourceRow(model->table().locate(keyField, key),
                                                         model->columnOfField(field));
        ASSERT_TRUE(cell.isValid());
        // The two grids are pages of one tab widget, so the one to type in comes to the front
        // before its editor opens.
        dialog.tabs->setCurrentWidget(view);
        view->setCurrentIndex(cell); // opens the cell's editor
        QWidget *editor = view->indexWidget(cell);
        ASSERT_TRUE(editor);
        auto *combo = qobject_cast<QComboBox *>(editor);
        // Columns with offered items are edited in a combo box, which must be an editable one:
        // otherwise lineEdit() is null and the check below stops the helper.
        auto *line = combo ? combo->lineEdit() : qobject_cast<QLineEdit *>(editor);
        ASSERT_TRUE(line);
        line->setText(value);
        QTest::keyClick(line, Qt::Key_Return);
        QApplication::processEvents(); // the delegate commits after the editor saw the key
    }
    // Ticks a yes/no cell.
    void tick(GridView *view, const QString &keyField, int key, const QString &field)
    {
        GridModel *model = view->gridModel();
        const QModelIndex cell = model->indexOfSourceRow(model->table().locate(keyField, key),
                                                         model->columnOfField(field));
        // Goes straight to the model with the check state, so no editor is opened and no Enter is
        // needed.
        ASSERT_TRUE(model->setData(cell, Qt::Checked, Qt::CheckStateRole));
    }
    QString text(GridView *view, const QString &keyField, int key, const QString &field)
    {
        // Reads the table behind the grid and not the database, so it shows edits that are not
        // saved yet.
        const MemTable &table = view->gridModel()->table();
        return table.text(table.locate(keyField, key), field);
    }

    // The order matters: members are built from the top down and destroyed in reverse, so the
    // folder is there before the dialog and outlives it.
    ProgramFolder folder;
    BoxRecorder boxes;
    SystemSettingsDialog dialog;
};

TEST_F(SystemSettingsDialogTest, EditedSettingsAndRulesAreSavedTogetherWithALogRow)
{
    EXPECT_EQ(dialog.settingsModel->rowCount(), dialog.settingsModel->table().rowCount());
    type(dialog.settingsView, "accountsetid", 3, "cfgvalues", "2");
    // The typed 2 is already corrected to 1 in the grid, before anything is saved.
    EXPECT_EQ(text(dialog.settingsView, "accountsetid", 3, "cfgvalues"), "1");
    type(dialog.rulesView, "billconfigid", 4, "codetype", "年月");
    tick(dialog.rulesView, "billconfigid", 4, "dateseparator");
    // Both edits have reached the example: 年月 brings in the month, and the tick puts the separator
    // between 2025 and 03.
    EXPECT_EQ(text(dialog.rulesView, "billconfigid", 4, "example"), "BX-2025-03-0001");
    const int logRows = rows("xt_log");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(dialog.SavedFlag, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(scalar("select cfgvalues from xt_accountset where accountsetid=3").toString(), "1");
    // Three fields are joined into one text, so a single comparison covers them; the trailing -1
    // is the value stored for a ticked dateseparator.
    EXPECT_EQ(scalar("select example||codetype||dateseparator from xt_billconfig "
                     "where billconfigid=4")
                  .toString(),
              "BX-2025-03-0001年月-1");
    EXPECT_EQ(rows("xt_log"), logRows + 1);
    // The newest log row comes first, and that one row names both kinds of change.
    EXPECT_TRUE(scalar("select opcontent from xt_log order by logid desc")
                    .toString()
                    .contains("【修改】系统设置、编号设置"));
}

TEST_F(SystemSettingsDialogTest, FailedSaveKeepsTheWindowAndItsEdits)
{
    type(dialog.settingsView, "accountsetid", 5, "cfgvalues", "1");
    // With the log table gone the log row can't be written, which must also undo the setting: the
    // database keeps 0 while the grid keeps the typed 1.
    folder.execData("alter table xt_log rename to xt_log_gone");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(boxes.texts, QStringList{"保存失败！"});
    EXPECT_EQ(dialog.SavedFlag, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(scalar("select cfgvalues from xt_accountset where accountsetid=5").toString(), "0");
    EXPECT_EQ(text(dialog.settingsView, "accountsetid", 5, "cfgvalues"), "1");
    folder.execData("alter table xt_log_gone rename to xt_log");
    // Nothing is typed again: the second click can store the value only if the failed save left
    // the row marked as changed.
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(scalar("select cfgvalues from xt_accountset where accountsetid=5").toString(), "1");
    QTest::keyClick(&dialog, Qt::Key_Escape);
}

using SaveOfRemovedRowSystemSettings = SystemSettingsDialogTest;

// A numbering rule removed by another copy while the dialog had it changed: nothing of the save
// is stored, no log row is written, and the dialog keeps the edits.
TEST_F(SaveOfRemovedRowSystemSettings, FailsSaysWhyLogsItAndKeepsTheEdits)
{
    type(dialog.settingsView, "accountsetid", 5, "cfgvalues", "1");
    type(dialog.rulesView, "billconfigid", 4, "billmark", "BXD");
    const int logRows = rows("xt_log");
    // Removed behind the dialog's back after loading, so the grid still holds the rule and tries
    // to update a row that no longer exists.
    folder.execData("delete from xt_billconfig where billconfigid=4");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(boxes.texts, QStringList{"保存失败！该资料不存在！"});
    EXPECT_EQ(dialog.SavedFlag, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(rows("xt_log"), logRows);
    // This row still exists and could have been stored by itself; that it keeps 0 shows settings
    // and rules are saved all or nothing.
    EXPECT_EQ(scalar("select cfgvalues from xt_accountset where accountsetid=5").toString(), "0");
    EXPECT_EQ(text(dialog.settingsView, "accountsetid", 5, "cfgvalues"), "1");
    EXPECT_EQ(text(dialog.rulesView, "billconfigid", 4, "billmark"), "BXD");
    // The error log adds the table and key of the lost row, which the message box leaves out.
    EXPECT_TRUE(folder.errorLogText().contains(
        "[B_10013] [0_-1_0] 保存失败！该资料不存在！（xt_billconfig：billconfigid=4）"))
        << folder.errorLogText().toStdString();
}

TEST_F(SystemSettingsDialogTest, OnlyFunctionSettingsAreListedAndEscapeDiscards)
{
    ASSERT_EQ(dialog.settingsModel->rowCount(), rows("xt_accountset", "typeflag=0"))
        << folder.errorLogText().toStdString();
    EXPECT_EQ(dialog.rulesModel->rowCount(), rows("xt_billconfig"));
    // The helper ends the cell's edit with Enter, so the change is in the grid and the Escape
    // below goes to the dialog, not to an open editor.
    type(dialog.settingsView, "accountsetid", 7, "cfgvalues", "1");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.SavedFlag, 0);
    EXPECT_EQ(scalar("select cfgvalues from xt_accountset where accountsetid=7").toString(), "0");
}

// Both grids are list grids: "序号" over the row numbers, the read-only columns grey and the
// editable ones bold, the offered items in the combo boxes.
TEST_F(SystemSettingsDialogTest, TheGridsAreListGridsWithTheIndicatorColumn)
{
    GridView *rules = dialog.rulesView;
    GridModel *model = rules->gridModel();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "序号");
    EXPECT_EQ(model->index(0, 0).data().toString(), "1");
    // Row numbers start at 1, so the last one equals the row count.
    EXPECT_EQ(model->index(model->rowCount() - 1, 0).data().toString(),
              QString::number(model->rowCount()));
    const QModelIndex type = model->index(0, model->columnOfField("billtype"));
    const QModelIndex mark = model->index(0, model->columnOfField("billmark"));
    // styleFor returns the style options for a cell, so colours and font can be checked without
    // painting.
    const QStyleOptionViewItem readOnly = rules->cellDelegate()->styleFor(type, rules);
    EXPECT_EQ(readOnly.backgroundBrush.color(), QColor(231, 231, 231));
    EXPECT_EQ(readOnly.palette.color(QPalette::Text), QColor(31, 41, 55));
    EXPECT_TRUE(rules->cellDelegate()->styleFor(mark, rules).font.bold());
    EXPECT_FALSE(model->flags(type) & Qt::ItemIsEditable);

    const QModelIndex layout = model->index(0, model->columnOfField("codetype"));
    rules->setCurrentIndex(layout);
    rules->edit(layout);
    auto *combo = qobject_cast<QComboBox *>(rules->indexWidget(layout));
    ASSERT_TRUE(combo);
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    EXPECT_EQ(offered, CodeLayouts);
    // Closes the combo box, so that no editor is left open when the Tab checks start.
    rules->commitEdits();

    // Tab goes cell by cell, from the row's last cell to the next row's first; the key goes to
    // the cell's editor where one is open.
    dialog.tabs->setCurrentWidget(rules);
    rules->setFocus();
    // The editor is looked up anew at each press, because the current cell has changed since the
    // last one.
    auto tab = [&] {
        QWidget *editor = rules->indexWidget(rules->currentIndex());
        QTest::keyClick(editor ? editor : rules, Qt::Key_Tab);
        QApplication::processEvents();
    };
    rules->setCurrentIndex(model->index(0, model->columnOfField("billmark")));
    tab();
    EXPECT_EQ(rules->currentIndex().column(), model->columnOfField("codetype"));
    rules->setCurrentIndex(model->index(0, model->columnOfField("example")));
    tab();
    // From the last column Tab passes over the 序号 column and stops at billtype, although that cell
    // is read-only.
    EXPECT_EQ(rules->currentIndex(), model->index(1, model->columnOfField("billtype")));
}

// Stands apart from the fixture, whose SetUp requires at least one setting. The rows are deleted
// before the dialog is built, and only the grid without rows shows the hint; the rules grid still
// has its own.
TEST(SystemSettingsDialogEmpty, NoFunctionSettingShowsTheEmptyListText)
{
    ProgramFolder folder;
    BoxRecorder boxes;
    folder.execData("delete from xt_accountset where typeflag=0");
    SystemSettingsDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.loaded(); }, 10000));
    EXPECT_EQ(ShownEmptyListText(dialog.settingsView), "提示：当前没有可显示的数据！");
    EXPECT_EQ(ShownEmptyListText(dialog.rulesView), "");
    QTest::keyClick(&dialog, Qt::Key_Escape);
}

} // namespace
