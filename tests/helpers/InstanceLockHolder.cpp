// Another copy of the program as far as its single instance goes: takes the lock of the program
// folder given, as the program's start does, says "held" or "refused" on standard output and
// keeps what it holds until it is killed, its standard input closes or, when a time is given,
// that many milliseconds have passed (a copy that ends right after it started another).
//
//   instance_lock_holder DIR [MILLISECONDS]

#include "app/StartupChecks.h"
#include "common/Globals.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SetStartupValues(QString::fromLocal8Bit(argv[1]));
    const int holdMs = argc > 2 ? std::atoi(argv[2]) : -1;
    const auto lock = AcquireSingleInstanceLock();
    std::puts(lock ? "held" : "refused");
    std::fflush(stdout);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    char byte = 0;
    while (::poll(&input, 1, holdMs) > 0 && ::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
