// The lines model: display formats, the colours of number cells, edits that post their line.

#include "bills/ui/ClaimLinesGrid.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QFont>

#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "common/Globals.h"

namespace
{

// The number flag sets both numberFormat and the display format, so a column made with false has
// neither, even over a Float field. The field name also serves as the caption.
GridColumnDef column(const char *field, bool number)
{
    GridColumnDef c;
    c.field = field;
    c.caption = field;
    c.numberFormat = number;
    c.displayFormat = number ? "#,##0.##" : "";
    return c;
}

TEST(ClaimLinesModel, ColoursNumberCellsAndGreysZerosButNotThePrintCount)
{
    // NumberDisplaySettings is shared by the whole program, so the test sets it itself before the
    // model formats or colours a cell.
    NumberDisplaySettings = {2, 2, 2, 0, 1, 1};
    MemTable lines;
    lines.open({{"qty", FieldType::Float},
                {"amt", FieldType::Float},
                {"printqty", FieldType::Integer},
                {"name", FieldType::Text}});
    // One cell for each case: a negative number, a zero amount, a zero print count, and a text "0"
    // that looks like a zero but stands in a column without the number flag.
    lines.appendLoadedRow({-2.0, 0.0, 0, "0"});
    ClaimLinesModel model(&lines);
    // Attached before setColumns so that the tester also watches the model while its columns
    // change.
    QAbstractItemModelTester tester(&model);
    model.setColumns({column("qty", true), column("amt", true), column("printqty", true),
                      column("name", false)});
    // An invalid QVariant means that the model sets no colour and the view's own look applies.
    auto colour = [&](int c) { return model.index(0, c).data(Qt::ForegroundRole); };
    EXPECT_EQ(colour(1).value<QColor>(), QColor(128, 128, 128)); // amt "0"
    EXPECT_FALSE(colour(2).isValid());                           // printqty "0" keeps its look
    EXPECT_FALSE(colour(3).isValid());                           // a text column
    EXPECT_TRUE(colour(0).isValid());                            // a negative quantity
    EXPECT_TRUE(model.index(0, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.index(0, 0).data().toString(), "-2");
}

// Numbers stand on the right whether or not their column has a display format (the quantity
// and the price have none); texts keep the default.
TEST(ClaimLinesModel, NumbersStandOnTheRight)
{
    MemTable lines;
    lines.open({{"qty", FieldType::Float},
                {"price", FieldType::Float},
                {"amt", FieldType::Float},
                {"name", FieldType::Text}});
    lines.appendLoadedRow({2.5, 120.5, 301.25, "差旅费"});
    ClaimLinesModel model(&lines);
    // Quantity and price are passed exactly like the name, so neither the flag nor the format can
    // tell them apart from a text; the alignment has to come from the data.
    model.setColumns(
        {column("qty", false), column("price", false), column("amt", true), column("name", false)});
    const int right = int(Qt::AlignRight | Qt::AlignVCenter);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(model.index(0, c).data(Qt::TextAlignmentRole).toInt(), right) << c;
    EXPECT_FALSE(model.index(0, 3).data(Qt::TextAlignmentRole).isValid());
    EXPECT_EQ(model.index(0, 1).data().toString(), "120.5");
}

TEST(ClaimLinesModel, AnEditPostsItsLineAndReadOnlyCellsRefuse)
{
    MemTable lines;
    lines.open({{"qty", FieldType::Float}, {"amt", FieldType::Float}});
    lines.appendLoadedRow({1.0, 1.0});
    QList<int> posted;
    // Records the row of each post, so the list shows which edits reached the table and how often.
    lines.beforePost = [&](int row) { posted << row; };
    ClaimLinesModel model(&lines);
    QAbstractItemModelTester tester(&model);
    GridColumnDef amt = column("amt", true);
    amt.readOnly = true;
    model.setColumns({column("qty", true), amt});
    EXPECT_TRUE(model.setData(model.index(0, 0), "1,234.5"));
    EXPECT_DOUBLE_EQ(lines.floatValue(0, "qty"), 1234.5);
    EXPECT_FALSE(model.setData(model.index(0, 0), "abc")); // no number: refused, value kept
    EXPECT_DOUBLE_EQ(lines.floatValue(0, "qty"), 1234.5);
    EXPECT_TRUE(model.setData(model.index(0, 0), " ")); // a blank cell is empty, counted as 0
    // The cell holds null, not a stored 0.
    EXPECT_TRUE(lines.value(0, "qty").isNull());
    EXPECT_FALSE(model.setData(model.index(0, 1), "9"));
    // Two posts of row 0: "1,234.5" and the blank. The refused "abc" and the edit of the read-only
    // amount must post nothing.
    EXPECT_EQ(posted, QList<int>({0, 0}));
    model.setEditable(false);
    // The quantity column is not read-only, so here the missing flag comes from setEditable alone.
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
}

} // namespace
