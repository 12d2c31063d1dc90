#pragma once
// The desktop launcher the login form offers: a .desktop file in the user's desktop folder (the
// one the XDG user directories name, made when it is missing), showing the program's icon,
// which is copied into the user's own icon folder.

#include <QString>

struct DesktopLauncher {
    QString desktopFolder;
    QString iconFolder;
    QString executablePath;
    QString iconSource; // the program's icon file (an SVG), e.g. a resource path
};

// The user's desktop folder as the XDG user directories name it ($HOME/Desktop when they don't).
QString UserDesktopFolder();
// The user's own scalable application icons: $XDG_DATA_HOME/icons/hicolor/scalable/apps.
QString UserIconFolder();

// The text of a desktop entry's Exec key that starts this path, quoted and escaped.
QString DesktopExecText(const QString &executablePath);

// Writes the launcher "<executable name>.desktop" and its icon. Answers "创建快捷方式成功！", or
// "创建快捷方式失败！" with the reason on a second line.
QString CreateDesktopLauncher(const DesktopLauncher &launcher);
