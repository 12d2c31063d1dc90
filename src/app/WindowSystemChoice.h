#pragma once
// The window system the program asks Qt for, before the application is made. On a Wayland
// desktop that offers X11 as well (XWayland: a display is named in DISPLAY), the program runs on
// X11. There the stray-key relay (common/ui/StrayKeys.h) hands the keys typed on while a box
// opens to the box; on Wayland Qt drops them (the keys the compositor sends to a window a modal
// box blocks reach no part of the program), and Wayland gives a client no means of having them
// given again. A platform the clerk or the desktop names (QT_QPA_PLATFORM, -platform) stands, and
// so does Qt's own choice where no X11 is offered.

#include <QByteArray>

// What the program sets QT_QPA_PLATFORM to, given what the environment names (QT_QPA_PLATFORM,
// WAYLAND_DISPLAY, XDG_SESSION_TYPE, DISPLAY) and whether a -platform argument was given: X11
// first, then Wayland, on a Wayland desktop with XWayland; empty where Qt's choice stands.
QByteArray PreferredQtPlatform(const QByteArray &qpaPlatform, const QByteArray &waylandDisplay,
                               const QByteArray &sessionType, const QByteArray &display,
                               bool platformArgument);

// Sets QT_QPA_PLATFORM by PreferredQtPlatform from the process's environment and arguments.
void ChooseWindowSystem(int argc, char **argv);
