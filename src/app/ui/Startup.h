#pragma once
#include <QString>
#include <QStringList>

class QApplication;

// The program folder: the folder of the executable, or the one after "--app-folder".
QString ProgramFolderFromArguments(const QStringList &arguments, const QString &executableFolder);

// Runs the start-up sequence and the event loop; answers the exit code.
int RunProgram(QApplication &app);
