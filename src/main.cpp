#include "app/ProgramFolderCheck.h"
#include "app/ProgramFolderMend.h"
#include "app/WindowSystemChoice.h"
#include "app/ui/Startup.h"
#include "common/Closures.h"
#include "data/Connections.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// A program started with its standard input, output or error closed would have the next file it
// opens (a data file, the error log, a socket) take that number, and Qt's warnings written into
// it: each closed one gets /dev/null first.
void OpenClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) {
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
}

} // namespace

int main(int argc, char *argv[])
{
    OpenClosedStandardDescriptors();
    // Before Qt reads a qt.conf or a plugin beside the executable.
    // A refused start ends at once: a desktop notice that a slow bus still holds is given up
    // with its thread, which exit() would wait for (ShowDesktopNotice).
    if (!ProgramPlaceIsSound()) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // Root mends the data files where no display may be: before any window.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    if (AsksForProgramFolderMend(arguments))
        return RunProgramFolderMend(
            ProgramFolderFromArguments(arguments, QFileInfo(RunningExecutable()).path()));
    ChooseWindowSystem(argc, argv); // X11 where a Wayland desktop offers it: keys reach boxes
    QApplication app(argc, argv);
    const int code = RunProgram(app);
    // The connections kept open are closed while the application still exists: those of the
    // kept worker as it ends, then this thread's.
    EndKeptWorker(5000);
    CloseThreadConnections();
    EndQtThreadPool(5000, code);
    return code;
}
