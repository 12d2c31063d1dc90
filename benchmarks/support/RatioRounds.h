#pragma once
// Timing the project's path against a bare reference in one run, and the line
// "ratio <path>: <ratio> (goal <= <limit>)" that scripts/bench collects. Each round runs the two
// in turn, and each side of a round long enough to outlast the time slices of a machine whose
// every core is busy (many pages, not one); the ratio is the median over the rounds of each
// round's own ratio, so that a load that comes and goes meets both sides alike. A run's time is
// the time a user waits for it less the time the measuring thread stood in the run queue
// (PathSecondsOf): where load makes the path itself slower, it shows.
// QV_BENCH_ROUND_MS sets the shortest side of a round (250 ms).

#include <QElapsedTimer>
#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

inline double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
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

// The seconds this thread has stood in the run queue so far, ready to run while other programs
// had the processor (the second field of /proc/thread-self/schedstat); 0 where the system does
// not tell.
inline double RunQueueSeconds()
{
    static thread_local const int stat =
        ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t n = stat >= 0 ? ::pread(stat, text, sizeof text - 1, 0) : -1;
    if (n <= 0)
        return 0;
    text[n] = '\0';
    const char *wait = std::strchr(text, ' ');
    return wait ? std::strtoull(wait + 1, nullptr, 10) / 1e9 : 0;
}

// The seconds a path takes on this thread, less the time the thread stood in the run queue
// meanwhile: the share of the processor a busy machine gives it is no property of the path.
// Every wait of the path itself stays in: for the disk, for a lock, for the work of another
// thread or process it waits on (while this thread sleeps, the other's wait for a processor
// counts). Only where the other hands back does this thread's own wait to run again drop out.
inline double PathSecondsOf(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    const double queuedBefore = RunQueueSeconds();
    work();
    const double queued = RunQueueSeconds() - queuedBefore;
    return clock.nsecsElapsed() / 1e9 - queued;
}

// The fewest rounds a ratio is the median of.
constexpr int MinimumRatioRounds = 5;

// The shortest time each side of a round runs for.
inline double MinimumRoundSeconds()
{
    const int ms = qEnvironmentVariableIntValue("QV_BENCH_ROUND_MS");
    return (ms > 0 ? ms : 250) / 1000.0;
}

struct RatioResult {
    double project = 0;    // median seconds of one run of the project's path
    double bare = 0;       // median seconds of one run of the bare reference
    double roundRatio = 0; // median over the rounds of the project's time over the bare one's
    double lowRatio = 0;   // the rounds' ratios at the first quartile and the third, for the
    double highRatio = 0;  // details: how far the rounds spread
    double ratio() const { return roundRatio; }
};

// The value at a fraction of the way through the sorted values.
inline double QuantileOf(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(std::lround(fraction * double(values.size() - 1)))];
}

// The medians of the rounds' times of one run of each, and of their ratios.
inline RatioResult MediansOfRounds(const std::vector<double> &projectTimes,
                                   const std::vector<double> &bareTimes)
{
    std::vector<double> ratios;
    for (size_t r = 0; r < projectTimes.size(); ++r)
        ratios.push_back(bareTimes[r] > 0 ? projectTimes[r] / bareTimes[r] : 0);
    return {MedianOf(projectTimes), MedianOf(bareTimes), MedianOf(ratios), QuantileOf(ratios, 0.25),
            QuantileOf(ratios, 0.75)};
}

// Runs the two alternately for `rounds` rounds (MinimumRatioRounds at least), after one warm-up
// of each unless told otherwise. Each call answers the seconds of one run of its measured part,
// so that what it prepares stays outside the comparison.
inline RatioResult MeasureInterleavedTimes(const std::function<double()> &project,
                                           const std::function<double()> &bare, int rounds,
                                           bool warmUp = true)
{
    if (warmUp) {
        project();
        bare();
    }
    std::vector<double> projectTimes, bareTimes;
    for (int r = 0; r < std::max(rounds, MinimumRatioRounds); ++r) {
        if (r % 2) {
            bareTimes.push_back(bare());
            projectTimes.push_back(project());
        } else {
            projectTimes.push_back(project());
            bareTimes.push_back(bare());
        }
    }
    return MediansOfRounds(projectTimes, bareTimes);
}

// The same for more than two sides: one warm-up of each, then rounds (MinimumRatioRounds at
// least) that run every side once, in turn, the order reversed every other round. Answers each
// side's times, round by round, for MediansOfRounds.
inline std::vector<std::vector<double>>
MeasureSidesInTurn(const std::vector<std::function<double()>> &sides, int rounds)
{
    for (const auto &side : sides)
        side();
    std::vector<std::vector<double>> times(sides.size());
    for (int r = 0; r < std::max(rounds, MinimumRatioRounds); ++r)
        for (size_t i = 0; i < sides.size(); ++i) {
            const size_t s = r % 2 ? sides.size() - 1 - i : i;
            times[s].push_back(sides[s]());
        }
    return times;
}

// How a run is timed: PathSecondsOf, or SecondsOf where the reference does its work in another
// process (whose wait for a processor this thread cannot tell, so neither side's is left out).
using RunTimer = double (*)(const std::function<void()> &);

// Times a project's path against a bare reference's, where each call answers the seconds of its
// own measured part (a path whose preparing or finishing stays outside the comparison). A round
// runs the two in turn, one run of each at a time, as many times as make the shorter last
// MinimumRoundSeconds (once each for paths that long), at most `maxRuns` runs of each (for paths
// that use up what they work on), so that both meet the machine alike however it changes from one
// moment to the next. A round's times are those of one run of each.
inline RatioResult MeasureInterleavedRuns(const std::function<double()> &project,
                                          const std::function<double()> &bare, int rounds,
                                          int maxRuns = 1000)
{
    double shorter = std::min(project(), bare());
    if (shorter < MinimumRoundSeconds())
        shorter = std::min(project(), bare());
    const int runs = std::clamp(int(std::ceil(MinimumRoundSeconds() / std::max(shorter, 1e-7))), 1,
                                std::max(maxRuns, 1));
    std::vector<double> projectTimes, bareTimes;
    bool projectFirst = true;
    for (int r = 0; r < std::max(rounds, MinimumRatioRounds); ++r) {
        double projectSum = 0, bareSum = 0;
        for (int i = 0; i < runs; ++i, projectFirst = !projectFirst) {
            if (projectFirst)
                projectSum += project();
            bareSum += bare();
            if (!projectFirst)
                projectSum += project();
        }
        projectTimes.push_back(projectSum / runs);
        bareTimes.push_back(bareSum / runs);
    }
    return MediansOfRounds(projectTimes, bareTimes);
}

// The same with the whole of each call measured, by `timed`.
inline RatioResult MeasureInterleaved(const std::function<void()> &project,
                                      const std::function<void()> &bare, int rounds,
                                      RunTimer timed = PathSecondsOf)
{
    return MeasureInterleavedRuns([&] { return timed(project); }, [&] { return timed(bare); },
                                  rounds, std::numeric_limits<int>::max());
}

// The ratio to three places, so that one just past its goal never prints as the goal itself
// (0.804 against 0.8).
inline void PrintRatio(const char *path, double ratio, double limit)
{
    std::printf("ratio %s: %.3f (goal <= %g)\n", path, ratio, limit);
    std::fflush(stdout);
}

inline void PrintDetail(const char *what, const RatioResult &r)
{
    std::fprintf(stderr,
                 "  %s: project %.3f ms, bare %.3f ms, ratio of the rounds %.3f (quartiles %.3f, "
                 "%.3f)\n",
                 what, r.project * 1000, r.bare * 1000, r.roundRatio, r.lowRatio, r.highRatio);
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
