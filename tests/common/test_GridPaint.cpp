/*
 * Checks the colours, fonts and texts of grid cells and of the row indicator beside them, from the
 * plain rules up to the widgets that use them. For a cell, the field name chooses a kind, the kind
 * and value choose a colour, and the delegate puts the result into the style option. For the
 * indicator, an IndicatorCell describes a row or corner, and its text, look and painting are
 * derived from that; the header supplies such cells for a table view, or takes them from a
 * provider.
 */
#include "common/Globals.h"
#include "common/GridPaint.h"
#include "grids/ui/GridPaintDelegate.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class GridPaintTest : public ::testing::Test
{
  protected:
    void SetUp() override { SetStartupValues(programFolder.path()); }
    // Expected colours are written blue first: 0x7F1DC4 is red C4, green 1D, blue 7F.
    static QColor bgr(uint32_t value) { return ColorFromBgr(value); }

    QTemporaryDir programFolder;
};

TEST_F(GridPaintTest, CellColourFollowsKindAndSign)
{
    // Kinds 7 and 8 treat the sign in opposite ways: 0x2F2FD3 marks a negative value in 7 and a
    // positive one in 8. Text that is no number counts as zero for kind 0, blanks around a number
    // are ignored, and exponents are read, so "-1e-3" is negative. For kind 6 the values 0, 1 and
    // 2 have their own colours, and "1.5" or empty text takes the colour of 0.
    struct Case {
        int kind;
        const char *value;
        uint32_t expected;
    } cases[] = {
        {0, "-3", 0x7F1DC4},    {0, "0", 0x212121},     {0, "5", 0x212121}, {1, "-2", 0x212121},
        {2, "-0.01", 0x2F2FD3}, {2, "0.01", 0x212121},  {3, "0", 0x327D2E}, {3, "-1", 0x2F2FD3},
        {4, "-9", 0x595959},    {5, "7", 0x0057AE},     {7, "2", 0x53A600}, {7, "0", 0x212121},
        {7, "-2", 0x2F2FD3},    {8, "2", 0x2F2FD3},     {8, "0", 0x212121}, {8, "-2", 0x327D2E},
        {6, "0", 0x168CFA},     {6, "1", 0x1AC452},     {6, "2", 0x8C8C8C}, {6, "1.5", 0x168CFA},
        {6, "", 0x168CFA},      {0, "abc", 0x212121},   {0, "", 0x212121},  {0, " -4 ", 0x7F1DC4},
        {2, "1e-3", 0x212121},  {2, "-1e-3", 0x2F2FD3},
    };
    for (const Case &c : cases) {
        const auto color = CellColorByValue(c.kind, c.value);
        ASSERT_TRUE(color.has_value()) << c.kind << " " << c.value;
        EXPECT_EQ(*color, bgr(c.expected)) << c.kind << " " << c.value;
    }
}

TEST_F(GridPaintTest, OtherKindsAndStatesKeepTheColourButTurnBold)
{
    // No colour is given for an unknown kind, nor for a whole number outside 0 to 2 in kind 6,
    // unlike the fallback to 0 for "1.5".
    struct Case {
        int kind;
        const char *value;
    } cases[] = {{9, "5"}, {-1, "-5"}, {6, "3"}, {6, "-1"}, {100, ""}};
    for (const Case &c : cases) {
        EXPECT_FALSE(CellColorByValue(c.kind, c.value).has_value()) << c.kind << " " << c.value;
        QFont font;
        // The styles are switched on beforehand to show that CellFontByValue clears them, even
        // where it leaves the colour alone.
        font.setItalic(true);
        font.setUnderline(true);
        font.setStrikeOut(true);
        QColor color(Qt::cyan);
        CellFontByValue(font, color, c.kind, c.value);
        EXPECT_EQ(color, QColor(Qt::cyan));
        EXPECT_TRUE(font.bold());
        EXPECT_FALSE(font.italic() || font.underline() || font.strikeOut());
    }
    QFont font;
    QColor color(Qt::cyan);
    CellFontByValue(font, color, CellKindQuantity, "-1");
    EXPECT_EQ(color, bgr(0x7F1DC4));
    EXPECT_TRUE(font.bold());
}

TEST_F(GridPaintTest, FieldNamesChooseTheKind)
{
    // "costprice" must not fall into the kind of "price", and "amount" does not pass for "amt";
    // nullopt means that the field has no kind.
    struct Case {
        const char *field;
        std::optional<int> kind;
    } cases[] = {
        {"qty", 0},
        {"curstock", 0},
        {"by_totalqty", 0},
        {"costprice", 4},
        {"price", 1},
        {"by_saleprice", 1},
        {"amt", 2},
        {"by_totalamt", 2},
        {"billstate", 6},
        {"name", std::nullopt},
        {"amount", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CellKindOfField(c.field), c.kind) << c.field;
    // Whether a cell is coloured at all depends on the kind too: a zero amount is not, but 0 in a
    // bill state is a state with its own colour.
    EXPECT_FALSE(CellIsColoured(CellKindAmount, "0"));
    EXPECT_TRUE(CellIsColoured(CellKindAmount, "0.5"));
    EXPECT_TRUE(CellIsColoured(CellKindBillState, "0"));
}

// The defaults describe a row of an ungrouped grid. The expected numbers are rowIndex -
// parentRowIndex: with parent -1, row 41 reads 42, and row 7 under a group in row 5 reads 2.
IndicatorCell dataRow(int rowIndex, int levelCount = 0, int parentRowIndex = -1)
{
    IndicatorCell cell;
    cell.rowIndex = rowIndex;
    cell.levelCount = levelCount;
    cell.parentRowIndex = parentRowIndex;
    return cell;
}

// dataGroupIndex is the place in the flat list of groups, and a parent of -1 marks an outermost
// group. With two levels an inner group shows the difference of the two, so 4 under 3 reads (1+);
// with three levels it shows the index plus one, so 6 under 5 reads (7+).
IndicatorCell groupRow(int levelCount, int level, int dataGroupIndex, int parentDataGroupIndex)
{
    IndicatorCell cell;
    cell.isGroupRow = true;
    cell.levelCount = levelCount;
    cell.groupLevel = level;
    cell.dataGroupIndex = dataGroupIndex;
    cell.parentDataGroupIndex = parentDataGroupIndex;
    return cell;
}

TEST_F(GridPaintTest, IndicatorTextsNumberRowsAndMarkGroups)
{
    IndicatorCell header;
    header.kind = IndicatorCell::Header;
    IndicatorCell footer;
    footer.kind = IndicatorCell::Footer;
    struct Case {
        IndicatorCell cell;
        const char *text;
    } cases[] = {
        {header, "序号"},
        {footer, ""},
        {dataRow(0), "1"},
        {dataRow(41), "42"},
        // one level: group rows count through the flat group list, data rows from 1 under each
        {groupRow(1, 0, 4, -1), "(5+)"},
        {dataRow(7, 1, 5), "2"},
        // two levels: the outer groups read [+], the inner ones count under their parent
        {groupRow(2, 0, 0, -1), "[+]"},
        {groupRow(2, 1, 1, 0), "(1+)"},
        {groupRow(2, 1, 2, 0), "(2+)"},
        {groupRow(2, 1, 4, 3), "(1+)"},
        {dataRow(9, 2, 6), "3"},
        // three levels: every group row counts through all groups
        {groupRow(3, 2, 6, 5), "(7+)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IndicatorCellText(c.cell), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(GridPaintTest, IndicatorLooks)
{
    // Taken from the palette, so that the test holds under any desktop theme.
    const QColor windowText = QGuiApplication::palette().color(QPalette::WindowText);

    // Level 0 looks different by the number of levels: magenta and right-aligned when another
    // level lies below it, blue and centred when it is the sole one.
    const IndicatorCellLook outer = IndicatorCellLookOf(groupRow(2, 0, 0, -1));
    EXPECT_EQ(outer.color, QColor(255, 0, 255));
    EXPECT_EQ(outer.bold, true);
    EXPECT_TRUE(outer.useHeaderFontSize);
    EXPECT_TRUE(outer.alignment & Qt::AlignRight);

    const IndicatorCellLook inner = IndicatorCellLookOf(groupRow(1, 0, 0, -1));
    EXPECT_EQ(inner.color, QColor(0, 0, 255));
    EXPECT_EQ(inner.alignment, Qt::AlignCenter);

    IndicatorCell header;
    header.kind = IndicatorCell::Header;
    EXPECT_EQ(IndicatorCellLookOf(header).color, windowText);
    EXPECT_EQ(IndicatorCellLookOf(header).bold, false);

    IndicatorCell selected = dataRow(2);
    selected.selected = true;
    EXPECT_EQ(IndicatorCellLookOf(selected).color, bgr(0xFF9018));
    EXPECT_EQ(IndicatorCellLookOf(selected).bold, true);
    EXPECT_FALSE(IndicatorCellLookOf(selected).useHeaderFontSize);
    // Without records the selected row falls back to the ordinary text colour.
    selected.hasRecords = false;
    EXPECT_EQ(IndicatorCellLookOf(selected).color, windowText);
    EXPECT_EQ(IndicatorCellLookOf(dataRow(2)).bold, false);

    IndicatorCell footer;
    footer.kind = IndicatorCell::Footer;
    // No colour is not the same as no painting: the footer is still painted, while a cell of kind
    // Other is left out altogether.
    EXPECT_FALSE(IndicatorCellLookOf(footer).color.has_value());
    EXPECT_TRUE(IndicatorCellLookOf(footer).paint);
    IndicatorCell other;
    other.kind = IndicatorCell::Other;
    EXPECT_FALSE(IndicatorCellLookOf(other).paint);
}

// Counts the pixels of an image close to a colour.
int pixelsNear(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // The tolerance also counts smoothed glyph edges: against pure blue, (39, 39, 255) is
            // a match and (40, 40, 255) is not.
            if (qAbs(p.red() - color.red()) < 40 && qAbs(p.green() - color.green()) < 40 &&
                qAbs(p.blue() - color.blue()) < 40)
                ++count;
        }
    return count;
}

TEST_F(GridPaintTest, PainterFillsTheCellAndDrawsTheMarkInItsColour)
{
    QImage image(60, 24, QImage::Format_RGB32);
    // Black is neither the background nor the mark's colour, so a black pixel left over shows a
    // part of the cell that was not filled.
    image.fill(Qt::black);
    QPainter painter(&image);
    const bool done = RowIndicatorPainter(painter, image.rect(), QBrush(Qt::white), QFont(),
                                          groupRow(1, 0, 2, -1), 9);
    // Painting must end before the image is read and before a second painter opens on it, as an
    // image takes one painter at a time.
    painter.end();
    EXPECT_TRUE(done);
    EXPECT_EQ(pixelsNear(image, Qt::black), 0); // filled with the background
    EXPECT_GT(pixelsNear(image, QColor(0, 0, 255)), 0);

    IndicatorCell other;
    other.kind = IndicatorCell::Other;
    QPainter again(&image);
    // False tells the caller that nothing was done for this cell.
    EXPECT_FALSE(RowIndicatorPainter(again, image.rect(), QBrush(Qt::red), QFont(), other, 9));
}

// Exposes the delegate's style option for a cell.
class ProbeDelegate : public GridPaintDelegate
{
  public:
    using GridPaintDelegate::GridPaintDelegate;
    QStyleOptionViewItem optionFor(const QModelIndex &index) const
    {
        QStyleOptionViewItem option;
        // Cyan stands for the grid's own colour, so a cell the delegate left alone can be told
        // from one it coloured.
        option.palette.setColor(QPalette::Text, Qt::cyan);
        initStyleOption(&option, index);
        return option;
    }
};

TEST_F(GridPaintTest, DelegateColoursNumericColumnsByFieldName)
{
    QStandardItemModel model(1, 4);
    const char *fields[] = {"name", "qty", "amt", "billstate"};
    // A negative number in a column without a kind: it must keep its colour and weight, which
    // shows that the field name decides and not the value.
    model.setItem(0, 0, new QStandardItem("-5"));
    auto *qty = new QStandardItem;
    qty->setData(-2.5, Qt::EditRole);
    model.setItem(0, 1, qty);
    auto *amt = new QStandardItem;
    amt->setData(0, Qt::EditRole);
    model.setItem(0, 2, amt);
    auto *state = new QStandardItem;
    state->setData(2, Qt::EditRole);
    model.setItem(0, 3, state);

    // The lambda reads fields by reference, so the array must outlive the delegate's use.
    ProbeDelegate delegate(
        [&](const QModelIndex &index) { return CellKindOfField(fields[index.column()]); });
    const auto colourOf = [&](int column) {
        return delegate.optionFor(model.index(0, column)).palette.color(QPalette::Text);
    };
    EXPECT_EQ(colourOf(0), QColor(Qt::cyan));
    EXPECT_FALSE(delegate.optionFor(model.index(0, 0)).font.bold());
    EXPECT_EQ(colourOf(1), bgr(0x7F1DC4));
    EXPECT_TRUE(delegate.optionFor(model.index(0, 1)).font.bold());
    EXPECT_EQ(colourOf(2), QColor(Qt::cyan)); // a zero is left to the grid
    EXPECT_FALSE(delegate.optionFor(model.index(0, 2)).font.bold());
    EXPECT_EQ(colourOf(3), bgr(0x8C8C8C));
}

TEST_F(GridPaintTest, IndicatorHeaderNumbersTheRowsOfATableView)
{
    QStandardItemModel model(3, 1);
    QTableView view;
    view.setModel(&model);
    RowIndicatorHeader *header = InstallRowIndicator(&view);
    EXPECT_EQ(view.verticalHeader(), header);
    view.resize(300, 200);
    view.show();
    view.selectRow(1);
    // Sections count from 0 and the shown numbers from 1.
    EXPECT_EQ(IndicatorCellText(header->cellOf(2)), "3");
    EXPECT_TRUE(header->cellOf(1).selected);
    EXPECT_FALSE(header->cellOf(0).selected);
    // A provider takes the place of the header's own description of the rows, so section 0 now
    // reads as the first group instead of "1".
    header->setCellProvider([](int section) { return groupRow(1, 0, section, -1); });
    EXPECT_EQ(IndicatorCellText(header->cellOf(0)), "(1+)");
    view.grab(); // paints the header and the corner without failing
}

} // namespace
