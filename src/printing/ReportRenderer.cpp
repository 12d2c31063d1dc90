/*
 * Lays the bands of a style out over a bill's data as pages of positioned items, and paints such
 * pages. prepare runs the start expressions, then one PageLayout per page template; all of them
 * append to one list, so page numbers run on. The pages go to the sink only after the last
 * template, since the total page count is not known earlier. Layout works in millimetres with a
 * position moving down the page; PaintPreparedPage converts to device pixels.
 */
#include "printing/ReportRenderer.h"

#include "common/AppException.h"
#include "common/MemTable.h"
#include "printing/ReportExpression.h"

#include <QFontMetricsF>
#include <QPainter>

namespace
{

// Used twice: added on both sides of an autoWidth rectangle and taken off again when the text is
// drawn. The two must agree, or measured text would no longer fit its own box.
constexpr double TextPaddingMm = 0.5;

// Lays out one page template of the style over one run's data.
class PageLayout
{
  public:
    // itemsHint: the most items a page had so far, kept by the renderer from run to run.
    PageLayout(ReportDocument &document, const ReportPage &page, const ReportData &data,
               std::vector<PreparedPage> &out, size_t &itemsHint)
        : document_(document), page_(page), data_(data), out_(out), firstPage_(out.size()),
          itemsHint_(itemsHint)
    {
        context_.header = data.header;
        context_.lines = data.lines;
        // The function holds this object's address, so a PageLayout must not be copied or moved
        // while its context is in use.
        context_.aggregateTable = [this](const QString &band) { return aggregateTable(band); };
        // Summed before any page starts, because bottomLimit needs it from the first band on.
        for (const ReportBand &band : page.bands)
            if (band.visible && band.type == BandType::PageFooter)
                footerHeight_ += band.height;
    }

    void run()
    {
        // Bands are placed in the order of the template. Titles, page headers and page footers are
        // left to startPage and finishPage, and the summaries wait for the second loop, wherever
        // they stand in the template.
        startPage();
        for (size_t i = 0; i < page_.bands.size(); ++i) {
            const ReportBand &band = page_.bands[i];
            if (!band.visible)
                continue;
            switch (band.type) {
            case BandType::ColumnHeader:
                // Remembered so that place can repeat it on each page the following master band
                // opens. It is cleared after that band, so footers that move to a new page do not
                // bring the column header along.
                columnHeader_ = &band;
                place(band);
                break;
            case BandType::MasterData:
                runMaster(band);
                columnHeader_ = nullptr;
                break;
            case BandType::Footer:
                place(band);
                break;
            default:
                break;
            }
        }
        for (const ReportBand &band : page_.bands)
            if (band.visible && band.type == BandType::ReportSummary)
                place(band);
        finishPage();
    }

  private:
    // Any name other than that of the lines, an empty one included, means the header table.
    MemTable *tableOf(const ReportBand &band) const
    {
        return band.dataSet.compare(LineDataSetName, Qt::CaseInsensitive) == 0 ? data_.lines
                                                                               : data_.header;
    }

    MemTable *aggregateTable(const QString &bandName) const
    {
        if (bandName.isEmpty())
            return data_.lines;
        // Hidden bands are found too: a Sum may name a band that is not printed.
        for (const ReportBand &band : page_.bands)
            if (band.name.compare(bandName, Qt::CaseInsensitive) == 0)
                return tableOf(band);
        return nullptr;
    }

    void runMaster(const ReportBand &band)
    {
        MemTable *table = tableOf(band);
        if (!table)
            return;
        // Nothing here puts the former order back, so later bands over the same table see this
        // one.
        if (!band.sortKeys.isEmpty())
            table->setIndexFieldNames(band.sortKeys);
        const bool overLines = table == data_.lines;
        // Each row moves the context first and places the band after, since the expressions are
        // evaluated while the band is drawn. Line numbers start at 1 for header rows as well.
        for (int row = 0; row < table->rowCount(); ++row) {
            if (overLines)
                context_.lineRow = row;
            else
                context_.headerRow = row;
            context_.lineNumber = row + 1;
            place(band);
        }
        // Bands after the data, such as footers and summaries, then read the first header row and
        // no line.
        context_.lineRow = -1;
        context_.headerRow = 0;
        context_.lineNumber = 0;
    }

    // With a height of 297, a bottom margin of 10 and footers of 15, content may reach down to
    // 272.
    double bottomLimit() const { return page_.height - page_.marginBottom - footerHeight_; }

    // Places a band at the current position, opening a new page when it does not fit.
    void place(const ReportBand &band)
    {
        // With a limit of 272, a band of height 5 at 268 would end at 273 and moves to a new page.
        // The small tolerance absorbs rounding in the added heights. contentPlaced_ lets a band
        // taller than the page print on a page without content, instead of leaving that page
        // empty.
        if (y_ + band.height > bottomLimit() + 1e-6 && contentPlaced_) {
            finishPage();
            startPage();
            // Drawn directly and not through place, which could break the page again. The second
            // test keeps a column header that itself caused the break from appearing twice.
            if (columnHeader_ && columnHeader_ != &band)
                draw(*columnHeader_, y_), y_ += columnHeader_->height;
        }
        draw(band, y_);
        y_ += band.height;
        contentPlaced_ = true;
    }

    void startPage()
    {
        current_ = PreparedPage{};
        current_.items.reserve(itemsHint_);
        current_.size = QSizeF(page_.width, page_.height);
        current_.landscape = page_.landscape;
        // The page being built is not in the list yet, hence the 1. Pages of earlier templates are
        // counted as well.
        context_.page = int(out_.size()) + 1;
        y_ = page_.marginTop;
        contentPlaced_ = false;
        // The page's own objects become items before those of the bands, so they are painted
        // underneath. Their origin is the top margin, whatever the bands do.
        for (const ReportObject &o : page_.objects)
            addObject(o, page_.marginLeft, page_.marginTop, page_.printableWidth());
        for (const ReportBand &band : page_.bands) {
            if (!band.visible)
                continue;
            // The list still has its starting size only while this run's first page is being
            // built, so the title appears once per run and page headers on each page.
            if ((band.type == BandType::ReportTitle && out_.size() == firstPage_) ||
                band.type == BandType::PageHeader) {
                draw(band, y_);
                y_ += band.height;
            }
        }
    }

    void finishPage()
    {
        // Footers hang from the bottom limit, not from y_, so they stand at the same height on a
        // page that is half empty.
        double y = bottomLimit();
        for (const ReportBand &band : page_.bands)
            if (band.visible && band.type == BandType::PageFooter) {
                draw(band, y);
                y += band.height;
            }
        // The count must be taken before the move empties the page; startPage then gives current_
        // a fresh value.
        itemsHint_ = std::max(itemsHint_, current_.items.size());
        out_.push_back(std::move(current_));
    }

    void draw(const ReportBand &band, double top)
    {
        for (const ReportObject &o : band.objects)
            addObject(o, page_.marginLeft, top, page_.printableWidth());
    }

    void addObject(const ReportObject &o, double originX, double originY, double bandWidth)
    {
        if (!o.visible)
            return;
        DisplayItem item =
            DisplayItemOf(o, QRectF(originX + o.left, originY + o.top, o.width, o.height));
        // The order matters: the text is completed with its prefix, then measured for autoWidth,
        // and only then centred, because centring needs the final width.
        if (o.kind == ObjectKind::Text) {
            if (o.plainText) {
                item.text = o.text;
            } else {
                // The cache compiles each distinct text once, so a band repeated over many rows
                // does not parse its texts again.
                const ReportTextTemplate &text = document_.expressions().textTemplate(o.text);
                item.text = text.hasExpressions()
                                ? text.expand(context_, o.numberFormat, o.dateFormat)
                                : o.text;
            }
            item.text.prepend(o.literalPrefix);
            if (o.autoWidth)
                item.rect.setWidth(TextWidthMm(item.text, o.font) + 2 * TextPaddingMm);
            if (o.centreInBand)
                item.rect.moveLeft(originX + (bandWidth - item.rect.width()) / 2);
        }
        current_.items.push_back(std::move(item));
    }

    ReportDocument &document_;
    const ReportPage &page_;
    ReportData data_;
    std::vector<PreparedPage> &out_;
    // Where this run's pages begin in the shared list; not 0 for a template that follows another.
    size_t firstPage_;
    size_t &itemsHint_;
    ExpressionContext context_;
    PreparedPage current_;
    const ReportBand *columnHeader_ = nullptr;
    double footerHeight_ = 0;
    double y_ = 0;
    bool contentPlaced_ = false;
};

// Must run after all templates are laid out, as the total covers the pages of the whole document.
void ResolveTotalPages(std::vector<PreparedPage> &pages)
{
    const QString total = QString::number(pages.size());
    for (PreparedPage &page : pages)
        for (DisplayItem &item : page.items)
            if (item.kind == ObjectKind::Text && item.text.contains(TotalPagesMarker))
                item.text.replace(TotalPagesMarker, total);
}

// The size is a parameter of its own because measuring passes the font's real size and painting a
// size scaled to the device.
QFont ScaledFont(const ReportFont &f, double pointSize)
{
    QFont font(f.family);
    font.setPointSizeF(pointSize);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    // Shaping would swap in alternate digit forms that a PDF's text layer cannot map back.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

void ReportRenderer::prepare(const ReportData &data, PageSink &sink)
{
    ExpressionContext start;
    start.header = data.header;
    start.lines = data.lines;
    // One expression per line, run for its effect, such as an order set by DefineDataSort; the
    // result is dropped. This comes before the layout so that the bands see the effect. Blank
    // lines are skipped because an empty expression is a syntax error.
    for (const QString &line : document_.startExpressions.split(u'\n', Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            ReportExpression(line.trimmed()).evaluate(start);

    std::vector<PreparedPage> pages;
    for (const ReportPage &page : document_.pages)
        PageLayout(document_, page, data, pages, pageItemsHint_).run();
    ResolveTotalPages(pages);
    for (PreparedPage &page : pages)
        sink.addPage(std::move(page));
}

// The text is not copied: it depends on the expressions, and the caller has to set it.
DisplayItem DisplayItemOf(const ReportObject &object, const QRectF &rect)
{
    DisplayItem item;
    item.kind = object.kind;
    item.name = object.name;
    item.rect = rect;
    item.font = object.font;
    item.alignment = object.alignment;
    item.wordWrap = object.wordWrap;
    item.frameSides = object.frameSides;
    item.frameWidth = object.frameWidth;
    item.frameColor = object.frameColor;
    item.fill = object.fill;
    item.picture = object.picture;
    return item;
}

double TextWidthMm(const QString &text, const ReportFont &font)
{
    // Measured at 720 dots per inch, so that the rounding of the metrics stays below 0.04 mm.
    static thread_local QImage device = [] {
        // 720 dots per inch is about 28346 dots per metre. The image only lends its resolution to
        // the metrics and is made once per thread.
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(int(720 / 0.0254));
        image.setDotsPerMeterY(int(720 / 0.0254));
        return image;
    }();
    QFontMetricsF metrics(ScaledFont(font, font.pointSize), &device);
    double widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest / 720 * 25.4;
}

void PaintPreparedPage(QPainter &painter, const PreparedPage &page, double pixelsPerMm)
{
    // Everything is placed in device pixels: in a unit scaled to millimetres the font engine
    // would round text sizes to whole millimetres. Fonts and pens are set only when they change.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double k = pixelsPerMm;
    const double dpi = painter.device()->logicalDpiY();
    const auto device = [k](const QRectF &r) {
        return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k);
    };
    const ReportFont *lastFont = nullptr;
    // A page switches between a few fonts many times: each is made once.
    std::vector<std::pair<ReportFont, QFont>> fonts;
    // The reference stays good only until the next font is added, which may move the vector;
    // setFont takes it at once.
    const auto scaled = [&](const ReportFont &f) -> const QFont & {
        for (const auto &[report, font] : fonts)
            if (report == f)
                return font;
        // The painter turns points into dots at dpi / 72, so dividing by dpi here makes the size
        // depend on k alone. At k = 4 and 96 dpi, 12 points become 12.7, which is about 16.9
        // pixels or 4.23 mm, the true height of 12 points.
        fonts.emplace_back(f, ScaledFont(f, f.pointSize * k * 25.4 / dpi));
        return fonts.back().second;
    };
    QPen framePen;
    // Flat ends stop exactly at the corner instead of reaching half a pen width beyond it.
    framePen.setCapStyle(Qt::FlatCap);
    for (const DisplayItem &item : page.items) {
        const QRectF r = device(item.rect);
        // Filled first, so that text, picture and frame lie on top. A line's rectangle gives only
        // its two ends and is not an area to fill.
        if (item.fill.isValid() && item.kind != ObjectKind::Line)
            painter.fillRect(r, item.fill);
        if (item.kind == ObjectKind::Text) {
            if (!lastFont || !(*lastFont == item.font)) {
                painter.setFont(scaled(item.font));
                lastFont = &item.font;
            }
            // Set for each text, since the frame of an item before it may have left another pen.
            painter.setPen(item.font.color);
            int flags = int(item.alignment);
            if (item.wordWrap)
                flags |= Qt::TextWordWrap;
            painter.drawText(r.adjusted(TextPaddingMm * k, 0, -TextPaddingMm * k, 0), flags,
                             item.text);
            // A text with frame sides goes on to the frame code below.
            if (!item.frameSides)
                continue;
        }
        framePen.setColor(item.frameColor.isValid() ? item.frameColor : QColor(Qt::black));
        framePen.setWidthF(item.frameWidth * k);
        painter.setPen(framePen);
        switch (item.kind) {
        case ObjectKind::Line:
            // The line runs along the diagonal of its rectangle, so a height of 0 makes it
            // horizontal and a width of 0 vertical.
            painter.drawLine(r.topLeft(), r.bottomRight());
            continue;
        case ObjectKind::Picture:
            if (!item.picture.isNull())
                painter.drawImage(r, item.picture);
            break;
        case ObjectKind::Rect:
            // Without sides the shape is outlined whole; with sides, just those are drawn below.
            if (!item.frameSides)
                painter.drawRect(r);
            break;
        case ObjectKind::Text:
            break;
        }
        // A full frame is one rectangle, so its corners are joined; single sides are separate
        // lines with flat ends.
        if (item.frameSides == FrameAll) {
            painter.drawRect(r);
            continue;
        }
        if (item.frameSides & FrameLeft)
            painter.drawLine(r.topLeft(), r.bottomLeft());
        if (item.frameSides & FrameTop)
            painter.drawLine(r.topLeft(), r.topRight());
        if (item.frameSides & FrameRight)
            painter.drawLine(r.topRight(), r.bottomRight());
        if (item.frameSides & FrameBottom)
            painter.drawLine(r.bottomLeft(), r.bottomRight());
    }
    painter.restore();
}
