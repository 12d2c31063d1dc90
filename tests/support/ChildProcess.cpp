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

void applyLimit(int resource, long long bytes)
{
    if (bytes < 0)
        return;
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    limit.rlim_max = static_cast<rlim_t>(bytes);
    setrlimit(resource, &limit);
}

} // namespace

QString ChildOutcome::describe() const
{
    if (exited)
        return QStringLiteral("exit code %1, peak %2 KB").arg(exitCode).arg(peakRssKb);
    return QStringLiteral("signal %1 (%2), peak %3 KB")
        .arg(signal)
        .arg(QString::fromLocal8Bit(strsignal(signal)))
        .arg(peakRssKb);
}

ChildOutcome RunInChild(const std::function<int()> &body, const ChildLimits &limits)
{
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        applyLimit(RLIMIT_FSIZE, limits.fileSizeBytes);
        applyLimit(RLIMIT_AS, limits.addressSpaceBytes);
        int code = 125;
        try {
            code = body();
        } catch (...) {
            code = 124;
        }
        _exit(code);
    }
    ChildOutcome outcome;
    int status = 0;
    rusage usage{};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeoutSeconds);
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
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
