/*
 * Turns the rows of a column layout into grid column definitions and the comma-separated field
 * list for the window's query. BuildGridColumns makes one pass over the rows: it fills a
 * definition from the row, then lets helpers add number format, picture items and summaries as the
 * options allow. The helpers read the field and kind already stored in the definition, so those
 * must be set first. Grouping fields and the bill state are settled after the pass, when the
 * layout's columns are all known.
 */
#include "grids/GridColumns.h"

#include "common/DisplayFormats.h"
#include "common/GridPaint.h"

#include <QSet>

// Codes 0 to 11 map straight onto the enumerators. The range test keeps the cast from producing an
// unnamed value: 12 and -5 both give Default.
GridColumnKind GridColumnKindOf(int code)
{
    if (code < 0 || code > int(GridColumnKind::ButtonEdit))
        return GridColumnKind::Default;
    return GridColumnKind(code);
}

SummaryKind SummaryKindOf(int code)
{
    switch (code) {
    case 1:
        return SummaryKind::Count;
    case 2:
        return SummaryKind::Max;
    case 3:
        return SummaryKind::Min;
    case 4:
        return SummaryKind::None;
    case 5:
        return SummaryKind::Sum;
    default:
        return SummaryKind::Average;
    }
}

SummaryPosition SummaryPositionOf(int code)
{
    return code == 1 ? SummaryPosition::GroupRow : SummaryPosition::Footer;
}

QVector<ImageComboItem> ImageComboItems(int itemSet)
{
    if (itemSet == 2)
        return {{0, QStringLiteral("待打印"), 0}};
    if (itemSet == 3)
        return {{2, QStringLiteral("已作废"), 2}};
    return {};
}

// Placeholders are matched as exact text and do not count digits: "#.#" gives "#,##0", while
// "#.###" gives "0". "x" gives an empty format. Text that matches nothing is taken as a format
// itself, so "0.00" comes back unchanged.
QString ColumnDisplayFormat(const QString &placeholder)
{
    if (placeholder == QLatin1String("#.##"))
        return DisplayFormatByDecimals(0);
    if (placeholder == QLatin1String("#.##########"))
        return DisplayFormatByDecimals(1);
    if (placeholder == QLatin1String("#.####"))
        return DisplayFormatByDecimals(2);
    if (placeholder == QLatin1String("#.#"))
        return QStringLiteral("#,##0");
    static const QSet<QString> plainNumbers = {
        QStringLiteral("#.###"),        QStringLiteral("%"),
        QStringLiteral("#.#####"),      QStringLiteral("‰"),
        QStringLiteral("#.######"),     QStringLiteral("#.#######"),
        QStringLiteral("#.########"),   QStringLiteral("#.#########"),
        QStringLiteral("#.###########")};
    if (plainNumbers.contains(placeholder))
        return QStringLiteral("0");
    if (placeholder == QLatin1String("x"))
        return {};
    return placeholder;
}

// The first footer entry wins. The pointer leads into groupSummaries, so it becomes invalid when
// that vector changes or the definition is moved or destroyed.
const GridSummary *GridColumnDef::groupFooterSummary() const
{
    for (const auto &s : groupSummaries)
        if (s.position == SummaryPosition::Footer)
            return &s;
    return nullptr;
}

namespace
{

// The layout values of the current row, read by name.
struct LayoutRow {
    // Held by reference, so a LayoutRow must not outlive its table.
    const MemTable &t;
    int row;
    QString text(const char *field) const { return t.text(row, QLatin1String(field)); }
    int number(const char *field) const { return t.intValue(row, QLatin1String(field)); }
    bool flag(const char *field) const { return number(field) != 0; }
};

// A column that is passed over keeps decimals at -1, an empty displayFormat and numberFormat
// false.
void setNumberFormat(GridColumnDef &c, const LayoutRow &r, const GridBuildOptions &options)
{
    if (!options.numberFormats)
        return;
    const bool numberKind = c.kind == GridColumnKind::Currency ||
                            (options.calcAsNumber && c.kind == GridColumnKind::Calc);
    if (!numberKind)
        return;
    c.decimals = r.number("d_decimalplaces");
    c.displayFormat = ColumnDisplayFormat(r.text("d_coldisplayformat"));
    c.numberFormat = true;
}

void setImageComboItems(GridColumnDef &c, const GridBuildOptions &options)
{
    if (!options.imageComboItems || c.kind != GridColumnKind::ImageCombo)
        return;
    // An item's picture is an index into the image list, so the list and the item set must be
    // chosen together. Image-combo columns with other field names get neither.
    if (c.field.compare(QLatin1String("billstate"), Qt::CaseInsensitive) == 0) {
        c.imageList = GridImageList::BillStatus;
        c.comboItems = ImageComboItems(3);
    } else if (c.field.compare(QLatin1String("printqty"), Qt::CaseInsensitive) == 0) {
        c.imageList = GridImageList::PrintStatus;
        c.comboItems = ImageComboItems(2);
    }
}

// Group summaries and the footer total of one column; answers whether it got any.
bool setSummaries(GridColumnDef &c, const LayoutRow &r, bool grouped)
{
    bool any = false;
    // The group summary and the footer total share this format, even when the column's own cells
    // get no number format.
    const QString format = ColumnDisplayFormat(r.text("d_coldisplayformat"));
    if (grouped && r.flag("d_groupfooter")) {
        c.groupSummaries.push_back({SummaryKindOf(r.number("d_groupfooterkind")),
                                    SummaryPositionOf(r.number("d_groupfooterposition")), format});
        any = true;
    }
    if (r.flag("d_footer")) {
        c.footerSummary = GridSummary{SummaryKindOf(r.number("d_totalfooterkind")),
                                      SummaryPositionOf(r.number("d_totalfooterposition")), format};
        any = true;
    }
    return any;
}

// The Count kind yields no number here: label is true, so the format holds the text to show.
void setLabels(GridColumnDef &c, bool grouped)
{
    c.footerSummary =
        GridSummary{SummaryKind::Count, SummaryPosition::Footer, QStringLiteral("合计"), true};
    if (grouped)
        c.groupSummaries.push_back(
            {SummaryKind::Count, SummaryPosition::Footer, QStringLiteral("小计"), true});
}

bool sameField(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Selection and column are tested separately because billstate may come from the key fields, which
// puts it in the query without giving it a column.
void ensureBillState(GridColumnSet &set)
{
    const QStringList fields = set.fieldList.split(',');
    const bool selected = std::any_of(fields.begin(), fields.end(), [](const QString &f) {
        return f == QLatin1String("billstate");
    });
    if (!selected)
        set.fieldList += QStringLiteral(",billstate");
    const bool bound = std::any_of(set.columns.begin(), set.columns.end(), [](const auto &c) {
        return sameField(c.field, QStringLiteral("billstate"));
    });
    if (!bound) {
        GridColumnDef hidden;
        hidden.field = QStringLiteral("billstate");
        hidden.width = 0;
        hidden.visible = false;
        set.columns.push_back(hidden);
    }
}

} // namespace

GridColumnSet BuildGridColumns(const MemTable &layout, const GridBuildOptions &options)
{
    GridColumnSet set;
    // Each field is appended with a leading comma, so keyFields must hold at least one entry:
    // "saleid,billtype" and a column billdate give "saleid,billtype,billdate".
    set.fieldList = options.keyFields;
    // With summaries off the grid counts as ungrouped here even when group fields are given, so
    // hiddenWhenUngrouped then applies too.
    const bool grouped = options.summaries && !options.groupFields.isEmpty();
    int labelRow = -1;
    for (int row = 0; row < layout.rowCount(); ++row) {
        const LayoutRow r{layout, row};
        GridColumnDef c;
        c.field = r.text("s_truecolname");
        c.byField = r.text("s_bycolname");
        set.fieldList += "," + c.field;
        if (!c.byField.isEmpty())
            set.fieldList += "," + c.byField;
        c.caption = r.text("m_colcaption");
        c.width = r.number("m_colwidth");
        c.kind = GridColumnKindOf(r.number("d_colproperties"));
        if (options.comboAsText && c.kind == GridColumnKind::ComboBox)
            c.kind = GridColumnKind::Text;
        c.readOnly = r.flag("d_readonly");
        c.colorKind = CellKindOfField(c.field);
        setNumberFormat(c, r, options);
        setImageComboItems(c, options);
        // Must come before the choice of the label column, which passes over hidden columns.
        if (!grouped && !options.hiddenWhenUngrouped.isEmpty() &&
            sameField(c.field, options.hiddenWhenUngrouped))
            c.visible = false;
        if (options.summaries) {
            const bool own = setSummaries(c, r, grouped);
            // The label column is the first shown layout column, or the row the options give.
            const bool isLabelRow = !grouped && options.ungroupedLabelRow >= 0
                                        ? row == options.ungroupedLabelRow
                                        : labelRow < 0 && c.visible;
            // A label column with summaries of its own keeps them and gets no label. labelRow is
            // recorded all the same, so the label does not move on to a later column.
            if (isLabelRow) {
                labelRow = row;
                if (!own)
                    setLabels(c, grouped);
            }
        }
        set.columns.push_back(std::move(c));
    }
    // The outer loop follows the options, which keeps the grouping order. The layout's spelling of
    // the name is stored, and a name without a column is dropped.
    for (const QString &g : options.groupFields)
        for (const auto &c : set.columns)
            if (sameField(c.field, g)) {
                set.groupFields << c.field;
                break;
            }
    // Has to follow the pass over the layout; run earlier, it would add a hidden billstate column
    // beside the layout's own.
    if (options.ensureBillState)
        ensureBillState(set);
    return set;
}
