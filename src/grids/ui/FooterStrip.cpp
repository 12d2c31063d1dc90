/*
 * Paints a row of totals whose cells follow the header of the grid above. Column resizes and
 * horizontal scrolling trigger a repaint, which reads positions, sizes and texts anew, so the
 * strip keeps no copy of them. A subclass supplies the texts and calls refresh() when they change,
 * which first widens the columns that are too narrow.
 */
#include "grids/ui/FooterStrip.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

namespace
{

// Blank space beside a footer text, split between its two sides.
constexpr int CellPadding = 6;

} // namespace

FooterStrip::FooterStrip(QAbstractItemView *view, QHeaderView *header, int firstColumn,
                         QWidget *parent)
    : QWidget(parent), view_(view), header_(header), firstColumn_(firstColumn)
{
    connect(header, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
    // Scrolling moves the cells without resizing a section, so it needs a repaint of its own.
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            qOverload<>(&QWidget::update));
}

QFont FooterStrip::footerFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

QSize FooterStrip::sizeHint() const
{
    return {100, fontMetrics().height() + 8};
}

void FooterStrip::refresh()
{
    const QFontMetrics metrics(footerFont());
    for (int c = firstColumn_; c < header_->count(); ++c) {
        if (header_->isSectionHidden(c))
            continue;
        // Measured in the bold font the cells are painted with: a text 94 pixels wide needs 100,
        // so a section of 80 grows to 100 and one of 120 stays.
        const int needed = metrics.horizontalAdvance(cellText(c)) + CellPadding;
        if (needed > header_->sectionSize(c))
            header_->resizeSection(c, needed);
    }
    update();
}

void FooterStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), FooterColor);
    painter.setFont(footerFont());
    // The viewport's left edge in the strip: the cells stand where the header's sections do.
    const int offset =
        view_->viewport()->mapToGlobal(QPoint(0, 0)).x() - mapToGlobal(QPoint(0, 0)).x();
    // With an offset of 20 and a pinned width of 60, painting starts at x = 80.
    const int visibleLeft = offset + pinnedWidth();
    painter.setClipRect(QRect(visibleLeft, 0, width() - visibleLeft, height()));
    for (int c = firstColumn_; c < header_->count(); ++c) {
        if (header_->isSectionHidden(c))
            continue;
        const QRect cell(offset + header_->sectionViewportPosition(c), 0, header_->sectionSize(c),
                         height());
        painter.drawText(cell.adjusted(CellPadding / 2, 0, -CellPadding / 2, 0),
                         (isLabel(c) ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                         cellText(c));
    }
}
