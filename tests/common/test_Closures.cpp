#include "ChildProcess.h"

#include "common/Closures.h"
#include "common/Globals.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace
{

// A window's stand-in: records what its main-thread steps received and on which thread.
class Recorder : public QObject
{
  public:
    void ShowState(bool on, const QString &text)
    {
        calls << QString("%1:%2").arg(on).arg(text);
        onMainThread = onMainThread && IsMainThread();
    }
    void Step(int n)
    {
        calls << QString::number(n);
        ++stepsRun;
    }
    void Touch() { calls << "touch"; }
    void ThreeValues(int a, int b, QString text)
    {
        calls << QString("%1,%2,%3").arg(a).arg(b).arg(text);
    }

    QStringList calls;
    bool onMainThread = true;
    static inline std::atomic<int> stepsRun{0};
};

// How long a test waits at most for its workers: far beyond what they need on a busy machine.
constexpr int WorkersEndWithinMs = 30000;

class ClosuresTest : public ::testing::Test
{
  protected:
    void TearDown() override { ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs)); }

    // Two bodies that each wait a while for the other to arrive: `overlapped` counts those that
    // saw it, 2 when they ran side by side.
    struct TwoThatMeet {
        std::atomic<int> arrived{0};
        std::atomic<int> overlapped{0};
        void meet()
        {
            ++arrived;
            QDeadlineTimer otherStarts(WorkersEndWithinMs / 2);
            while (arrived < 2 && !otherStarts.hasExpired())
                QThread::msleep(1);
            if (arrived == 2)
                ++overlapped;
        }
    };
};

TEST_F(ClosuresTest, WorkerStepsRunOnTheMainThreadWithCopiedValues)
{
    auto *window = new Recorder;
    QPointer<Recorder> self(window);
    std::atomic<bool> sawEffect{false};
    StartBackgroundThread([self, &sawEffect] {
        QString text = QStringLiteral("正在加载数据，请稍候......");
        WindowStep2<bool, QString> busyOn(self, &Recorder::ShowState, true, text);
        text = QStringLiteral("changed after the step was built");
        EXPECT_TRUE(busyOn.Synchronize());
        // Synchronize returned only after the main thread ran the step.
        sawEffect = !self.isNull();
        WindowStep3<int, int, QString>(self, &Recorder::ThreeValues, 1, 2, "c").Synchronize();
        MakeSyncProcedure(self, &Recorder::Step, 7).Synchronize();
        MakeSyncProcedure(self, &Recorder::Touch).Synchronize();
        WindowStep2<bool, QString>(self, &Recorder::ShowState, false, QString()).Synchronize();
    });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    EXPECT_TRUE(sawEffect);
    EXPECT_EQ(window->calls,
              (QStringList{"1:正在加载数据，请稍候......", "1,2,c", "7", "touch", "0:"}));
    EXPECT_TRUE(window->onMainThread);
    delete window;
}

TEST_F(ClosuresTest, AWindowDeletedFirstDropsItsSteps)
{
    auto *window = new Recorder;
    QPointer<Recorder> self(window);
    std::promise<void> windowGone;
    std::shared_future<void> gone = windowGone.get_future().share();
    std::atomic<int> answer{-1};
    StartBackgroundThread([self, gone, &answer] {
        gone.wait();
        answer = WindowStep1<int>(self, &Recorder::Step, 1).Synchronize() ? 1 : 0;
    });
    delete window;
    windowGone.set_value();
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    EXPECT_EQ(answer, 0);
}

TEST_F(ClosuresTest, PostedStepsAreDroppedWhenTheWindowGoesBeforeTheyRun)
{
    auto *window = new Recorder;
    QPointer<Recorder> self(window);
    StartBackgroundThread([self] { WindowStep1<int>(self, &Recorder::Step, 5).Post(); });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs)); // runs the posted step
    EXPECT_EQ(window->calls, QStringList{"5"});

    std::atomic<bool> posted{false};
    StartBackgroundThread([self, &posted] {
        WindowStep1<int>(self, &Recorder::Step, 6).Post();
        posted = true;
    });
    while (!posted)
        QThread::msleep(1); // no events processed: the step is still queued
    const int before = Recorder::stepsRun;
    delete window;
    QCoreApplication::processEvents();
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    EXPECT_EQ(Recorder::stepsRun, before);
}

TEST_F(ClosuresTest, StepsBuiltOnTheMainThreadRunAtOnce)
{
    Recorder window;
    const QPointer<Recorder> self(&window);
    EXPECT_TRUE(WindowStep1<int>(self, &Recorder::Step, 3).Synchronize());
    EXPECT_EQ(window.calls, QStringList{"3"});
}

TEST_F(ClosuresTest, TwoWorkersOfOneWindowRunAtTheSameTime)
{
    TwoThatMeet two;
    const auto body = [&] { two.meet(); };
    StartBackgroundThread(body);
    StartBackgroundThread(body);
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    EXPECT_EQ(two.overlapped, 2);
    EXPECT_EQ(RunningBackgroundThreads(), 0);
}

// A step posted as a worker ends may start the next worker (a load after a save): the wait
// covers that one too, or a window's end would run on beside it.
TEST_F(ClosuresTest, WorkersStartedByTheLastStepsAreWaitedForToo)
{
    static std::atomic<bool> nextDone{false};
    nextDone = false;
    StartBackgroundThread([] {
        PostToMainThread([] {
            StartBackgroundThread([] {
                QThread::msleep(30);
                nextDone = true;
            });
        });
    });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    EXPECT_TRUE(nextDone);
    EXPECT_EQ(RunningBackgroundThreads(), 0);
}

// What a worker thread does as it ends (its thread-local objects going) is over when the wait
// returns: the end of a program or of a test must not overlap it. The slow end stands for a
// connection closing on a busy machine.
TEST_F(ClosuresTest, TheWaitReturnsOnlyOnceTheWorkersThreadsHaveEnded)
{
    static std::atomic<int> endsDone{0};
    struct SlowThreadEnd {
        ~SlowThreadEnd()
        {
            QThread::msleep(50);
            ++endsDone;
        }
    };
    endsDone = 0;
    for (int i = 0; i < 3; ++i)
        StartBackgroundThread([] {
            thread_local SlowThreadEnd slowEnd;
            (void)slowEnd;
        });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    EXPECT_EQ(endsDone, 3);
}

TEST_F(ClosuresTest, AnEscapingExceptionIsLoggedAndEndsOnlyItsWorker)
{
    QTemporaryDir folder;
    const QString savedFolder = AppFolder;
    AppFolder = folder.path();
    StartBackgroundThread([] { throw std::runtime_error("worker broke"); });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    AppFolder = savedFolder;
    QStringList logs = QDir(folder.filePath("ErrorLog")).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile log(folder.filePath("ErrorLog/" + logs.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(text.contains("[Thread_10000] [0_-1_0] worker broke")) << text.toStdString();
}

TEST_F(ClosuresTest, TheKeptWorkerRunsItsBodiesInTurnOnOneThreadThatStays)
{
    SetKeptWorkerIdleTime(60000);
    std::mutex mutex;
    QStringList order;
    std::set<std::thread::id> threads;
    thread_local int bodiesSeenByThisThread = 0;
    std::atomic<int> mostSeen{0};
    std::promise<void> firstMayEnd;
    std::shared_future<void> firstEnds = firstMayEnd.get_future().share();
    for (int n = 0; n < 5; ++n)
        StartOnKeptWorker([&, n, firstEnds] {
            if (n == 0)
                firstEnds.wait(); // the later bodies wait for the first
            std::lock_guard lock(mutex);
            order << QString::number(n);
            threads.insert(std::this_thread::get_id());
            mostSeen = ++bodiesSeenByThisThread;
        });
    // Each body counts among the running workers until it has run.
    EXPECT_GE(RunningBackgroundThreads(), 5);
    firstMayEnd.set_value();
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    EXPECT_EQ(order, QStringList({"0", "1", "2", "3", "4"}));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    // What the thread keeps serves the bodies that come later.
    StartOnKeptWorker([&] { mostSeen = ++bodiesSeenByThisThread; });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    EXPECT_EQ(mostSeen, 6);
    EXPECT_TRUE(EndKeptWorker(WorkersEndWithinMs));
}

TEST_F(ClosuresTest, TheKeptWorkerEndsWhenIdleAndStartsAgain)
{
    static std::atomic<bool> firstThreadEnded{false};
    struct ThreadEnd {
        ~ThreadEnd() { firstThreadEnded = true; }
    };
    firstThreadEnded = false;
    SetKeptWorkerIdleTime(20);
    thread_local int bodiesSeenByThisThread = 0;
    int first = 0, second = 0;
    StartOnKeptWorker([&] {
        thread_local ThreadEnd end;
        (void)end;
        first = ++bodiesSeenByThisThread;
    });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    // Past the idle time the thread ends by itself.
    ASSERT_TRUE(QTest::qWaitFor([] { return firstThreadEnded.load(); }, WorkersEndWithinMs));
    QTemporaryDir folder;
    const QString savedFolder = AppFolder;
    AppFolder = folder.path();
    StartOnKeptWorker([] { throw std::runtime_error("kept worker broke"); });
    StartOnKeptWorker([&] { second = ++bodiesSeenByThisThread; });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    AppFolder = savedFolder;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1); // a new thread, and the body after a failed one still ran
    EXPECT_EQ(QDir(folder.filePath("ErrorLog")).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(EndKeptWorker(WorkersEndWithinMs));
    SetKeptWorkerIdleTime(60000);
}

// The loads of the windows: bodies side by side, each on a thread of the pool that stays for the
// next body, so that what a thread keeps (its connections) serves the loads that follow. Every
// wait is for what the bodies did, so that the verdict holds however the threads are scheduled.
TEST_F(ClosuresTest, TheKeptPoolRunsBodiesSideBySideOnThreadsThatStay)
{
    ASSERT_TRUE(EndKeptWorker(WorkersEndWithinMs)); // no thread of the pool left by another test
    SetKeptWorkerIdleTime(60000);
    thread_local int bodiesSeenByThisThread = 0;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> inside{0};
    std::promise<void> leave;
    const std::shared_future<void> mayLeave = leave.get_future().share();
    const auto held = [&] {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        ++bodiesSeenByThisThread;
        ++inside;
        mayLeave.wait();
    };
    StartOnKeptPool(held);
    StartOnKeptPool(held);
    // Neither waits for the other to end: both are inside at once, each counted as running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inside == 2; }, WorkersEndWithinMs));
    EXPECT_EQ(RunningBackgroundThreads(), 2);
    leave.set_value();
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

    // The bodies given once the earlier ones have run find the threads waiting, with what they
    // kept: no new thread, and one after the other on one thread, so that an idle one ends.
    std::set<std::thread::id> laterThreads;
    int leastSeen = 2;
    for (int n = 0; n < 4; ++n) {
        StartOnKeptPool([&] {
            std::lock_guard lock(mutex);
            laterThreads.insert(std::this_thread::get_id());
            leastSeen = std::min(leastSeen, ++bodiesSeenByThisThread);
        });
        ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    }
    ASSERT_EQ(laterThreads.size(), 1u);
    EXPECT_EQ(threads.count(*laterThreads.begin()), 1u);
    EXPECT_EQ(leastSeen, 2); // each ran after a body of its thread's
    EXPECT_TRUE(EndKeptWorker(WorkersEndWithinMs));
}

TEST_F(ClosuresTest, TheKeptPoolsThreadsEndWhenIdleOrAtTheEndAndComeBack)
{
    static std::atomic<int> threadsEnded{0};
    struct ThreadEnd {
        ~ThreadEnd() { ++threadsEnded; }
    };
    threadsEnded = 0;
    ASSERT_TRUE(EndKeptWorker(WorkersEndWithinMs));
    SetKeptWorkerIdleTime(20);
    StartOnKeptPool([] {
        thread_local ThreadEnd end;
        (void)end;
    });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    // Past the idle time the thread ends by itself, its thread-local objects with it.
    ASSERT_TRUE(QTest::qWaitFor([] { return threadsEnded == 1; }, WorkersEndWithinMs));

    SetKeptWorkerIdleTime(60000);
    QTemporaryDir folder;
    const QString savedFolder = AppFolder;
    AppFolder = folder.path();
    std::atomic<bool> afterTheFailure{false};
    StartOnKeptPool([] {
        thread_local ThreadEnd end;
        (void)end;
        throw std::runtime_error("pool body broke");
    });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    StartOnKeptPool([&] { afterTheFailure = true; });
    ASSERT_TRUE(WaitForBackgroundThreads(WorkersEndWithinMs));
    AppFolder = savedFolder;
    EXPECT_TRUE(afterTheFailure); // a new thread, or the same one after the failed body
    EXPECT_EQ(QDir(folder.filePath("ErrorLog")).entryList(QDir::Files).size(), 1);
    // The end of the program ends the threads that wait, and what they kept goes with them.
    EXPECT_TRUE(EndKeptWorker(WorkersEndWithinMs));
    EXPECT_EQ(threadsEnded, 2);
}

// Ends of threads that do not come, as a hung library can hold one: no wait for them lasts for
// ever. Each case runs in a child of its own (a wait that never returns shows as a child killed
// after its time), whose held thread the child's end leaves behind.
class ClosuresThreadEndTest : public ClosuresTest
{
  protected:
    // A thread-local object whose destruction holds its thread's end until released.
    struct HeldThreadEnd {
        static inline std::atomic<bool> released{false};
        ~HeldThreadEnd()
        {
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    static void holdTheThreadsEnd()
    {
        thread_local HeldThreadEnd held;
        (void)held;
    }
    static int runInChild(const std::function<int()> &body)
    {
        HeldThreadEnd::released = false;
        EXPECT_TRUE(EndKeptWorker(WorkersEndWithinMs)); // the child starts from no kept worker
        ChildLimits limits;
        limits.wallSeconds = 60;
        const ChildOutcome outcome = RunInChild(body, limits);
        EXPECT_TRUE(outcome.exited) << outcome.describe().toStdString();
        return outcome.exitCode;
    }
    static constexpr int ShortWaitMs = 200;
};

TEST_F(ClosuresThreadEndTest, AWorkerThreadThatDoesNotEndFailsTheWaitAndIsJoinedByALaterOne)
{
    EXPECT_EQ(runInChild([] {
                  StartBackgroundThread(&holdTheThreadsEnd);
                  if (WaitForBackgroundThreads(ShortWaitMs))
                      return ChildStepFailed("the wait answered true while a thread was ending");
                  HeldThreadEnd::released = true;
                  if (!WaitForBackgroundThreads(WorkersEndWithinMs))
                      return ChildStepFailed("the ended thread was not joined", 2);
                  return 0;
              }),
              0);
}

// The kept worker and the threads of the kept pool alike.
TEST_F(ClosuresThreadEndTest, AKeptThreadThatDoesNotEndIsLeftAndTheNextBodyGetsAThreadOfItsOwn)
{
    const struct {
        const char *name;
        void (*start)(std::function<void()>);
    } starts[] = {{"kept worker", &StartOnKeptWorker}, {"kept pool", &StartOnKeptPool}};
    for (const auto &kept : starts) {
        SCOPED_TRACE(kept.name);
        EXPECT_EQ(runInChild([&] {
                      kept.start(&holdTheThreadsEnd);
                      if (!WaitForBackgroundThreads(WorkersEndWithinMs))
                          return ChildStepFailed("the held body did not run", 8);
                      if (EndKeptWorker(ShortWaitMs))
                          return ChildStepFailed("the end answered true while a thread was ending");
                      std::atomic<bool> ran{false};
                      kept.start([&] { ran = true; });
                      if (!WaitForBackgroundThreads(WorkersEndWithinMs) || !ran)
                          return ChildStepFailed("the next body did not run", 2);
                      if (!EndKeptWorker(WorkersEndWithinMs))
                          return ChildStepFailed("the next kept thread did not end", 4);
                      return 0;
                  }),
                  0);
    }
}

// The end of the program tells the kept worker and the threads of the kept pool to end at once
// and waits for them all by one deadline. Here the end of each thread waits until the other has
// been told (has run the routine of its end): an end that told one only once the other had
// ended would leave the first to wait out its whole time, and answer false.
TEST_F(ClosuresThreadEndTest, TheKeptWorkerAndThePoolAreToldToEndTogether)
{
    EXPECT_EQ(runInChild([] {
                  enum Kept { Worker, Pool, NoKept };
                  static std::atomic<bool> told[NoKept];
                  static thread_local Kept kept = NoKept;
                  struct EndAfterTheOther {
                      ~EndAfterTheOther()
                      {
                          while (!told[kept == Worker ? Pool : Worker])
                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      }
                  };
                  SetKeptWorkerIdleTime(60000);
                  SetWorkerEndRoutine([] {
                      if (kept != NoKept)
                          told[kept] = true;
                  });
                  const auto heldAs = [](Kept which) {
                      return [which] {
                          kept = which;
                          thread_local EndAfterTheOther end;
                          (void)end;
                      };
                  };
                  StartOnKeptWorker(heldAs(Worker));
                  StartOnKeptPool(heldAs(Pool));
                  if (!WaitForBackgroundThreads(WorkersEndWithinMs))
                      return ChildStepFailed("the bodies did not run", 2);
                  if (!EndKeptWorker(WorkersEndWithinMs))
                      return ChildStepFailed("one was told to end only after the other's end");
                  return 0;
              }),
              0);
}

// The application's destructor waits for Qt's pool without a bound: a program whose pool is
// still busy at its end leaves with its exit code instead.
TEST_F(ClosuresThreadEndTest, AProgramWhosePoolIsStillBusyEndsWithItsCode)
{
    EXPECT_EQ(runInChild([] {
                  QThreadPool::globalInstance()->start([] {
                      while (!HeldThreadEnd::released)
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  });
                  EndQtThreadPool(ShortWaitMs, 7);
                  return 0;
              }),
              7);
}

} // namespace
