/*
 * Gives numeric cells a colour and font by kind and value, and draws the row-number column beside
 * a table view. The delegate only adjusts the style option that Qt then paints with. One painter
 * function draws the indicator cells, both for the vertical header's sections and for the caption
 * on the corner button. Both callers read the header font size at each paint, so a changed setting
 * shows at the next repaint.
 */
#include "grids/ui/GridPaintDelegate.h"

#include <QAbstractButton>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTableView>

#include "data/DataModule.h"
#include "grids/ui/GridView.h"

GridPaintDelegate::GridPaintDelegate(KindResolver kindOf, QObject *parent)
    : QStyledItemDelegate(parent), kindOf_(std::move(kindOf))
{
}

void GridPaintDelegate::initStyleOption(QStyleOptionViewItem *option,
                                        const QModelIndex &index) const
{
    // The base call fills font and palette from the model first, so the colours set below win over
    // the model's own font and foreground roles.
    QStyledItemDelegate::initStyleOption(option, index);
    if (!kindOf_)
        return;
    const std::optional<int> kind = kindOf_(index);
    if (!kind)
        return;
    // The edit value is preferred because the display text may be formatted; the display role only
    // serves models that give no edit value.
    QVariant value = index.data(Qt::EditRole);
    if (!value.isValid())
        value = index.data(Qt::DisplayRole);
    const QString valueText = value.toString();
    if (!CellIsColoured(*kind, valueText))
        return;
    QColor color = option->palette.color(QPalette::Text);
    CellFontByValue(option->font, color, *kind, valueText);
    option->palette.setColor(QPalette::Text, color);
    // Selected cells are drawn with HighlightedText, so without this line a coloured value would
    // lose its colour when its row is selected.
    option->palette.setColor(QPalette::HighlightedText, color);
}

int CurrentGridHeaderFontSize()
{
    return TheDataModule ? TheDataModule->GridHeaderFontSize : 9;
}

bool RowIndicatorPainter(QPainter &painter, const QRect &bounds, const QBrush &background,
                         const QFont &font, const IndicatorCell &cell, int headerFontSize)
{
    const IndicatorCellLook look = IndicatorCellLookOf(cell);
    // Leaving before the painter is touched lets the caller draw its own default on an unchanged
    // background.
    if (!look.paint)
        return false;
    painter.save();
    painter.fillRect(bounds, background);
    QFont textFont = font;
    if (look.bold)
        textFont.setBold(*look.bold);
    // QFont rejects point sizes of zero or below, so such a setting keeps the size of the font
    // passed in.
    if (look.useHeaderFontSize && headerFontSize > 0)
        textFont.setPointSize(headerFontSize);
    painter.setFont(textFont);
    if (look.color)
        painter.setPen(*look.color);
    if (!look.text.isEmpty())
        painter.drawText(bounds.adjusted(1, 1, -1, -1), int(look.alignment), look.text);
    painter.restore();
    return true;
}

RowIndicatorHeader::RowIndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    setSectionsClickable(true);
    setHighlightSections(true); // repaints the numbers when the selection changes
}

IndicatorCell RowIndicatorHeader::cellOf(int section) const
{
    // The provider's answer is used whole: the record and selection flags worked out below are not
    // added to it.
    if (provider_)
        return provider_(section);
    IndicatorCell cell;
    cell.kind = IndicatorCell::Row;
    cell.rowIndex = section;
    cell.hasRecords = model() && model()->rowCount(rootIndex()) > 0;
    const QItemSelectionModel *selection = selectionModel();
    cell.selected = selection && selection->rowIntersectsSelection(section, rootIndex());
    return cell;
}

void RowIndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    const QBrush background = palette().button();
    QFont font = this->font();
    painter->save();
    // The pen is set beforehand because RowIndicatorPainter changes it only when the look names a
    // colour.
    painter->setPen(palette().color(QPalette::WindowText));
    if (!RowIndicatorPainter(*painter, rect, background, font, cellOf(logicalIndex),
                             CurrentGridHeaderFontSize()))
        QHeaderView::paintSection(painter, rect, logicalIndex);
    // The lines come last, since the background fill covers the whole section and would wipe them
    // out.
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->restore();
}

namespace
{

// Draws "序号" over the corner button of a table view.
class IndicatorCornerPainter : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *corner = static_cast<QWidget *>(watched);
        QPainter painter(corner);
        painter.setPen(corner->palette().color(QPalette::WindowText));
        IndicatorCell header;
        header.kind = IndicatorCell::Header;
        RowIndicatorPainter(painter, corner->rect(), corner->palette().button(), corner->font(),
                            header, CurrentGridHeaderFontSize());
        // Answering true keeps the button from painting itself over the caption. Other events pass
        // through, so it still reacts to clicks.
        return true;
    }
};

} // namespace

RowIndicatorHeader *InstallRowIndicator(QTableView *view)
{
    auto *header = new RowIndicatorHeader(view);
    view->setVerticalHeader(header);
    header->setMinimumWidth(header->fontMetrics().horizontalAdvance(QStringLiteral("序号")) + 12);
    // One row height for the grid's font, whatever the rows hold.
    header->setSectionResizeMode(QHeaderView::Fixed);
    // The height is worked out once, from the font the view has at this call, so the font should
    // be set beforehand.
    header->setDefaultSectionSize(UniformRowHeight(view->font(), view));
    // The corner button is a direct child of the table view. Each filter is owned by the button it
    // watches and goes with it.
    const auto buttons = view->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
    for (QAbstractButton *corner : buttons)
        corner->installEventFilter(new IndicatorCornerPainter(corner));
    return header;
}
