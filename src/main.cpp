#include "app/ui/Startup.h"
#include "data/Connections.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int code = RunProgram(app);
    // The connections this thread kept open are closed while the application still exists.
    CloseThreadConnections();
    return code;
}
