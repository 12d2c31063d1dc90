// The child-process seam that stands in for a full disk or a short memory.
#include "ChildProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

#include <unistd.h>

namespace
{

TEST(ChildProcessTest, FileSizeLimitMakesWritesFailInsteadOfKilling)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    const ChildOutcome outcome = RunInChild(
        [&] {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return 2;
            const QByteArray block(64 * 1024, 'x');
            for (int i = 0; i < 16; ++i)
                if (file.write(block) != block.size() || !file.flush())
                    return 1; // the write failed, as on a full disk
            return 0;
        },
        {.fileSizeBytes = 100 * 1024});
    ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_LE(QFileInfo(path).size(), 100 * 1024);
}

TEST(ChildProcessTest, ACrashIsReportedAsItsSignal)
{
    const ChildOutcome crashed = RunInChild([] {
        // As the system ends a process that crashes, whatever handler a sanitizer installed.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 0;
    });
    EXPECT_FALSE(crashed.exited);
    EXPECT_EQ(crashed.signal, SIGSEGV);
    EXPECT_FALSE(crashed.pastBackstop);
}

// A child is bounded by the work it does: one that works for ever ends at its CPU bound, one
// that waits for ever at the wall-clock backstop, and one that waits longer than its CPU bound
// while the clock runs, as a child on a busy machine does, is not cut short.
TEST(ChildProcessTest, AChildEndsAtItsCpuBoundOrAtTheBackstop)
{
    struct Case {
        const char *name;
        std::function<int()> body;
        ChildLimits limits;
        bool exited;
        int signal;
        bool pastBackstop;
    };
    const auto spin = [] {
        for (;;)
            asm volatile("" ::: "memory"); // a loop the compiler keeps
        return 0;
    };
    const auto waitForEver = [] {
        for (;;)
            pause();
        return 0;
    };
    const auto waitPastTheCpuBound = [] {
        ::sleep(unsigned(BuildSlowdown) + 2);
        return 0;
    };
    const std::vector<Case> cases = {
        {"works for ever", spin, {.cpuSeconds = 1}, false, SIGXCPU, false},
        {"works for ever, ignoring SIGXCPU",
         [&] {
             std::signal(SIGXCPU, SIG_IGN);
             return spin();
         },
         {.cpuSeconds = 1},
         false,
         SIGKILL,
         false},
        {"waits for ever", waitForEver, {.cpuSeconds = 1, .wallSeconds = 1}, false, SIGKILL, true},
        {"waits past its CPU bound", waitPastTheCpuBound, {.cpuSeconds = 1}, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = RunInChild(c.body, c.limits);
        EXPECT_EQ(outcome.exited, c.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.signal, c.signal) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.pastBackstop, c.pastBackstop);
    }
}

TEST(ChildProcessTest, PeakMemoryIsMeasured)
{
    const ChildOutcome outcome = RunInChild([] {
        std::vector<char> block(64 * 1024 * 1024, 1);
        return block[12345] == 1 ? 0 : 1;
    });
    ASSERT_TRUE(outcome.exited);
    EXPECT_GE(outcome.peakRssKb, 60 * 1024);
}

} // namespace
