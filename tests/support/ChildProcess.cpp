/*
 * Forks a child that limits itself, runs the body and leaves through _exit, while the parent polls
 * for its end and turns the wait status into a ChildOutcome. The limits are set after the fork, so
 * they bind the child and not the test process. CPU and wall-clock bounds are stretched by
 * BuildSlowdown; the size limits are taken as given.
 */
#include "ChildProcess.h"

#include <cstdio>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

void applyLimit(int resource, long long soft, long long hard)
{
    if (soft < 0)
        return;
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(soft);
    limit.rlim_max = static_cast<rlim_t>(hard);
    setrlimit(resource, &limit);
}

void applyLimit(int resource, long long value)
{
    applyLimit(resource, value, value);
}

// The CPU bound: SIGXCPU at the soft limit, and SIGKILL a little later where the body ignores
// or handles it. No core is dumped, which would land outside the test's folder.
void applyCpuLimit(int seconds)
{
    // 120 seconds at a slowdown of 3 give a soft limit of 360 and a hard one of 362.
    const long long scaled = static_cast<long long>(seconds) * BuildSlowdown;
    applyLimit(RLIMIT_CPU, scaled, scaled + 2);
    applyLimit(RLIMIT_CORE, 0);
}

} // namespace

QString ChildOutcome::describe() const
{
    if (exited)
        return QStringLiteral("exit code %1, peak %2 KB").arg(exitCode).arg(peakRssKb);
    return QStringLiteral("signal %1 (%2)%3, peak %4 KB")
        .arg(signal)
        .arg(QString::fromLocal8Bit(strsignal(signal)))
        .arg(pastBackstop ? QStringLiteral(" at the wall-clock backstop") : QString())
        .arg(peakRssKb);
}

ChildOutcome RunInChild(const std::function<int()> &body, const ChildLimits &limits)
{
    const pid_t child = fork();
    // A failed fork gives the default outcome: not exited, exit code -1, signal 0.
    if (child < 0)
        return {};
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        applyLimit(RLIMIT_FSIZE, limits.fileSizeBytes);
        applyLimit(RLIMIT_AS, limits.addressSpaceBytes);
        applyCpuLimit(limits.cpuSeconds);
        int code = 125;
        try {
            code = body();
        } catch (...) {
            // An exception must not unwind into the parent's code copied by the fork; it ends the
            // child with 124.
            code = 124;
        }
        _exit(code);
    }
    ChildOutcome outcome;
    int status = 0;
    rusage usage{};
    const auto backstop =
        std::chrono::steady_clock::now() +
        std::chrono::seconds(static_cast<long long>(limits.wallSeconds) * BuildSlowdown);
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > backstop) {
            kill(child, SIGKILL);
            // Waits without WNOHANG, since SIGKILL cannot be ignored; this reaps the child and
            // fills in its usage. A child that exited just before the kill still reports its exit
            // code, with pastBackstop set.
            wait4(child, &status, 0, &usage);
            outcome.pastBackstop = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.peakRssKb = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

int ChildStepFailed(const QString &what, int code)
{
    std::fprintf(stderr, "%s\n", what.toUtf8().constData());
    return code;
}
