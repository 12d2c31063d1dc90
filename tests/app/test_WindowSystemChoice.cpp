// The window system the program asks Qt for: X11 through XWayland on a Wayland desktop that
// offers it, where keys typed on while a box opens reach the box; the clerk's or the desktop's
// own choice, and Qt's where no X11 is offered, stand.

#include <gtest/gtest.h>

#include "app/WindowSystemChoice.h"

namespace
{

TEST(WindowSystemChoice, AWaylandDesktopWithXWaylandRunsTheProgramOnX11)
{
    const struct {
        const char *what, *qpaPlatform, *waylandDisplay, *sessionType, *display;
        bool platformArgument;
        const char *chosen;
    } cases[] = {
        {"Wayland with XWayland", "", "wayland-0", "wayland", ":0", false, "xcb;wayland"},
        {"a Wayland session told by its type", "", "", "wayland", ":1", false, "xcb;wayland"},
        {"Wayland without XWayland", "", "wayland-0", "wayland", "", false, ""},
        {"an X11 desktop", "", "", "x11", ":0", false, ""},
        {"the platform named", "wayland", "wayland-0", "wayland", ":0", false, ""},
        {"a -platform argument", "", "wayland-0", "wayland", ":0", true, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PreferredQtPlatform(c.qpaPlatform, c.waylandDisplay, c.sessionType, c.display,
                                      c.platformArgument),
                  QByteArray(c.chosen))
            << c.what;
}

} // namespace
