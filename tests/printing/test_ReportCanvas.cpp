// The designer's page as the operator reads it: every band's name whole beside its band, clear of
// the band's objects and of the other names, whatever the page's margin and the band's height.
#include "printing/ReportDocument.h"
#include "printing/ui/ReportCanvas.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

struct BandShape {
    const char *name;
    double height;
};

ReportDocument pageOfBands(double marginLeft, const QList<BandShape> &bands)
{
    ReportDocument document;
    ReportPage page;
    page.marginLeft = marginLeft;
    for (const BandShape &shape : bands) {
        ReportBand band;
        band.name = QString::fromUtf8(shape.name);
        band.height = shape.height;
        page.bands.push_back(band);
    }
    document.pages = {page};
    return document;
}

// The horizontal extent of what is drawn inside the rectangle: the columns holding a pixel that
// differs from the rectangle's most common colour, its background.
int inkWidth(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    int first = -1, last = -1;
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (image.pixel(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// What is wrong with the names the canvas writes for its page, one line per fault.
QStringList bandNameFaults(ReportCanvas &canvas, const ReportPage &page)
{
    QStringList faults;
    const QList<ReportCanvas::BandCaption> captions = canvas.bandCaptions();
    if (captions.size() != int(page.bands.size()))
        return {
            QStringLiteral("%1 names for %2 bands").arg(captions.size()).arg(page.bands.size())};
    const QFontMetrics metrics = canvas.fontMetrics();
    const QImage shown = canvas.grab().toImage();
    const int bandsLeft = canvas.toWidget({page.marginLeft, 0}).x();
    for (int i = 0; i < captions.size(); ++i) {
        const ReportCanvas::BandCaption &c = captions[i];
        const ReportBand &band = page.bands[i];
        const QString what = band.name + QStringLiteral(": ");
        if (c.band != i || c.text != band.name) {
            faults << what + QStringLiteral("written \"%1\" for band %2").arg(c.text).arg(c.band);
            continue;
        }
        if (metrics.horizontalAdvance(c.text) > c.rect.width() ||
            metrics.height() > c.rect.height())
            faults << what + QStringLiteral("cut by its room");
        if (c.rect.left() < 0 || c.rect.right() >= bandsLeft)
            faults << what + QStringLiteral("outside the room left of the bands");
        // level with its band's top, or right under the name above where that band is shorter
        // than a line
        const int top = canvas.toWidget({0, canvas.bandTop(i)}).y();
        const bool underTheNameAbove = i > 0 && c.rect.top() == captions[i - 1].rect.bottom() + 1;
        if (c.rect.top() != top && !(c.rect.top() > top && underTheNameAbove))
            faults << what + QStringLiteral("at %1, its band at %2").arg(c.rect.top()).arg(top);
        for (int j = 0; j < i; ++j)
            if (c.rect.intersects(captions[j].rect))
                faults << what + QStringLiteral("over ") + captions[j].text;
        // what the operator sees: the whole name drawn (an elided one is a few letters long)
        const int ink = inkWidth(shown, c.rect);
        if (ink < metrics.horizontalAdvance(c.text) - metrics.averageCharWidth())
            faults << what + QStringLiteral("drawn %1 px wide, the name takes %2")
                                 .arg(ink)
                                 .arg(metrics.horizontalAdvance(c.text));
    }
    return faults;
}

TEST(DesignerBandNames, EveryBandsNameIsWrittenWholeBesideItsBand)
{
    const QList<BandShape> defaultBands = {{"ReportTitle1", 40}, {"PageHeader1", 0},
                                           {"ColumnHeader1", 8}, {"MasterData1", 7},
                                           {"Footer1", 44},      {"PageFooter1", 7}};
    struct Case {
        const char *name;
        double marginLeft;
        QList<BandShape> bands;
    } cases[] = {
        {"the default style's bands and margin", 15, defaultBands},
        {"a narrow margin", 3, defaultBands},
        {"no margin", 0, defaultBands},
        {"a wide margin", 60, defaultBands},
        {"bands shorter than a line, one after the other",
         15,
         {{"GroupHeader1", 1}, {"GroupHeader2", 1}, {"MasterData1", 2}, {"GroupFooter1", 0}}},
        {"a long name on a short band", 15, {{"MasterDataOfTheDetailLines1", 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReportDocument document = pageOfBands(c.marginLeft, c.bands);
        ReportCanvas canvas;
        canvas.setDocument(&document, 0);
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        EXPECT_EQ(bandNameFaults(canvas, document.pages[0]).join('\n').toStdString(), "");
    }
}

// The shipped style, as the designer opens it.
TEST(DesignerBandNames, TheShippedStylesNamesAreWhole)
{
    ReportDocument document;
    ASSERT_EQ(
        document.load(QStringLiteral(QV_SOURCE_DIR "/resources/Print_bak/Sample_Expense_Y.fr3")),
        "");
    ReportCanvas canvas;
    canvas.setDocument(&document, 0);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    EXPECT_EQ(bandNameFaults(canvas, document.pages[0]).join('\n').toStdString(), "");
}

} // namespace
