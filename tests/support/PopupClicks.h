#pragma once
// A click as the window system gives it while a pop-up is open: the pop-up has the mouse, so the
// press goes to it, at the point of the screen clicked; the release, the pop-up gone, goes to the
// window under the point. Nothing else runs between them, as when the clerk types on at once.

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

inline void ClickWhileAPopupIsOpen(QWidget *popup, QWidget *window, const QPoint &global)
{
    static int timestamp = 1000000;
    timestamp += 1000; // never taken for the second click of a double click
    qt_handleMouseEvent(popup->windowHandle(), popup->mapFromGlobal(global), global, Qt::LeftButton,
                        Qt::LeftButton, QEvent::MouseButtonPress, {}, timestamp);
    qt_handleMouseEvent(window->windowHandle(), window->mapFromGlobal(global), global, Qt::NoButton,
                        Qt::LeftButton, QEvent::MouseButtonRelease, {}, timestamp + 50);
}
