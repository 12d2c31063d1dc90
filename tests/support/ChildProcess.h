#pragma once
// Runs a piece of a test in a forked child under resource limits: a small file-size limit
// stands in for a full disk (writes past it fail with EFBIG instead of raising SIGXFSZ), an
// address-space limit for a machine short of memory. The child's own crash is reported, not
// suffered by the test process.
//
// A child that never ends is ended by its work, not by the clock: its CPU time is bounded, which
// a busy machine does not spend for it, and only a child that never ends without working (a
// pipe's open, a lock, a thread that never comes) meets the wall-clock backstop, far beyond.

#include <QString>

#include <functional>

// Whether a process's resident memory is the program's own. Under AddressSanitizer every block
// carries guard zones and freed blocks are held back a while, so that a peak measures the
// sanitizer: tests check their memory bounds in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ResidentMemoryIsTheProgramsOwn = false;
#else
constexpr bool ResidentMemoryIsTheProgramsOwn = true;
#endif

// How many times longer the same work takes in this build: a sanitizer build (scripts/sanitize)
// is unoptimised and checks every access. The time bounds below are set for the plain build and
// scaled by it, as ctest's time limit is (tests/CMakeLists.txt).
#ifdef QV_BUILD_SLOWDOWN
constexpr int BuildSlowdown = QV_BUILD_SLOWDOWN;
#else
constexpr int BuildSlowdown = 1;
#endif

struct ChildLimits {
    long long fileSizeBytes = -1;     // RLIMIT_FSIZE; -1 leaves it
    long long addressSpaceBytes = -1; // RLIMIT_AS; -1 leaves it
    // The child's work: once the CPU time of all its threads passes this (RLIMIT_CPU, times
    // BuildSlowdown), it ends by SIGXCPU.
    int cpuSeconds = 120;
    // The backstop for a child that waits for ever: it is killed (SIGKILL) after this much time
    // by the clock, times BuildSlowdown. Within ctest's limit for a test.
    int wallSeconds = 240;
};

// The backstop of a long test's child (QV_LONG_TESTS, tests/CMakeLists.txt), within ctest's
// limit for such a test (1800 s, times BuildSlowdown).
constexpr int LongTestWallSeconds = 1700;

struct ChildOutcome {
    bool exited = false;       // ended through exit() (the body returned)
    int exitCode = -1;         // the body's return value when exited
    int signal = 0;            // the signal that ended it otherwise (SIGXCPU past its work)
    bool pastBackstop = false; // killed (SIGKILL) at the wall-clock backstop
    long long peakRssKb = 0;   // the child's peak resident size (ru_maxrss)
    QString describe() const;
};

// Forks, applies the limits, runs body in the child and ends the child with its return value
// (without running atexit handlers or static destructors, which belong to the parent).
ChildOutcome RunInChild(const std::function<int()> &body, const ChildLimits &limits = {});

// Reports a step of a child's body that failed on the standard error, which the test's output
// shows; answers the code given, for the body to return (a bit per step where several can fail).
int ChildStepFailed(const QString &what, int code = 1);
