#pragma once
// Grid columns made from a column layout: the cell editor kinds, the summary codes, the display
// formats of the layout's placeholders, the fixed image-combo items, and the builder that turns
// the rows of a layout into column definitions and the field list of the window's query.

#include <QString>
#include <QStringList>
#include <QVector>

#include "common/MemTable.h"

#include <optional>

// The editor of a column's cells (layout column d_colproperties).
enum class GridColumnKind {
    Default = -1, // the grid's default editor for the field's type
    Text = 0,
    Picture = 1,
    CheckBox = 2,
    ImageCombo = 3,
    Currency = 4,
    Popup = 5,
    Date = 6,
    Calc = 7,
    ComboBox = 8,
    ProgressBar = 9,
    Blob = 10,
    ButtonEdit = 11,
};
GridColumnKind GridColumnKindOf(int code);

enum class SummaryKind { Count, Max, Min, None, Sum, Average };
// 1 count, 2 maximum, 3 minimum, 4 none, 5 sum, any other code average.
SummaryKind SummaryKindOf(int code);

// Where a group summary stands: in the group row's text or in the group's footer row.
enum class SummaryPosition { GroupRow, Footer };
// 1 in the group row, any other code in the footer.
SummaryPosition SummaryPositionOf(int code);

struct GridSummary {
    SummaryKind kind = SummaryKind::Sum;
    SummaryPosition position = SummaryPosition::Footer;
    QString format;     // display format of the value
    bool label = false; // a fixed text ("合计", "小计") in place of a value; the text is format
};

// Which image list the pictures of an image-combo column come from.
enum class GridImageList { None, BillStatus, PrintStatus };

struct ImageComboItem {
    int value = 0;
    QString text;
    int picture = -1;
};
// Item set 2 (print state) and 3 (voided bill); any other set has no items.
QVector<ImageComboItem> ImageComboItems(int itemSet);

// The display format of a layout placeholder (d_coldisplayformat), made from the number
// display settings at each call.
QString ColumnDisplayFormat(const QString &placeholder);

struct GridColumnDef {
    QString field;   // s_truecolname
    QString byField; // s_bycolname, selected with the column
    QString caption;
    int width = 80;
    GridColumnKind kind = GridColumnKind::Default;
    bool readOnly = false;
    bool visible = true;
    int decimals = -1;         // decimal places of a number editor; -1 when not set
    QString displayFormat;     // number format of the cells; empty for the default display
    bool numberFormat = false; // displayFormat applies to the cells
    QVector<ImageComboItem> comboItems;
    GridImageList imageList = GridImageList::None;
    QVector<GridSummary> groupSummaries;
    std::optional<GridSummary> footerSummary;
    std::optional<int> colorKind; // value kind of the cell colouring (CellKindOfField)
    int checkedValue = -1;        // stored for a ticked check box (Yes/No columns: -1)

    // The group summary shown in the group's footer row, or null when there is none.
    const GridSummary *groupFooterSummary() const;
};

// What a window's builder does beyond the common steps.
struct GridBuildOptions {
    QString keyFields;            // the first entries of the field list, "saleid,billtype"
    bool numberFormats = true;    // false: no number formats at all (the staff list)
    bool calcAsNumber = false;    // kind 7 is formatted like kind 4 (the bill query)
    bool comboAsText = false;     // kind 8 becomes a text column (the bill query)
    bool imageComboItems = false; // billstate and printqty get their items
    bool ensureBillState = false; // billstate is always selected, hidden when not in the layout
    bool summaries = false;       // footer totals, group summaries and the labels
    QStringList groupFields;      // grouping columns, outermost first; empty when not grouped
    QString hiddenWhenUngrouped;  // a column hidden while the grid is not grouped ("by_date")
    // The layout row (from 0) whose column carries "合计" while the grid is not grouped; -1:
    // the first shown column, as in every grouped grid.
    int ungroupedLabelRow = -1;
};

struct GridColumnSet {
    QVector<GridColumnDef> columns;
    QString fieldList;       // key fields, then every column's field and by-field
    QStringList groupFields; // the grouping columns that the layout has
};

// Builds the columns from the rows of a layout (as LoadGridColumnConfig answers them).
GridColumnSet BuildGridColumns(const MemTable &layout, const GridBuildOptions &options);
