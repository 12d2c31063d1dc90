/*
 * Picks the value of QT_QPA_PLATFORM from the environment and the arguments. ChooseWindowSystem
 * gathers the inputs and PreferredQtPlatform decides from them alone; the call must come before
 * the application object is made, as Qt reads the variable then.
 */
#include "app/WindowSystemChoice.h"

#include <cstring>

QByteArray PreferredQtPlatform(const QByteArray &qpaPlatform, const QByteArray &waylandDisplay,
                               const QByteArray &sessionType, const QByteArray &display,
                               bool platformArgument)
{
    if (!qpaPlatform.isEmpty() || platformArgument || display.isEmpty())
        return {};
    // Either sign of Wayland is enough: a named display, or the session type by itself.
    if (waylandDisplay.isEmpty() && sessionType != "wayland")
        return {}; // an X11 desktop: Qt takes X11 itself
    // Wayland after it, should XWayland not answer.
    return QByteArrayLiteral("xcb;wayland");
}

void ChooseWindowSystem(int argc, char **argv)
{
    bool platformArgument = false;
    for (int i = 1; i < argc; ++i)
        platformArgument = platformArgument || std::strcmp(argv[i], "-platform") == 0 ||
                           std::strcmp(argv[i], "--platform") == 0;
    const QByteArray platform =
        PreferredQtPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                            qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY"), platformArgument);
    // An empty answer leaves the variable as it was.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}
