// A program whose first two connections open on two workers at the same moment, as a window's
// loads do, after its connections were defined on the main thread as the program's start defines
// them. It watches where Qt's SQL module registers its clean-up at the program's end and says, on
// standard output, how often and on which thread, then ends as the program does:
// "registered N, on the main thread M".
//
//   first_connections_at_once DIR

#include "common/Closures.h"
#include "common/Globals.h"
#include "data/Connections.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <latch>
#include <thread>

#include <dlfcn.h>

namespace
{

std::thread::id mainThread;
std::atomic<int> registered{0};
std::atomic<int> registeredOnMain{0};

bool isInQtSql(QtCleanUpFunction routine)
{
    Dl_info info{};
    return ::dladdr(reinterpret_cast<void *>(routine), &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "libQt6Sql") != nullptr;
}

} // namespace

// Stands in for Qt's own, which it calls: the executable's definition is the one the libraries
// bind to.
void qAddPostRoutine(QtCleanUpFunction routine)
{
    using Routine = void (*)(QtCleanUpFunction);
    static const auto qts =
        reinterpret_cast<Routine>(::dlsym(RTLD_NEXT, "_Z15qAddPostRoutinePFvvE"));
    if (isInQtSql(routine)) {
        ++registered;
        if (std::this_thread::get_id() == mainThread)
            ++registeredOnMain;
    }
    qts(routine);
}

int main(int argc, char **argv)
{
    mainThread = std::this_thread::get_id();
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SetStartupValues(QString::fromLocal8Bit(argv[1]));
    QFile(AppFolder + QStringLiteral("/first.db")).open(QIODevice::WriteOnly); // an empty database
    AddPooledConnectionDef(QStringLiteral("QSQLITE"), QStringLiteral("first.db"), QString(),
                           QStringLiteral("first"));
    std::latch bothThere(2);
    for (int i = 0; i < 2; ++i)
        StartBackgroundThread([&] {
            bothThere.arrive_and_wait();
            DbConnection(QStringLiteral("first")).scalar(QStringLiteral("select 1"));
        });
    if (!WaitForBackgroundThreads(60000))
        return 3;
    std::printf("registered %d, on the main thread %d\n", registered.load(),
                registeredOnMain.load());
    std::fflush(stdout);
    return 0;
}
