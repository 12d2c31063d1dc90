/*
 * Lists the program folder and one line per named connection, saying whether that connection could
 * be opened while the window was being built.
 */
#include "app/ui/DataFilesWindow.h"

#include "common/Globals.h"
#include "data/Clt_DM2.h"
#include "data/Connections.h"

#include <QLabel>
#include <QVBoxLayout>

DataFilesWindow::DataFilesWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(AppName + VersionText());
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("程序目录：") + AppFolder, this));
    for (const QString &name : ConnectionDefNames()) {
        QString state;
        try {
            // Opened only as a trial: the connection is destroyed at the end of the try block.
            DbConnection conn(name);
            state = QStringLiteral("已打开");
        } catch (...) {
            state = QStringLiteral("打开失败");
        }
        layout->addWidget(new QLabel(ConnectionDefFile(name) + QStringLiteral("：") + state, this));
    }
    resize(640, 200);
}
