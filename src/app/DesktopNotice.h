#pragma once
// A notice on the desktop, through its notification service (org.freedesktop.Notifications on
// the session bus): for what a user who started the program from a menu or a launcher would never
// see on a standard error. It needs no application object and loads no plugin, so it may speak
// before Qt reads anything from the program's place.

#include <QString>

// Shows the notice as critical, kept until the user closes it; the body is shown as it stands
// (escaped where the service reads markup). False when no notification service took it.
bool ShowDesktopNotice(const QString &summary, const QString &body);
