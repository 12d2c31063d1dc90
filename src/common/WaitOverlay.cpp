/*
 * Computes each tick's caption and the panel's size from the arguments alone, so the caller must
 * hand back the last suffix.
 */
#include "common/WaitOverlay.h"

WaitDots NextWaitDots(const QString &caption, const QString &suffix)
{
    QString bare = caption;
    // Also clears the last tick's dots, which would otherwise pile up.
    bare.remove(QLatin1Char('.'));
    if (bare.isEmpty())
        return {caption, suffix};
    const QString grown = suffix.size() >= 6 ? QStringLiteral(".") : suffix + QLatin1Char('.');
    return {bare + grown, grown};
}

QSize WaitPanelSize(const QSize &clientSize, bool isMdiChild)
{
    QSize panel = WaitPanelDesignSize;
    const bool lower = clientSize.height() < WaitFormDesignSize.height();
    const bool narrower = clientSize.width() < WaitFormDesignSize.width();
    if (isMdiChild || !(lower || narrower))
        return panel;
    if (lower)
        panel.setHeight(clientSize.height() / 2);
    if (narrower) {
        // Replaces any halved height: 182 / 5 * 4 is 144 in whole numbers, so a 400x150 window
        // gets 320x144.
        panel.setHeight(WaitFormDesignSize.height() / 5 * 4);
        panel.setWidth(clientSize.width() / 5 * 4);
    }
    return panel;
}
