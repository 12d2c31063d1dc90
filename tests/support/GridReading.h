#pragma once
// Reading a list grid as the operator sees it: the pager bar's buttons and counters, and the
// colours that a grabbed picture of a widget shows.

#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

#include "grids/ui/ListGrid.h"

// "00111 总记录：75 总页数：3 当前页：1": the five buttons (1 enabled) from 首页 to 全部, then
// the three counters.
inline QString PagerState(const GridPagingBar *bar)
{
    QString state;
    for (const QPushButton *b : {bar->firstButton(), bar->previousButton(), bar->nextButton(),
                                 bar->lastButton(), bar->allButton()})
        state += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return state + ' ' + bar->recordText() + ' ' + bar->pageCountText() + ' ' +
           bar->currentPageText();
}

// The pixels of a region of the picture within 40 of a colour in each channel.
inline int PixelsNear(const QImage &image, const QRect &region, const QColor &color)
{
    int n = 0;
    const QRect inside = region.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += qAbs(c.red() - color.red()) < 40 && qAbs(c.green() - color.green()) < 40 &&
                 qAbs(c.blue() - color.blue()) < 40;
        }
    return n;
}

// The pixels of a widget's picture drawn in clear blue (the text of a clickable pager button).
inline int BluePixels(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            blue += c.blue() > 150 && c.red() < 100 && c.green() < 100;
        }
    return blue;
}
