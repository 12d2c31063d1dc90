/*
 * Paints small icons from vector shapes, serves them as fixed indexed lists, and applies grid
 * styles to table views. Each list function builds its list once, in a function-local static: a
 * table of glyph and colour pairs goes through makeList, which has each pair painted on a 16-unit
 * square scaled to the list's pixel size. The position in the table is the index that callers use,
 * so an entry may be redrawn but not moved. The style functions share nothing with the pictures;
 * they write fonts and palette colours into the view.
 */
#include "data/ui/SharedComponents.h"

#include "data/DataModule.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>

#include <vector>

namespace
{

// A new value needs its own case in drawGlyph; without one its picture stays fully transparent.
enum class Glyph {
    Plus,
    Pencil,
    Cross,
    Check,
    Exit,
    Printer,
    Magnifier,
    Save,
    Export,
    Import,
    Refresh,
    Page,
    Folder,
    First,
    Prev,
    Next,
    Last,
    ZoomIn,
    ZoomOut,
    Log,
    Dot,
    Warning,
    Copy,
    Settings,
    OneToOne
};

struct Picture {
    Glyph glyph;
    QRgb colour;
};

// Written as 0xRRGGBB with no alpha bits. drawPicture converts them with QColor::fromRgb, which
// ignores alpha and gives an opaque colour; fromRgba would make them invisible.
constexpr QRgb Green = 0x2E7D32;
constexpr QRgb Blue = 0x1565C0;
constexpr QRgb Red = 0xC62828;
constexpr QRgb Grey = 0x78909C;
constexpr QRgb Orange = 0xEF6C00;
constexpr QRgb Yellow = 0xF9A825;
constexpr QRgb Purple = 0x6A1B9A;
constexpr QRgb Teal = 0x00838F;

void drawTriangle(QPainter &p, QPointF a, QPointF b, QPointF c)
{
    const QPointF points[] = {a, b, c};
    p.drawPolygon(points, 3);
}

// Uses the caller's pen but clears the brush so that the lens stays hollow, and leaves it cleared.
// On the diagonal the ring of radius 4 ends near 9.33, so the handle starting at 9.5 touches it.
void drawMagnifier(QPainter &p)
{
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.5, 6.5), 4, 4);
    p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
}

// The sheet is filled white with its upper right corner cut off, and two strokes then draw the
// fold. The ruled lines are the only difference between Log and Page.
void drawPage(QPainter &p, bool lines)
{
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(12.5, 4.5);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawPolyline(QPolygonF({{9.5, 1.5}, {9.5, 4.5}, {12.5, 4.5}}));
    if (lines)
        for (double y : {7.0, 9.5, 12.0})
            p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
}

// Draws one glyph in a 16 by 16 unit square.
void drawGlyph(QPainter &p, Glyph glyph, const QColor &colour)
{
    // This pen and brush are the starting state of every case. A case may change them without
    // restoring them, because drawPicture uses a new painter for each glyph.
    QPen pen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(colour);
    switch (glyph) {
    case Glyph::Plus:
        p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
        p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        break;
    case Glyph::Cross:
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case Glyph::Check:
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}));
        break;
    case Glyph::Pencil:
        // Flat caps stop the thick shaft exactly at its end points; the normal pen returns for the
        // tip.
        p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(4.5, 11.5), QPointF(12.5, 3.5));
        p.setPen(pen);
        drawTriangle(p, {2, 14}, {3, 11}, {5, 13});
        break;
    case Glyph::Exit:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(2.5, 2.5, 6, 11));
        p.drawLine(QPointF(7, 8), QPointF(14, 8));
        p.drawPolyline(QPolygonF({{11.5, 5.5}, {14, 8}, {11.5, 10.5}}));
        break;
    case Glyph::Printer:
        // The body is drawn before the white sheets so that the lower sheet, from 9.5 to 14.5,
        // covers the body's bottom edge at 11.5.
        p.setBrush(colour.lighter(170));
        p.drawRect(QRectF(1.5, 6, 13, 5.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 4.5));
        p.drawRect(QRectF(4.5, 9.5, 7, 5));
        break;
    case Glyph::Magnifier:
        drawMagnifier(p);
        break;
    case Glyph::ZoomIn:
    case Glyph::ZoomOut:
        drawMagnifier(p);
        p.setPen(QPen(colour, 1.2));
        p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
        // The bar already drawn is the minus sign; a second stroke through the lens centre at 6.5,
        // 6.5 turns it into a plus.
        if (glyph == Glyph::ZoomIn)
            p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
        break;
    case Glyph::Save:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(2, 2, 12, 12));
        p.setBrush(colour);
        p.drawRect(QRectF(5, 2, 6, 4));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 9, 8, 5));
        break;
    case Glyph::Export:
    case Glyph::Import:
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{7, 3}, {2.5, 3}, {2.5, 13.5}, {13, 13.5}, {13, 9}}));
        p.drawLine(QPointF(7, 9), QPointF(13.5, 2.5));
        // The open box and the diagonal are shared. Only the arrow head differs: at the outer end
        // for Export, at the inner end for Import.
        if (glyph == Glyph::Export)
            p.drawPolyline(QPolygonF({{9, 2.5}, {13.5, 2.5}, {13.5, 7}}));
        else
            p.drawPolyline(QPolygonF({{7, 4.5}, {7, 9}, {11.5, 9}}));
        break;
    case Glyph::Refresh:
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at 30 degrees and spans 280, which leaves 80 degrees open; the arrow head sits
        // near the starting end.
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 280 * 16);
        p.setBrush(colour);
        drawTriangle(p, {10, 1.5}, {14.5, 3.5}, {11, 6.5});
        break;
    case Glyph::Page:
        drawPage(p, false);
        break;
    case Glyph::Log:
        drawPage(p, true);
        break;
    case Glyph::Folder: {
        // The darker back panel is painted first, then the front flap in the plain colour over it.
        // The flap leans out to 15, past the panel's edge at 13.5, which makes the folder look
        // open.
        p.setPen(QPen(colour.darker(140), 1));
        p.setBrush(colour.darker(115));
        p.drawPolygon(
            QPolygonF({{1.5, 3.5}, {5.5, 3.5}, {7, 5}, {13.5, 5}, {13.5, 13.5}, {1.5, 13.5}}));
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({{3.5, 7.5}, {15, 7.5}, {13.5, 13.5}, {1.5, 13.5}}));
        break;
    }
    case Glyph::First:
    case Glyph::Last: {
        // The two glyphs mirror each other about x = 8: the bar at 3.5 becomes 12.5, and the
        // triangle's point at 5.5 becomes 10.5.
        const bool first = glyph == Glyph::First;
        p.drawLine(QPointF(first ? 3.5 : 12.5, 3.5), QPointF(first ? 3.5 : 12.5, 12.5));
        if (first)
            drawTriangle(p, {12, 3.5}, {5.5, 8}, {12, 12.5});
        else
            drawTriangle(p, {4, 3.5}, {10.5, 8}, {4, 12.5});
        break;
    }
    case Glyph::Prev:
        drawTriangle(p, {11, 3.5}, {4.5, 8}, {11, 12.5});
        break;
    case Glyph::Next:
        drawTriangle(p, {5, 3.5}, {11.5, 8}, {5, 12.5});
        break;
    case Glyph::Dot:
        p.drawEllipse(QPointF(8, 8), 5, 5);
        break;
    case Glyph::Warning:
        drawTriangle(p, {8, 2}, {14.5, 14}, {1.5, 14});
        // White strokes over the filled triangle make the exclamation mark. The round cap turns
        // the single point into a round dot as wide as the pen.
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 6.5), QPointF(8, 10));
        p.drawPoint(QPointF(8, 12.3));
        break;
    case Glyph::Copy:
        // Both sheets are filled, so the second one hides the part of the first that lies behind
        // it.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 2.5, 8, 9));
        p.drawRect(QRectF(5.5, 5.5, 8, 9));
        break;
    case Glyph::Settings:
        // Each line runs through the centre and gives two spokes, so the four angles 0, 45, 90 and
        // 135 make eight. Restoring the painter each time keeps the rotations from adding up.
        for (int a = 0; a < 180; a += 45) {
            p.save();
            p.translate(8, 8);
            p.rotate(a);
            p.drawLine(QPointF(-6.5, 0), QPointF(6.5, 0));
            p.restore();
        }
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
        break;
    case Glyph::OneToOne:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setBrush(colour);
        p.drawRect(QRectF(5, 5.5, 6, 5));
        break;
    }
}

// The painter's scale maps the 16-unit square onto the picture: at size 24 one unit is 1.5 pixels.
// Shapes are therefore drawn at the final resolution instead of being enlarged from 16 pixels.
QPixmap drawPicture(const Picture &picture, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it must be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    drawGlyph(p, picture.glyph, QColor::fromRgb(picture.colour));
    // Painting is finished before the image is converted, so no painter is still active on it.
    p.end();
    return QPixmap::fromImage(image);
}

// Paints in table order, so a picture's index in the list equals its position in the table.
SharedImageList makeList(const QString &name, int size, const std::vector<Picture> &pictures)
{
    QVector<QPixmap> images;
    for (const Picture &picture : pictures)
        images << drawPicture(picture, size);
    return SharedImageList(name, QSize(size, size), images);
}

// Fills a list up to its count with plainly coloured dots for the pictures no window names.
std::vector<Picture> padded(std::vector<Picture> pictures, size_t count)
{
    const QRgb colours[] = {Teal, Purple, Blue, Orange, Green, Grey, Red, Yellow};
    // The colour follows the list index, not the number of dots added: padding that starts at
    // index 3 begins with Orange, then Green. A list that already has the wanted count comes back
    // unchanged.
    for (size_t i = pictures.size(); i < count; ++i)
        pictures.push_back({Glyph::Dot, colours[i % 8]});
    return pictures;
}

} // namespace

SharedImageList::SharedImageList(QString name, QSize imageSize, QVector<QPixmap> images)
    : name_(std::move(name)), size_(imageSize), images_(std::move(images))
{
}

QPixmap SharedImageList::pixmap(int index) const
{
    // QVector's operator[] does not check its index in release builds, so the range test has to
    // come first.
    return index >= 0 && index < images_.size() ? images_[index] : QPixmap();
}

QIcon SharedImageList::icon(int index) const
{
    const QPixmap picture = pixmap(index);
    return picture.isNull() ? QIcon() : QIcon(picture);
}

const SharedImageList &ButtonImages()
{
    // Built on the first call. QPixmap needs a running QGuiApplication, so none of these list
    // functions may be called before one exists. The 25 named pictures take indexes 0 to 24, and
    // padded fills 25 to 33, starting with Purple because 25 % 8 is 1.
    static const SharedImageList list = makeList(
        "ButtonImages", 24,
        padded({{Glyph::Plus, Green},     {Glyph::Pencil, Blue},   {Glyph::Cross, Red},
                {Glyph::Refresh, Blue},   {Glyph::Exit, Red},      {Glyph::Printer, Grey},
                {Glyph::Magnifier, Blue}, {Glyph::Check, Green},   {Glyph::Cross, Grey},
                {Glyph::Save, Blue},      {Glyph::Export, Green},  {Glyph::Import, Teal},
                {Glyph::Copy, Blue},      {Glyph::Settings, Grey}, {Glyph::Page, Grey},
                {Glyph::Folder, Yellow},  {Glyph::Log, Blue},      {Glyph::First, Blue},
                {Glyph::Prev, Blue},      {Glyph::Next, Blue},     {Glyph::Last, Blue},
                {Glyph::ZoomIn, Blue},    {Glyph::ZoomOut, Blue},  {Glyph::Warning, Orange},
                {Glyph::OneToOne, Grey}},
               34));
    return list;
}

const SharedImageList &cxImgs_Tree()
{
    static const SharedImageList list =
        makeList("cxImgs_Tree", 16, {{Glyph::Page, Grey}, {Glyph::Folder, Yellow}});
    return list;
}

const SharedImageList &cxImgs_Toolbar()
{
    // Not padded, so the count is exactly the number of entries. Indexes 2 and 11 hold the same
    // red cross for two different uses, and either can be changed alone.
    static const SharedImageList list = makeList("cxImgs_Toolbar", 16,
                                                 {{Glyph::Plus, Green},
                                                  {Glyph::Pencil, Blue},
                                                  {Glyph::Cross, Red},
                                                  {Glyph::Exit, Red},
                                                  {Glyph::First, Blue},
                                                  {Glyph::Prev, Blue},
                                                  {Glyph::Next, Blue},
                                                  {Glyph::Last, Blue},
                                                  {Glyph::Export, Green},
                                                  {Glyph::Check, Green},
                                                  {Glyph::Warning, Orange},
                                                  {Glyph::Cross, Red},
                                                  {Glyph::ZoomIn, Blue},
                                                  {Glyph::ZoomOut, Blue},
                                                  {Glyph::Log, Blue},
                                                  {Glyph::Refresh, Blue},
                                                  {Glyph::Save, Blue},
                                                  {Glyph::Printer, Grey},
                                                  {Glyph::OneToOne, Grey}});
    return list;
}

const SharedImageList &cxImgs_BillStatus()
{
    // Index 2, the red cross, is the picture that ImageComboItems(3) refers to; indexes 3 to 12
    // are dots.
    static const SharedImageList list =
        makeList("cxImgs_BillStatus", 24,
                 padded({{Glyph::Dot, Orange}, {Glyph::Check, Green}, {Glyph::Cross, Red}}, 13));
    return list;
}

const SharedImageList &cxImgs_PrintStatus()
{
    // One glyph in four colours. ImageComboItems(2) refers to index 0, the grey one.
    static const SharedImageList list = makeList("cxImgs_PrintStatus", 24,
                                                 {{Glyph::Printer, Grey},
                                                  {Glyph::Printer, Green},
                                                  {Glyph::Printer, Blue},
                                                  {Glyph::Printer, Orange}});
    return list;
}

// A null view is ignored. The fonts are set unconditionally, while the colours start from the
// view's own palette and replace only the roles whose style colour is valid, so an unset colour
// keeps what the view had.
void SetGridViewStyles(QTableView *view, const GridViewStyles &styles)
{
    if (!view)
        return;
    view->setFont(styles.content.font);
    view->horizontalHeader()->setFont(styles.header.font);
    QPalette palette = view->palette();
    auto setColour = [&palette](QPalette::ColorRole role, const QColor &colour) {
        if (colour.isValid())
            palette.setColor(role, colour);
    };
    setColour(QPalette::Base, styles.content.background);
    setColour(QPalette::Text, styles.content.textColor);
    setColour(QPalette::AlternateBase, styles.contentOdd.background);
    setColour(QPalette::Highlight, styles.selection.background);
    setColour(QPalette::HighlightedText, styles.selection.textColor);
    setColour(QPalette::Window, styles.background.background);
    view->setPalette(palette);
    // With no odd-row colour the striping is switched off, since the view would otherwise show
    // whatever AlternateBase its palette already held.
    view->setAlternatingRowColors(styles.contentOdd.background.isValid());
}

// The styles are fetched before the view is looked at, so a null view still yields the full set of
// styles.
GridViewStyles BindSharedGridStylesToView(QTableView *view)
{
    const GridViewStyles styles = TheDataModule->BindSharedGridStyles();
    SetGridViewStyles(view, styles);
    return styles;
}
