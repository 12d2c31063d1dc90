#include "app/ProgramFolderCheck.h"
#include "app/ui/Startup.h"
#include "common/Closures.h"
#include "data/Connections.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before Qt reads a qt.conf or a plugin beside the executable.
    if (!ProgramPlaceIsSound())
        return 1;
    QApplication app(argc, argv);
    const int code = RunProgram(app);
    // The connections kept open are closed while the application still exists: those of the
    // kept worker as it ends, then this thread's.
    EndKeptWorker(5000);
    CloseThreadConnections();
    EndQtThreadPool(5000, code);
    return code;
}
