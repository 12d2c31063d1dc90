#pragma once
// A notice on the desktop, through its notification service (org.freedesktop.Notifications on
// the session bus): for what a user who started the program from a menu or a launcher would never
// see on a standard error. It needs no application object and loads no plugin, so it may speak
// before Qt reads anything from the program's place.

#include <QString>

// How long a notice may hold its caller up, the connection to the bus and both calls together.
constexpr int NoticeWaitMs = 2000;

// Shows the notice as critical, kept until the user closes it; the body is shown as it stands
// (escaped where the service reads markup). False when no notification service took it within
// NoticeWaitMs.
// It starts no program: with no session bus named (DBUS_SESSION_BUS_ADDRESS unset or empty) or
// one reached through a program (libdbus would start dbus-launch, or run what "unixexec:"
// names), there is no notice. A bus that holds the notice longer leaves its thread waiting on
// the bus: the caller then ends the process at once (std::_Exit), for exit() would wait for Qt's
// bus thread as long.
bool ShowDesktopNotice(const QString &summary, const QString &body);
