#pragma once
// Timing the project's path against a bare reference in one run: interleaved rounds, medians,
// and the line "ratio <path>: <ratio> (goal <= <limit>)" that scripts/bench collects.

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

inline double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double SecondsOf(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e9;
}

struct RatioResult {
    double project = 0; // median seconds of the project's path
    double bare = 0;    // median seconds of the bare reference
    double ratio() const { return bare > 0 ? project / bare : 0; }
};

// Runs the two alternately `rounds` times, after one warm-up of each unless told otherwise. Each
// call answers the seconds of its own measured part, so that what it prepares stays outside the
// comparison.
inline RatioResult MeasureInterleavedTimes(const std::function<double()> &project,
                                           const std::function<double()> &bare, int rounds,
                                           bool warmUp = true)
{
    if (warmUp) {
        project();
        bare();
    }
    std::vector<double> projectTimes, bareTimes;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            bareTimes.push_back(bare());
            projectTimes.push_back(project());
        } else {
            projectTimes.push_back(project());
            bareTimes.push_back(bare());
        }
    }
    return {MedianOf(projectTimes), MedianOf(bareTimes)};
}

// The same with the whole of each call measured, `repeat` times in a row per round (the warm-up
// runs each once).
inline RatioResult MeasureInterleaved(const std::function<void()> &project,
                                      const std::function<void()> &bare, int rounds, int repeat = 1)
{
    project();
    bare();
    const auto timed = [repeat](const std::function<void()> &work) {
        return [&work, repeat] {
            return SecondsOf([&] {
                       for (int i = 0; i < repeat; ++i)
                           work();
                   }) /
                   repeat;
        };
    };
    return MeasureInterleavedTimes(timed(project), timed(bare), rounds, false);
}

inline void PrintRatio(const char *path, double ratio, double limit)
{
    std::printf("ratio %s: %.2f (goal <= %g)\n", path, ratio, limit);
    std::fflush(stdout);
}

inline void PrintDetail(const char *what, const RatioResult &r)
{
    std::fprintf(stderr, "  %s: project %.3f ms, bare %.3f ms\n", what, r.project * 1000,
                 r.bare * 1000);
}

// The resident memory of the process in bytes, after freed memory went back to the system.
inline qint64 ResidentBytes()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// Keeps the process on the first `count` processors it may run on (those a taskset left it), so
// that both sides of a measurement run on the same cores.
inline void PinToFirstProcessors(int count)
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    sched_setaffinity(0, sizeof(chosen), &chosen);
}
