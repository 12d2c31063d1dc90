// The child-process seam that stands in for a full disk or a short memory.
#include "ChildProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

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

TEST(ChildProcessTest, CrashAndTimeoutAreReportedAsSignals)
{
    const ChildOutcome crashed = RunInChild([] {
        // As the system ends a process that crashes, whatever handler a sanitizer installed.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 0;
    });
    EXPECT_FALSE(crashed.exited);
    EXPECT_EQ(crashed.signal, SIGSEGV);

    const ChildOutcome stuck = RunInChild(
        [] {
            for (;;)
                pause();
            return 0;
        },
        {.timeoutSeconds = 1});
    EXPECT_EQ(stuck.signal, SIGKILL);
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
