#pragma once
// Runs a piece of a test in a forked child under resource limits: a small file-size limit
// stands in for a full disk (writes past it fail with EFBIG instead of raising SIGXFSZ), an
// address-space limit for a machine short of memory. The child's own crash is reported, not
// suffered by the test process.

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

struct ChildLimits {
    long long fileSizeBytes = -1;     // RLIMIT_FSIZE; -1 leaves it
    long long addressSpaceBytes = -1; // RLIMIT_AS; -1 leaves it
    int timeoutSeconds = 120;         // the child is killed after this
};

struct ChildOutcome {
    bool exited = false;     // ended through exit() (the body returned)
    int exitCode = -1;       // the body's return value when exited
    int signal = 0;          // the signal that ended it otherwise (SIGKILL after the timeout)
    long long peakRssKb = 0; // the child's peak resident size (ru_maxrss)
    QString describe() const;
};

// Forks, applies the limits, runs body in the child and ends the child with its return value
// (without running atexit handlers or static destructors, which belong to the parent).
ChildOutcome RunInChild(const std::function<int()> &body, const ChildLimits &limits = {});

// Reports a step of a child's body that failed on the standard error, which the test's output
// shows; answers the code given, for the body to return (a bit per step where several can fail).
int ChildStepFailed(const QString &what, int code = 1);
