/*
 * Draws one page of a report document to scale and turns mouse presses and drags into selections
 * and edits of its objects. Geometry is kept in millimetres, and toWidget and toMm convert it with
 * scale_ and the width of the name column. A press picks the selection and starts a drag, moves
 * write straight into the document, and the release reports the finished change. The canvas holds
 * a pointer to the caller's document and selects by index, so the document must outlive its use
 * here, and setDocument must run before the page is drawn or clicked.
 */
#include "printing/ui/ReportCanvas.h"

#include "printing/ReportRenderer.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

// Side of the square resize handle in pixels; painting and the press test both use it, so the two
// must stay equal.
constexpr int HandlePx = 6;
// Between a band's name and the edges of the column of names.
constexpr int CaptionPaddingPx = 4;

} // namespace

ReportCanvas::ReportCanvas(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(false);
    // The designer deletes objects by key only while the canvas has the focus, so a click has to
    // give it.
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Dark);
}

// Resets the selection to the page itself without emitting selectionChanged; the caller brings its
// own views into line.
void ReportCanvas::setDocument(ReportDocument *document, int page)
{
    document_ = document;
    page_ = page;
    selection_ = {page, -1, -1};
    // Must come before sizeHint(), which adds this width to the paper's.
    captionWidth_ = captionColumnWidth();
    updateGeometry();
    resize(sizeHint());
    update();
}

void ReportCanvas::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    captionWidth_ = captionColumnWidth(); // the names take the new font's room
    updateGeometry();
    resize(sizeHint());
    update();
}

void ReportCanvas::setSelection(const DesignerSelection &selection)
{
    selection_ = selection;
    update();
}

// Looks the object up anew by index on each call and checks the ranges, so a selection left over
// from another state of the document gives null. The pointer holds only until the list of objects
// changes.
ReportObject *ReportCanvas::selectedObject() const
{
    if (!document_ || selection_.object < 0 || page_ >= int(document_->pages.size()))
        return nullptr;
    ReportPage &page = document_->pages[page_];
    if (selection_.band < 0)
        return selection_.object < int(page.objects.size()) ? &page.objects[selection_.object]
                                                            : nullptr;
    if (selection_.band >= int(page.bands.size()))
        return nullptr;
    auto &objects = page.bands[selection_.band].objects;
    return selection_.object < int(objects.size()) ? &objects[selection_.object] : nullptr;
}

// Bands lie without gaps below the top margin: with a margin of 10 and heights of 20 and 8,
// bandTop(2) is 38. Needs a document and a valid page.
double ReportCanvas::bandTop(int band) const
{
    const ReportPage &page = document_->pages[page_];
    double top = page.marginTop;
    for (int b = 0; b < band && b < int(page.bands.size()); ++b)
        top += page.bands[b].height;
    return top;
}

// An object's left and top count from its band's corner, or from the margins for an object on the
// page. The indexes are not checked, so they must be valid.
QRectF ReportCanvas::objectRect(const DesignerSelection &s) const
{
    const ReportPage &page = document_->pages[page_];
    const ReportObject &o =
        s.band < 0 ? page.objects[s.object] : page.bands[s.band].objects[s.object];
    const double top = s.band < 0 ? page.marginTop : bandTop(s.band);
    return QRectF(page.marginLeft + o.left, top + o.top, o.width, o.height);
}

// At 4 pixels per mm and a name column of 60, x = 10 mm lands on pixel 100.
QPoint ReportCanvas::toWidget(QPointF mm) const
{
    return QPoint(captionWidth_ + int(std::lround(mm.x() * scale_)),
                  int(std::lround(mm.y() * scale_)));
}

QPointF ReportCanvas::toMm(QPoint p) const
{
    return QPointF((p.x() - captionWidth_) / scale_, p.y() / scale_);
}

// With the 2.5 mm step, 6.1 becomes 5.0 and 6.3 becomes 7.5.
double ReportCanvas::snap(double mm) const
{
    return snap_ ? std::round(mm / GridStepMm) * GridStepMm : mm;
}

// Zero when no band has a name, so the paper then starts at the widget's left edge.
int ReportCanvas::captionColumnWidth() const
{
    if (!document_ || page_ >= int(document_->pages.size()))
        return 0;
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const ReportBand &band : document_->pages[page_].bands)
        widest = std::max(widest, metrics.horizontalAdvance(band.name));
    return widest > 0 ? widest + 2 * CaptionPaddingPx : 0;
}

QList<ReportCanvas::BandCaption> ReportCanvas::bandCaptions() const
{
    QList<BandCaption> captions;
    if (!document_ || page_ >= int(document_->pages.size()))
        return captions;
    const ReportPage &page = document_->pages[page_];
    const int lineHeight = fontMetrics().height();
    int firstFreeRow = 0; // under the name above
    for (int b = 0; b < int(page.bands.size()); ++b) {
        const int top = std::max(toWidget({0, bandTop(b)}).y(), firstFreeRow);
        const QRect rect(CaptionPaddingPx, top, captionWidth_ - 2 * CaptionPaddingPx, lineHeight);
        captions.push_back({b, page.bands[b].name, rect});
        firstFreeRow = rect.bottom() + 1;
    }
    return captions;
}

QSize ReportCanvas::sizeHint() const
{
    if (!document_ || page_ >= int(document_->pages.size()))
        return {400, 400};
    const ReportPage &page = document_->pages[page_];
    // The extra pixel keeps the grid line on the paper's far edge inside the widget.
    return QSize(captionWidth_ + int(page.width * scale_) + 1, int(page.height * scale_) + 1);
}

void ReportCanvas::paintEvent(QPaintEvent *)
{
    if (!document_ || page_ >= int(document_->pages.size()))
        return;
    QPainter p(this);
    const ReportPage &page = document_->pages[page_];
    const QPoint paperCorner = toWidget({0, 0});
    p.fillRect(QRect(QPoint(0, 0), QSize(captionWidth_, sizeHint().height())),
               QColor(240, 240, 240));
    p.fillRect(QRect(paperCorner, toWidget({page.width, page.height})), Qt::white);
    p.setPen(QColor(220, 220, 220));
    // Draws every fourth snap step, a line each 10 mm.
    for (double x = 0; x <= page.width; x += GridStepMm * 4)
        p.drawLine(toWidget({x, 0}), toWidget({x, page.height}));
    for (double y = 0; y <= page.height; y += GridStepMm * 4)
        p.drawLine(toWidget({0, y}), toWidget({page.width, y}));
    for (int b = 0; b < int(page.bands.size()); ++b) {
        const ReportBand &band = page.bands[b];
        const QRectF r(page.marginLeft, bandTop(b), page.printableWidth(), band.height);
        const QRect wr(toWidget(r.topLeft()), toWidget(r.bottomRight()));
        p.setPen(QPen(QColor(120, 150, 200), 1, Qt::DashLine));
        p.drawRect(wr);
        if (selection_.band == b && selection_.object < 0)
            p.fillRect(wr, QColor(120, 150, 200, 40));
    }
    p.setPen(QColor(50, 80, 140));
    for (const BandCaption &caption : bandCaptions())
        p.drawText(caption.rect, Qt::AlignRight | Qt::AlignVCenter, caption.text);
    // The objects as the renderer draws them, with their expressions as text.
    PreparedPage shown;
    shown.size = QSizeF(page.width, page.height);
    const auto add = [&](const ReportObject &o, QRectF rect) {
        DisplayItem item = DisplayItemOf(o, rect);
        item.text = o.text;
        shown.items.push_back(std::move(item));
    };
    // Page objects are added after those of the bands; hitTest searches in the reverse order.
    for (int b = 0; b < int(page.bands.size()); ++b)
        for (int i = 0; i < int(page.bands[b].objects.size()); ++i)
            add(page.bands[b].objects[i], objectRect({page_, b, i}));
    for (int i = 0; i < int(page.objects.size()); ++i)
        add(page.objects[i], objectRect({page_, -1, i}));
    p.save();
    // The items' rectangles count from the paper's corner, so the painter is moved past the name
    // column first.
    p.translate(paperCorner);
    PaintPreparedPage(p, shown, scale_);
    p.restore();
    if (selection_.object >= 0 && selectedObject()) {
        const QRectF r = objectRect(selection_);
        const QRect wr(toWidget(r.topLeft()), toWidget(r.bottomRight()));
        p.setPen(QPen(Qt::blue, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(wr);
        p.fillRect(QRect(wr.bottomRight() - QPoint(HandlePx, HandlePx), QSize(HandlePx, HandlePx)),
                   Qt::blue);
    }
}

// Tries page objects, then band objects, the last in each list first, and falls back to the band
// and then the page.
DesignerSelection ReportCanvas::hitTest(QPointF mm) const
{
    const ReportPage &page = document_->pages[page_];
    for (int i = int(page.objects.size()) - 1; i >= 0; --i)
        if (objectRect({page_, -1, i}).contains(mm))
            return {page_, -1, i};
    for (int b = int(page.bands.size()) - 1; b >= 0; --b)
        for (int i = int(page.bands[b].objects.size()) - 1; i >= 0; --i)
            if (objectRect({page_, b, i}).contains(mm))
                return {page_, b, i};
    // Compares only the height, so a click in the margin or name column beside a band selects it
    // too. On a shared edge the lower band wins.
    for (int b = 0; b < int(page.bands.size()); ++b)
        if (mm.y() >= bandTop(b) && mm.y() < bandTop(b) + page.bands[b].height)
            return {page_, b, -1};
    return {page_, -1, -1};
}

void ReportCanvas::mousePressEvent(QMouseEvent *event)
{
    if (!document_ || event->button() != Qt::LeftButton)
        return;
    const QPointF mm = toMm(event->position().toPoint());
    // The handle of the selected object wins over what lies beneath it.
    if (ReportObject *o = selectedObject()) {
        const QRectF r = objectRect(selection_);
        const QPoint corner = toWidget(r.bottomRight());
        // One pixel larger than the handle, so that the corner point itself counts.
        if (QRect(corner - QPoint(HandlePx, HandlePx), QSize(HandlePx + 1, HandlePx + 1))
                .contains(event->position().toPoint())) {
            drag_ = Drag::Resize;
            dragStartMm_ = mm;
            // Holds the object's own coordinates, relative to its band or the margins, not the
            // rectangle on the page.
            startRect_ = QRectF(o->left, o->top, o->width, o->height);
            changed_ = false;
            return;
        }
    }
    const DesignerSelection hit = hitTest(mm);
    if (!(hit == selection_)) {
        selection_ = hit;
        emit selectionChanged(selection_);
        update();
    }
    if (ReportObject *o = selectedObject()) {
        drag_ = Drag::Move;
        dragStartMm_ = mm;
        startRect_ = QRectF(o->left, o->top, o->width, o->height);
        changed_ = false;
    }
}

void ReportCanvas::mouseMoveEvent(QMouseEvent *event)
{
    ReportObject *o = selectedObject();
    if (drag_ == Drag::None || !o)
        return;
    // Measured from the press, not from the last move, so snapping errors don't add up: an object
    // at 5 stays there after 1 mm and jumps to 7.5 after 1.5 mm.
    const QPointF delta = toMm(event->position().toPoint()) - dragStartMm_;
    double left = o->left, top = o->top, width = o->width, height = o->height;
    if (drag_ == Drag::Move) {
        left = qMax(0.0, snap(startRect_.left() + delta.x()));
        top = qMax(0.0, snap(startRect_.top() + delta.y()));
    } else {
        // Resizing stops at one grid step, so an object can't be shrunk to nothing by dragging.
        width = qMax(GridStepMm, snap(startRect_.width() + delta.x()));
        height = qMax(GridStepMm, snap(startRect_.height() + delta.y()));
    }
    // Movement too small to change anything emits no signal, so a plain click costs no undo step.
    if (left == o->left && top == o->top && width == o->width && height == o->height)
        return;
    if (!changed_) {
        changed_ = true;
        emit aboutToChange();
        o = selectedObject(); // the designer may have copied the document for its undo
    }
    o->left = left;
    o->top = top;
    o->width = width;
    o->height = height;
    update();
}

void ReportCanvas::mouseReleaseEvent(QMouseEvent *)
{
    // The drag state is cleared before the signal, so its handlers find the canvas idle.
    const bool changed = changed_;
    drag_ = Drag::None;
    changed_ = false;
    if (changed)
        emit objectChanged();
}
