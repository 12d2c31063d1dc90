/*
 * Decides how grid cells look from plain values and leaves the drawing to others. CellColorByValue
 * parses a cell's text once and maps kind and sign to a colour, and CellFontByValue adds the font
 * on top. For the indicator column, IndicatorCellText writes the text and IndicatorCellLookOf then
 * picks the look from the brackets in it, so the two must change together. Nothing is kept between
 * calls except fixed name lists, but the theme entries are black until SetStartupValues has run.
 */
#include "common/GridPaint.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPalette>

#include "common/Globals.h"

namespace
{

// Both readings of one text: the sign rules use number, the bill state uses integer.
struct CellNumber {
    double number = 0;
    int integer = 0;
};

// The value as a number (decimal point ".") and as an integer; text that is no number gives 0
// for both, a number that is no integer ("1.5") gives the integer 0.
CellNumber cellNumberOf(const QString &valueText)
{
    const QString text = valueText.trimmed();
    if (text.isEmpty())
        return {};
    bool isNumber = false;
    // The C locale keeps the result independent of the user's regional settings. It also accepts
    // group separators, which toInt below does not: "1,234" gives the number 1234 but the integer
    // 0.
    const double number = QLocale::c().toDouble(text, &isNumber);
    if (!isNumber)
        return {};
    bool isInteger = false;
    const int integer = text.toInt(&isInteger);
    return {number, isInteger ? integer : 0};
}

// Entries for a positive, a zero and a negative number.
QColor bySign(double number, const QColor &positive, const QColor &zero, const QColor &negative)
{
    if (number > 0)
        return positive;
    if (number < 0)
        return negative;
    // NaN fails both comparisons and so lands here with zero.
    return zero;
}

QColor windowTextColor()
{
    // Read from the palette at each call, so a changed application palette takes effect at the
    // next request.
    return QGuiApplication::palette().color(QPalette::WindowText);
}

} // namespace

std::optional<QColor> CellColorByValue(int kind, const QString &valueText)
{
    const CellNumber value = cellNumberOf(valueText);
    const double n = value.number;
    switch (kind) {
    case CellKindQuantity:
        // For "-3.5" the number is negative, so entry 1 is taken: 0x7F1DC4, which is red 196,
        // green 29, blue 127.
        return bySign(n, ThemeColor(2), ThemeColor(2), ThemeColor(1));
    case CellKindPrice:
        return ThemeColor(3);
    case CellKindAmount:
        return bySign(n, ThemeColor(5), ThemeColor(5), ThemeColor(4));
    case CellKindGainLoss:
        return bySign(n, ThemeColor(12), ThemeColor(12), ThemeColor(11));
    case CellKindCostPrice:
        return ThemeColor(7);
    case CellKindEmphasis:
        return ThemeColor(6);
    case CellKindBillState:
        // Empty text and text such as "2.0" read as integer 0 here and get the colour of state 0;
        // "3" or "-1" gets none.
        switch (value.integer) {
        case 0:
            return ColorFromBgr(BillStateNormalColor);
        case 1:
            return ColorFromBgr(BillStateAuditedColor);
        case 2:
            return ColorFromBgr(BillStateVoidColor);
        default:
            return std::nullopt;
        }
    case CellKindBalance:
        return bySign(n, ColorFromBgr(PositiveBalanceColor), ThemeColor(5), ThemeColor(4));
    case CellKindReversed:
        // The sign is turned round against CellKindGainLoss: a positive number takes entry 4,
        // which holds the same value as entry 11, the one for losses.
        return bySign(n, ThemeColor(4), ThemeColor(5), ThemeColor(12));
    default:
        return std::nullopt;
    }
}

void CellFontByValue(QFont &font, QColor &color, int kind, const QString &valueText)
{
    // Without a colour for the kind, color keeps what the caller passed in, so it must already
    // hold the grid's own colour. The font settings below apply either way.
    if (const auto chosen = CellColorByValue(kind, valueText))
        color = *chosen;
    font.setBold(true);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
}

std::optional<int> CellKindOfField(const QString &fieldName)
{
    const QString field = fieldName.toLower();
    static const QStringList quantities = {"qty", "curstock", "fixqty", "totalqty", "by_totalqty"};
    static const QStringList amounts = {"amt", "by_wjamt", "totalamt", "by_totalamt"};
    if (quantities.contains(field))
        return CellKindQuantity;
    // Has to come before the search for "price", which "costprice" also contains.
    if (field == QLatin1String("costprice"))
        return CellKindCostPrice;
    if (field.contains(QLatin1String("price")))
        return CellKindPrice;
    if (amounts.contains(field))
        return CellKindAmount;
    if (field == QLatin1String("billstate"))
        return CellKindBillState;
    return std::nullopt;
}

bool ShowsZeroInGrey(const QString &field, const QVariant &value)
{
    // The test is on the text, so only a bare "0" counts and "0.00" does not. The field printqty
    // is ruled out here because it would match "qty" below.
    if (value.isNull() || value.toString() != QLatin1String("0") ||
        field == QLatin1String("printqty"))
        return false;
    static const char *const parts[] = {"qty",   "price", "amt",     "rate",
                                        "marea", "stock", "fuserdef"};
    for (const char *part : parts)
        if (field.contains(QLatin1String(part)))
            return true;
    return field == QLatin1String("profit") || field == QLatin1String("barcodecnt");
}

bool CellIsColoured(int kind, const QString &valueText)
{
    // State 0 is a real bill state with a colour of its own, so its "0" is not treated as an empty
    // amount. For other kinds "0.00" and empty text still count as coloured.
    return kind == CellKindBillState || valueText != QLatin1String("0");
}

QString IndicatorCellText(const IndicatorCell &cell)
{
    switch (cell.kind) {
    case IndicatorCell::Header:
        return QStringLiteral("序号");
    case IndicatorCell::Footer:
    case IndicatorCell::Other:
        return QString();
    case IndicatorCell::Row:
        break;
    }
    if (cell.isGroupRow) {
        if (cell.levelCount == 2) {
            if (cell.groupLevel == 0)
                return QStringLiteral("[+]");
            // Parents come before their children in the flat list, so the difference numbers the
            // inner groups from 1: with the parent at 3, the groups at 4 and 5 show "(1+)" and
            // "(2+)".
            return QStringLiteral("(%1+)").arg(cell.dataGroupIndex - cell.parentDataGroupIndex);
        }
        return QStringLiteral("(%1+)").arg(cell.dataGroupIndex + 1);
    }
    if (cell.levelCount == 0 || cell.parentRowIndex < 0)
        return QString::number(cell.rowIndex + 1);
    // The parent's group row sits just above its records: with it at row 4, rows 5 and 6 show 1
    // and 2.
    return QString::number(cell.rowIndex - cell.parentRowIndex);
}

IndicatorCellLook IndicatorCellLookOf(const IndicatorCell &cell)
{
    IndicatorCellLook look;
    if (cell.kind == IndicatorCell::Other) {
        look.paint = false;
        return look;
    }
    look.text = IndicatorCellText(cell);
    // Of the texts made above, only those of group rows hold brackets, so this test and the next
    // pick out the group rows without asking for their level again.
    if (look.text.contains('[')) {
        look.color = ColorFromBgr(0xFF00FF);
        look.bold = true;
        look.useHeaderFontSize = true;
        look.alignment = Qt::AlignRight | Qt::AlignVCenter;
    } else if (look.text.contains('(')) {
        look.color = ColorFromBgr(0xFF0000);
        look.bold = true;
        look.useHeaderFontSize = true;
        look.alignment = Qt::AlignCenter;
    } else if (cell.kind == IndicatorCell::Header) {
        look.color = windowTextColor();
        look.bold = false;
    } else if (cell.kind == IndicatorCell::Row) {
        // A selected row in a view without records is drawn as an ordinary one. A footer matches
        // no branch, so its colour and weight stay unset.
        const bool highlighted = cell.hasRecords && cell.selected;
        look.color = highlighted ? ColorFromBgr(SelectedRowNumberColor) : windowTextColor();
        look.bold = highlighted;
    }
    return look;
}
