#pragma once
// The decisions of the wait overlay that need no screen: the growing dots after the wait text,
// the size of the message panel in a small window and the delay before the overlay shows.

#include <QSize>
#include <QString>

// The overlay form and its message panel as designed.
inline constexpr QSize WaitFormDesignSize{451, 182};
inline constexpr QSize WaitPanelDesignSize{450, 180};
// Interval of the dots, in milliseconds.
inline constexpr int WaitDotsIntervalMs = 500;
// How long work runs before its wait box shows, in milliseconds: work that ends sooner shows no
// box at all, as desktop programs do, rather than one that flashes.
inline constexpr int WaitBoxDelayMs = 350;

struct WaitDots {
    QString caption;
    QString suffix;
};

// One tick: the caption without any "." followed by the suffix grown by one "." (back to one
// after six). A caption that is empty without its dots stays as it is.
WaitDots NextWaitDots(const QString &caption, const QString &suffix);

// The message panel's size for a working window's client size: the designed size, except for a
// window that is no MDI child and is lower or narrower than the designed form.
QSize WaitPanelSize(const QSize &clientSize, bool isMdiChild);
