// Every test executable runs with a QApplication on the offscreen platform, and ends as the
// program does: no worker thread is left running while the application and the statics go.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "common/Closures.h"
#include "data/Connections.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The folders of the user's own for an installation (common/PrivateFiles.h) lie in a folder
    // of the run's, never in the home of whoever runs the tests.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    WaitForBackgroundThreads(10000);
    EndKeptWorker(5000);
    CloseThreadConnections();
    return code;
}
