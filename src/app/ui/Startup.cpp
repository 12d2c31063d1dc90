#include "app/ui/Startup.h"

#include "app/ui/DataFilesWindow.h"
#include "common/Globals.h"
#include "data/Clt_DM2.h"

#include <QApplication>

QString ProgramFolderFromArguments(const QStringList &arguments, const QString &executableFolder)
{
    const int at = arguments.indexOf(QStringLiteral("--app-folder"));
    if (at >= 0 && at + 1 < arguments.size())
        return arguments.at(at + 1);
    return executableFolder;
}

int RunProgram(QApplication &app)
{
    SetStartupValues(ProgramFolderFromArguments(app.arguments(), QApplication::applicationDirPath()));
    QApplication::setApplicationName(AppName + VersionText());
    TClt_DM1 dataModule;
    DataFilesWindow window;
    window.show();
    return app.exec();
}
