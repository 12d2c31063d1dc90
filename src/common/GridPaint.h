#pragma once
// The look of grid cells that every list grid shares: the colour of numeric cells by the kind
// of their column and the sign of their value, and the texts and fonts of the indicator column
// "序号". Only the decisions live here; the painting is in common/ui/GridPaintDelegate.h.

#include <QColor>
#include <QFont>
#include <QString>
#include <QVariant>

#include <optional>

// Value kinds of numeric columns.
enum CellValueKind {
    CellKindQuantity = 0,
    CellKindPrice = 1,
    CellKindAmount = 2,
    CellKindGainLoss = 3,
    CellKindCostPrice = 4,
    CellKindEmphasis = 5,
    CellKindBillState = 6,
    CellKindBalance = 7,
    CellKindReversed = 8,
};

// The colour of a cell of the given kind and value text, or nothing when the grid's own colour
// stays (kinds outside 0 to 8, bill states outside 0 to 2). A value text that is empty or no
// number counts as 0.
std::optional<QColor> CellColorByValue(int kind, const QString &valueText);

// Sets the cell font bold alone and, where the kind gives one, its colour; never fails.
void CellFontByValue(QFont &font, QColor &color, int kind, const QString &valueText);

// The kind that the list grids pass for a field: quantities, cost price, prices, amounts and the
// bill state; nothing for the other fields, which keep the grid's look.
std::optional<int> CellKindOfField(const QString &fieldName);

// The list grids that grey their zeros show a zero in grey in the columns of numbers: a field
// whose name holds qty, price, amt, rate, marea, stock or fuserdef, or is profit or barcodecnt,
// but not printqty.
bool ShowsZeroInGrey(const QString &field, const QVariant &value);

// True when a cell of that kind and value text is coloured: the bill state always, every other
// kind unless its value text is "0".
bool CellIsColoured(int kind, const QString &valueText);

// One cell of the indicator column, as the grid describes it.
struct IndicatorCell {
    enum Kind { Header, Row, Footer, Other };
    Kind kind = Row;
    // Rows: the number of grouping levels of the view (0 when ungrouped).
    int levelCount = 0;
    bool isGroupRow = false;
    // Group rows: their level (0 for the outermost), their group's place in the flat list of
    // groups (parents before children, from 0) and that of the parent group (-1 for none).
    int groupLevel = 0;
    int dataGroupIndex = 0;
    int parentDataGroupIndex = -1;
    // Every row: its place among the rows shown and that of its parent group row (-1 for none).
    int rowIndex = 0;
    int parentRowIndex = -1;
    bool selected = false;
    // The view holds at least one record.
    bool hasRecords = true;
};

// The text of an indicator cell: "序号" for the header, row numbers that start again at 1 under
// each group, "[+]" or "(n+)" for group rows, empty for the footer.
QString IndicatorCellText(const IndicatorCell &cell);

// How an indicator cell is drawn.
struct IndicatorCellLook {
    QString text;
    std::optional<QColor> color; // nothing: keep the font's colour
    std::optional<bool> bold;    // nothing: keep the font's weight
    bool useHeaderFontSize = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool paint = true; // false: leave the cell to the grid
};
IndicatorCellLook IndicatorCellLookOf(const IndicatorCell &cell);

// The grey of a zero in a number column, wherever a grid greys its zeros.
inline const QColor ZeroValueColor(128, 128, 128);

// Fixed colours of the painting (0x00BBGGRR values).
constexpr uint32_t BillStateNormalColor = 0x168CFA;
constexpr uint32_t BillStateAuditedColor = 0x1AC452;
constexpr uint32_t BillStateVoidColor = 0x8C8C8C;
constexpr uint32_t PositiveBalanceColor = 0x53A600;
constexpr uint32_t SelectedRowNumberColor = 0xFF9018;
