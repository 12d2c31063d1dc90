#include "app/ui/ProgramLook.h"

#include <QApplication>
#include <QStandardPaths>

void ApplyProgramLook()
{
    // Not every platform names the system's icon folders (the offscreen one names none).
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory))
        if (!paths.contains(folder))
            paths << folder;
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(ProgramIconTheme);
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    if (qApp)
        QApplication::setWindowIcon(ProgramIcon());
}

QString ProgramIconResource()
{
    return QStringLiteral(":/icons/quorvane.svg");
}

QIcon ProgramIcon()
{
    return QIcon(ProgramIconResource());
}
