/*
 * Checks how captions are picked from stored grid layouts and then written onto the labels of a
 * window. LoadLabelConfig reads the operator's own rows from aa_stafflvcfg in the data database
 * and falls back to the default rows of xt_gridcfg in the grid configuration database.
 * ApplyLabelCaptions takes the resulting table and matches each label's current text against the
 * default captions. The global OperatorStaffId decides whose rows count, so the fixture sets it
 * before each test and resets it afterwards.
 */
#include "ProgramFolder.h"

#include "common/Globals.h"
#include "data/Connections.h"
#include "data/LabelConfig.h"
#include "data/ui/LabelCaptions.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{

const QString ItemGrid = QStringLiteral("项目目录主项");

class LabelConfigTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        OperatorStaffId = 5;
        // The cases bring their own default rows in place of the shipped ones.
        DbConnection conn(GridConfigConnectionDefName);
        conn.exec("delete from xt_gridcfg where gridname=?", {ItemGrid});
    }
    void TearDown() override { OperatorStaffId = 0; }

    // defaultCaption is the text a label is recognised by, and caption is the text that replaces
    // it. A shown value of 0 marks a hidden column.
    void operatorRow(int staffId, const QString &gridName, int colNo, int shown,
                     const QString &defaultCaption, const QString &caption)
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec("insert into aa_stafflvcfg(staffid,gridname,m_colno,m_showflag,d_colcaption,"
                  "m_colcaption) values(?,?,?,?,?,?)",
                  {staffId, gridName, colNo, shown, defaultCaption, caption});
    }
    void defaultRow(const QString &gridName, int colNo, int shown, const QString &defaultCaption,
                    const QString &caption)
    {
        DbConnection conn(GridConfigConnectionDefName);
        conn.exec("insert into xt_gridcfg(gridname,m_colno,m_showflag,d_colcaption,m_colcaption)"
                  " values(?,?,?,?,?)",
                  {gridName, colNo, shown, defaultCaption, caption});
    }
    // Captions are listed in row order, so comparing the lists checks the sorting as well as the
    // selection.
    static QStringList captions(const MemTable &table)
    {
        QStringList list;
        for (int row = 0; row < table.rowCount(); ++row)
            list << table.text(row, "m_colcaption");
        return list;
    }

    ProgramFolder folder;
};

TEST_F(LabelConfigTest, TheOperatorsShownColumnsComeFirst)
{
    // Column 2 is inserted before column 1 to show that the result is sorted by m_colno. The
    // hidden column, the row of operator 6, the row of another grid and the default row must all
    // stay out.
    operatorRow(5, ItemGrid, 2, 1, "名称", "项目名称");
    operatorRow(5, ItemGrid, 1, 1, "单价", "报销单价");
    operatorRow(5, ItemGrid, 3, 0, "规格", "规格型号");
    operatorRow(6, ItemGrid, 4, 1, "备注", "别人的");
    operatorRow(5, "员工目录主项", 5, 1, "备注", "别的表格");
    defaultRow(ItemGrid, 1, 1, "单价", "默认单价");

    EXPECT_EQ(captions(LoadLabelConfig(ItemGrid)), (QStringList{"报销单价", "项目名称"}));
}

TEST_F(LabelConfigTest, WithoutALayoutOfHisOwnTheDefaultsHiddenOnesIncluded)
{
    operatorRow(6, ItemGrid, 1, 1, "单价", "别人的单价");
    // A layout with nothing but hidden columns counts as no layout, so the defaults are used.
    operatorRow(5, ItemGrid, 1, 0, "单价", "只有隐藏列");
    defaultRow(ItemGrid, 2, 1, "名称", "名称");
    defaultRow(ItemGrid, 3, 0, "规格", "规格");
    defaultRow(ItemGrid, 1, 1, "单价", "单价");

    // Default rows are ordered by m_showflag and then by m_colno: the hidden column 3 (flag 0)
    // comes first, followed by columns 1 and 2 (flag 1).
    EXPECT_EQ(captions(LoadLabelConfig(ItemGrid)), (QStringList{"规格", "单价", "名称"}));
    EXPECT_EQ(folder.errorLogText(), "");
}

TEST_F(LabelConfigTest, GridNamesWithApostrophesAreQueriedSafely)
{
    // Pasted into the SQL text, this name would end the string literal and add a condition that is
    // true for every row, bringing in the other grid's caption. Bound as a value, it matches only
    // its own rows.
    const QString odd = QStringLiteral("a' or '1'='1");
    operatorRow(5, odd, 1, 1, "单价", "引号");
    operatorRow(5, ItemGrid, 1, 1, "单价", "不该出现");
    EXPECT_EQ(captions(LoadLabelConfig(odd)), QStringList{"引号"});
    defaultRow(odd, 1, 1, "名称", "默认引号");
    // Operator 9 has no rows, which sends the same name through the query for the defaults too.
    OperatorStaffId = 9;
    EXPECT_EQ(captions(LoadLabelConfig(odd)), QStringList{"默认引号"});
    EXPECT_EQ(folder.errorLogText(), "");
}

TEST_F(LabelConfigTest, UnreadableLayoutsGiveAnEmptyTable)
{
    {
        // With no operator rows in place, loading falls through to the default table, which is now
        // missing.
        DbConnection grid(GridConfigConnectionDefName);
        grid.exec("drop table xt_gridcfg");
    }
    const MemTable table = LoadLabelConfig(ItemGrid);
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(folder.errorLogText(), ""); // the default layout's failure is silent

    // Now the operator's own table fails as well, and unlike the default layout's failure this one
    // is logged.
    folder.execData("drop table aa_stafflvcfg");
    EXPECT_EQ(LoadLabelConfig(ItemGrid).rowCount(), 0);
    EXPECT_TRUE(folder.errorLogText().contains("[A_10000] [0_-1_0]"));
}

// A label class of its own, which the captions leave alone.
class CaptionLabel : public QLabel
{
  public:
    using QLabel::QLabel;
};

// The lengths that choose the font size include the full-width colon put after the caption: "报销单价"
// has 4 characters and counts as 5.
TEST_F(LabelConfigTest, LabelsTakeTheCaptionsAndTheirSizes)
{
    operatorRow(5, ItemGrid, 1, 1, "单价", "报销单价");                 // 5 characters: 9 points
    operatorRow(5, ItemGrid, 2, 1, "名称", "项目名称八个字啊");         // 9 characters: 8 points
    operatorRow(5, ItemGrid, 3, 1, "备注", "这是一个非常长的备注说明"); // 13: 7 points
    // Two rows share the default caption "数量"; the label takes the caption of the first one.
    operatorRow(5, ItemGrid, 4, 1, "数量", "第一个数量");
    operatorRow(5, ItemGrid, 5, 1, "数量", "第二个数量");
    operatorRow(5, ItemGrid, 6, 1, "单位", "单位");

    QWidget window;
    auto *panel = new QFrame(&window);
    auto *nested = new QFrame(panel);
    const auto label = [](QWidget *parent, const QString &name, const QString &text) {
        auto *l = new QLabel(text, parent);
        l->setObjectName(name);
        return l;
    };
    QLabel *price = label(panel, "Label1", "单价：");
    QLabel *name = label(panel, "Label2", "名称：");
    // This label sits one frame deeper, so the search has to go beyond the direct children.
    QLabel *remark = label(nested, "Label3", "备注：");
    QLabel *qty = label(panel, "Label4", "数量：");
    QLabel *unmatched = label(panel, "Label5", "规格：");
    // A row for "单位" exists, but the label ends in an ASCII colon. The match needs the full-width
    // one, so the label is emptied like one without a row.
    QLabel *asciiColon = label(panel, "Label6", "单位:");
    QLabel *fixed = label(panel, "LB_Fixed_Title", "单价：");
    QLabel *billTitle = label(panel, "LB_BillTitle", "单价：");
    QLabel *hidden = label(panel, "Label7", "单价：");
    // The window is never shown, so isVisible() is false for all its labels. What sets this one
    // apart is the explicit hide().
    hidden->hide();
    auto *derived = new CaptionLabel("单价：", panel);

    ApplyLabelCaptions(&window, LoadLabelConfig(ItemGrid));

    struct Case {
        QLabel *label;
        const char *text;
        int pointSize; // 0: unchanged
    } cases[] = {
        {price, "报销单价：", 9},
        {name, "项目名称八个字啊：", 8},
        {remark, "这是一个非常长的备注说明：", 7},
        {qty, "第一个数量：", 9},
        {unmatched, "", 9},
        {asciiColon, "", 9},
        {fixed, "单价：", 0},
        {billTitle, "单价：", 0},
        {hidden, "单价：", 0},
        {derived, "单价：", 0},
    };
    // The size of an untouched label depends on the platform, so it is taken from a fresh QLabel.
    const int defaultSize = QLabel().font().pointSize();
    for (const Case &c : cases) {
        EXPECT_EQ(c.label->text(), QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(c.label->font().pointSize(), c.pointSize ? c.pointSize : defaultSize) << c.text;
    }
}

// With no rows nothing can match, so the text is cleared, and an empty text falls into the 9 point
// range.
TEST_F(LabelConfigTest, AnEmptyTableEmptiesEveryLabel)
{
    QWidget window;
    auto *label = new QLabel("单价：", &window);
    ApplyLabelCaptions(&window, MemTable());
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(label->font().pointSize(), 9);
}

// Both sides of each limit are tested: up to 6 characters give 9 points, 7 to 12 give 8, and 13
// gives 7. Names are recognised by a part of them, since "xLB_Fixed2" counts as fixed despite its
// leading x.
TEST(LabelSizes, ByLength)
{
    EXPECT_EQ(LabelFontSizeFor("123456"), 9);
    EXPECT_EQ(LabelFontSizeFor("1234567"), 8);
    EXPECT_EQ(LabelFontSizeFor("123456789012"), 8);
    EXPECT_EQ(LabelFontSizeFor("1234567890123"), 7);
    EXPECT_TRUE(IsFixedLabelName("LB_RightMsg"));
    EXPECT_TRUE(IsFixedLabelName("xLB_Fixed2"));
    EXPECT_FALSE(IsFixedLabelName("messageLabel"));
}

} // namespace
