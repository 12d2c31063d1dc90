#pragma once
// The program's start: the start-up values, a single running copy, the data files, the desktop
// context-menu entry, the data module, the database engine, the start-up login, the
// company-information prompt and the main window.

#include "app/SingleInstanceLock.h"
#include "data/DataModule.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QApplication;

// The program folder: the folder of the executable, or the one after "--app-folder".
QString ProgramFolderFromArguments(const QStringList &arguments, const QString &executableFolder);

// What a started program holds until it ends.
struct ProgramSession {
    std::unique_ptr<SingleInstanceLock> instanceLock;
    std::unique_ptr<DataModule> dataModule;
    std::unique_ptr<QWidget> mainWindow;
    ~ProgramSession();
};

// Runs the start-up up to the main window, showing each failure's message. True when the main
// window was created and the event loop should run; false when the program ends.
bool StartProgram(const QStringList &arguments, ProgramSession &session);

// StartProgram, then the event loop; answers the exit code.
int RunProgram(QApplication &app);
