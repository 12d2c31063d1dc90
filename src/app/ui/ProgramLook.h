#pragma once
// The program's look, the same on every desktop: the freedesktop icon names drawn from Debian's
// Breeze theme (whatever theme the desktop uses), the program's own icon on its windows, and Qt's
// own dialog and button texts in Chinese.

#include <QIcon>
#include <QString>

// The icon theme the program draws its icons from.
inline const QString ProgramIconTheme = QStringLiteral("breeze");

// Sets the icon theme, the program's icon as every window's icon, and Qt's own texts in Chinese.
// Safe to call again.
void ApplyProgramLook();

// The program's own icon, built into the program.
QIcon ProgramIcon();
// The resource path of the icon's SVG file.
QString ProgramIconResource();
