// Every test executable runs with a QApplication on the offscreen platform, and ends as the
// program does: no worker thread is left running while the application and the statics go.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/Closures.h"
#include "data/Connections.h"

#include <gtest/gtest.h>

namespace
{

// The user's folders lie in a folder of the run's, never in the home of whoever runs the tests:
// the folders of the user's own for an installation (common/PrivateFiles.h), what Qt's own
// widgets keep (the file dialog's history), so that two runs side by side never write into one
// file. Only the caches of the libraries beneath stay the user's: each is written whole by its
// library and shared by design, and one of every process's own would have every process that
// lists the cameras scan all of GStreamer's plugins again (which also writes into /dev/shm).
void PlaceUserFoldersIn(const QTemporaryDir &run)
{
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"))
        qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir::homePath() + QStringLiteral("/.cache")));
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto &f : folders) {
        const QString path = run.filePath(QString::fromLatin1(f.folder));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        qputenv(f.variable, QFile::encodeName(path));
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir run;
    PlaceUserFoldersIn(run);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    WaitForBackgroundThreads(10000);
    EndKeptWorker(5000);
    CloseThreadConnections();
    EndQtThreadPool(5000, code);
    return code;
}
