#pragma once
// What reading a workbook costs, measured in a child process: its whole CPU time and the peak
// memory of the whole process, the test program included. The child runs under an
// address-space limit, so that a reader that runs away fails there rather than taking the
// machine's memory.
#include <QFile>
#include <QStringList>

#include <functional>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "HostileWorkbooks.h"

inline qint64 VirtualBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    return statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The CPU time of this process so far, user and system.
inline double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct ReadCost {
    ChildOutcome outcome;
    double cpuSeconds = 0;
    QStringList lines; // what the body answered
    qint64 peakMb() const { return outcome.peakRssKb / 1024; }
};

// Runs the body in a child and answers its lines with the child's CPU time and peak memory.
// The memory that building the workbook left free is handed back first, so that the child
// starts with what the test program really holds.
inline ReadCost CostInChild(const std::function<QStringList()> &body, int timeoutSeconds = 60)
{
    malloc_trim(0);
    ReadCost cost;
    const QStringList lines = LinesFromChild(
        [&] {
            QStringList answer = body();
            answer.prepend(QString::number(CpuSeconds()));
            return answer;
        },
        cost.outcome,
        {.addressSpaceBytes = VirtualBytes() + 1024LL * 1024 * 1024,
         .timeoutSeconds = timeoutSeconds});
    cost.cpuSeconds = lines.value(0).toDouble();
    cost.lines = lines.mid(1);
    return cost;
}
