// Another copy of the program as far as its single instance goes: takes the lock of the program
// folder given, as the program's start does, says "held" or "refused" on standard output and
// keeps what it holds until it is killed or its standard input closes.
//
//   instance_lock_holder DIR

#include "app/StartupChecks.h"
#include "common/Globals.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SetStartupValues(QString::fromLocal8Bit(argv[1]));
    const auto lock = AcquireSingleInstanceLock();
    std::puts(lock ? "held" : "refused");
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
