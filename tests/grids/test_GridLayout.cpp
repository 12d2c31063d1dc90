/*
 * Checks which column rows a grid gets and how an operator's own set is saved. Default rows go
 * into the grid-configuration database and operator rows into aa_stafflvcfg in the data database;
 * the tests then load, edit, save or restore them through the layout functions. A load returns the
 * rows with a state text that tells defaults from own rows, while save and restore return an empty
 * text on success. The expected captions rest on SetUp, which sets the current operator and the
 * default rows.
 */
#include "ProgramFolder.h"
#include "QtPrinters.h"

#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/GridLayout.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace
{

// Default rows go into the program folder's copy of the grid-configuration file.
void addDefault(const QString &grid, int colno, int shown, const QString &caption,
                const QString &field)
{
    // The position also sets the width, 60 + colno, so position 1 gets 61, which the save test
    // reads back.
    DbConnection conn(GridConfigConnectionDefName);
    conn.exec("insert into xt_gridcfg(gridname,m_colno,m_showflag,m_colcaption,d_colcaption,"
              "s_truecolname,m_colwidth)values(?,?,?,?,?,?,?)",
              {grid, colno, shown, caption, caption, field, 60 + colno});
}

// The insert leaves m_colwidth out, so these rows get whatever the table gives a column without a
// value.
void addOwn(int staff, const QString &grid, int colno, int shown, const QString &caption,
            const QString &field)
{
    DbConnection conn(DataConnectionDefName);
    conn.exec("insert into aa_stafflvcfg(staffid,gridname,m_colno,m_showflag,m_colcaption,"
              "s_truecolname)values(?,?,?,?,?,?)",
              {staff, grid, colno, shown, caption, field});
}

// Keeps the table's row order, so comparing the list checks the sorting as well as the content.
QStringList captions(const MemTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << t.text(r, "m_colcaption");
    return out;
}

// Counts in the table itself, hidden rows included, so the result does not depend on the load
// functions being tested.
int ownRows(int staff, const QString &grid)
{
    DbConnection conn(DataConnectionDefName);
    return conn.scalarInt("select count(*) from aa_stafflvcfg where staffid=? and gridname=?",
                          {staff, grid});
}

class GridLayoutTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        OperatorStaffId = 7;
        // Inserted in the order 3, 1, 2, 4, so rows returned as inserted would fail the caption
        // checks.
        addDefault("测试目录主项", 3, 1, "部门", "department_name");
        addDefault("测试目录主项", 1, 1, "编号", "tablecode");
        addDefault("测试目录主项", 2, 0, "拼音", "pinyin");
        addDefault("测试目录主项", 4, 1, "姓名", "name");
        addDefault("项目目录主项", 1, 1, "项目", "name");
    }
    ProgramFolder folder;
};

TEST_F(GridLayoutTest, DefaultsWhenTheOperatorHasNoRows)
{
    const GridLayout layout = LoadGridColumnConfig("测试目录主项");
    EXPECT_EQ(layout.state, "默认配置");
    EXPECT_EQ(captions(layout.rows), QStringList({"编号", "部门", "姓名"}));
    EXPECT_TRUE(layout.rows.hasField("gridcfgid"));

    const GridLayout editor = LoadColumnEditorRows("测试目录主项", 7);
    EXPECT_EQ(editor.state, "默认配置");
    EXPECT_EQ(captions(editor.rows), QStringList({"拼音", "编号", "部门", "姓名"}))
        << "hidden rows first, then by position";
}

TEST_F(GridLayoutTest, OperatorRowsWinAndStayTheirs)
{
    addOwn(7, "测试目录主项", 2, 1, "名字", "name");
    addOwn(7, "测试目录主项", 1, 1, "工号", "tablecode");
    addOwn(7, "测试目录主项", 3, 0, "部门", "department_name");
    addOwn(8, "测试目录主项", 1, 1, "别人的", "name");

    const GridLayout layout = LoadGridColumnConfig("测试目录主项");
    EXPECT_EQ(layout.state, "自定义配置");
    EXPECT_EQ(captions(layout.rows), QStringList({"工号", "名字"}));
    EXPECT_TRUE(layout.rows.hasField("stafflvcfgid"));
    // Another grid of the same operator and the same grid of another operator are untouched.
    EXPECT_EQ(LoadGridColumnConfig("项目目录主项").state, "默认配置");
    // An explicit staff id takes the place of OperatorStaffId, which is 7 here; operator 9 has no
    // rows and gets the defaults.
    EXPECT_EQ(captions(LoadGridColumnConfig("测试目录主项", 8).rows), QStringList({"别人的"}));
    EXPECT_EQ(captions(LoadGridColumnConfig("测试目录主项", 9).rows),
              QStringList({"编号", "部门", "姓名"}));

    // The hidden 部门 comes first in spite of its position 3. The default 拼音 is absent: own rows
    // replace the default set and are not merged into it.
    EXPECT_EQ(captions(LoadColumnEditorRows("测试目录主项", 7).rows),
              QStringList({"部门", "工号", "名字"}));
}

TEST_F(GridLayoutTest, AllHiddenOperatorRowsFallBackToDefaults)
{
    addOwn(7, "测试目录主项", 1, 0, "工号", "tablecode");
    const GridLayout layout = LoadGridColumnConfig("测试目录主项");
    // A set with nothing to show would leave the grid without columns, so the three shown defaults
    // are used. The editor still gets the hidden row and can show it again.
    EXPECT_EQ(layout.state, "默认配置");
    EXPECT_EQ(layout.rows.rowCount(), 3);
    EXPECT_EQ(LoadColumnEditorRows("测试目录主项", 7).state, "自定义配置");
}

TEST_F(GridLayoutTest, MissingGridFileGivesNoColumnsSilently)
{
    // Removed only after SetUp has filled it. The load then gives an empty table, not an error.
    QFile::remove(folder.file("TP_gridcfg16.1.db"));
    const GridLayout layout = LoadGridColumnConfig("测试目录主项");
    EXPECT_EQ(layout.state, "默认配置");
    EXPECT_EQ(layout.rows.rowCount(), 0);
    EXPECT_TRUE(folder.errorLogText().isEmpty());
}

TEST_F(GridLayoutTest, SaveReplacesOnlyThisGridOfThisOperator)
{
    addOwn(7, "项目目录主项", 1, 1, "项目", "name");
    addOwn(8, "测试目录主项", 1, 1, "别人的", "name");
    GridLayout editor = LoadColumnEditorRows("测试目录主项", 7);
    // Editor rows are 拼音, 编号, 部门, 姓名, so row 1 is 编号 and row 2 is 部门. The apostrophe would end a
    // quoted SQL text early if the value were pasted into the statement.
    editor.rows.setValue(1, "m_colcaption", "Bob's 编号");
    editor.rows.setValue(2, "m_colcaption", "");
    ASSERT_EQ(SaveStaffGridConfig("测试目录主项", editor.rows, 7), "");
    EXPECT_EQ(ownRows(7, "测试目录主项"), 4);

    GridLayout reloaded = LoadColumnEditorRows("测试目录主项", 7);
    EXPECT_EQ(reloaded.state, "自定义配置");
    EXPECT_EQ(captions(reloaded.rows), QStringList({"拼音", "Bob's 编号", "", "姓名"}));
    EXPECT_FALSE(reloaded.rows.value(2, "m_colcaption").isNull()) << "an empty text, not null";
    EXPECT_EQ(reloaded.rows.intValue(1, "m_colwidth"), 61);

    // Saving the operator's own rows again keeps exactly one set.
    ASSERT_EQ(SaveStaffGridConfig("测试目录主项", reloaded.rows, 7), "");
    EXPECT_EQ(ownRows(7, "测试目录主项"), 4);
    EXPECT_EQ(ownRows(7, "项目目录主项"), 1);
    EXPECT_EQ(ownRows(8, "测试目录主项"), 1);
}

TEST_F(GridLayoutTest, EmptyNumberFailsTheWholeSave)
{
    GridLayout editor = LoadColumnEditorRows("测试目录主项", 7);
    ASSERT_EQ(SaveStaffGridConfig("测试目录主项", editor.rows, 7), "");
    editor = LoadColumnEditorRows("测试目录主项", 7);
    editor.rows.setValue(0, "m_colcaption", "改过");
    // Row 3 is the last one, and the change to row 0 is valid by itself. The old caption of row 0
    // must still be there afterwards, so the save is all or nothing.
    editor.rows.setValue(3, "m_colwidth", QVariant());
    EXPECT_EQ(SaveStaffGridConfig("测试目录主项", editor.rows, 7), "保存失败！");
    EXPECT_EQ(captions(LoadColumnEditorRows("测试目录主项", 7).rows),
              QStringList({"拼音", "编号", "部门", "姓名"}))
        << "nothing changed";
}

TEST_F(GridLayoutTest, SaveWithoutRowsDeletesAndRestoreDeletes)
{
    addOwn(7, "测试目录主项", 1, 1, "工号", "tablecode");
    MemTable empty = LoadColumnEditorRows("测试目录主项", 7).rows;
    // Emptying a loaded table keeps its fields, so the save sees a normal table that just has no
    // rows.
    while (empty.rowCount() > 0)
        empty.deleteRow(0);
    EXPECT_EQ(SaveStaffGridConfig("测试目录主项", empty, 7), "");
    EXPECT_EQ(ownRows(7, "测试目录主项"), 0);

    addOwn(7, "测试目录主项", 1, 1, "工号", "tablecode");
    addOwn(7, "项目目录主项", 1, 1, "项目", "name");
    EXPECT_EQ(RestoreDefaultGridConfig("测试目录主项", 7), "");
    EXPECT_EQ(ownRows(7, "测试目录主项"), 0);
    EXPECT_EQ(ownRows(7, "项目目录主项"), 1);
}

TEST_F(GridLayoutTest, SaveFailsWhenTheDataFileIsGone)
{
    // Read before the table is dropped, so that the save is the step that fails.
    const MemTable rows = LoadColumnEditorRows("测试目录主项", 7).rows;
    folder.execData("drop table aa_stafflvcfg");
    EXPECT_EQ(SaveStaffGridConfig("测试目录主项", rows, 7), "保存失败！");
}

TEST_F(GridLayoutTest, TwoThreadsLoadTheirOwnLayouts)
{
    addOwn(8, "测试目录主项", 1, 1, "别人的", "name");
    GridLayout a, b;
    for (int i = 0; i < 20; ++i) {
        // Each thread names its staff id and writes only its own result; both are joined before
        // the results are read. Operator 7 has no own rows and gets the three defaults.
        std::thread t1([&] { a = LoadGridColumnConfig("测试目录主项", 7); });
        std::thread t2([&] { b = LoadGridColumnConfig("测试目录主项", 8); });
        t1.join();
        t2.join();
        ASSERT_EQ(a.rows.rowCount(), 3);
        ASSERT_EQ(captions(b.rows), QStringList({"别人的"}));
    }
}

} // namespace
