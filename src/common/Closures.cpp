#include "common/Closures.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <pthread.h>
#include <time.h>

namespace
{

std::atomic<int> runningWorkers{0};

void runGuarded(const std::function<void()> &body)
{
    try {
        body();
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("Thread_10000"), e.message(), -1, 0);
    } catch (const std::exception &e) {
        ErrorLogWriter(QStringLiteral("Thread_10000"), QString::fromUtf8(e.what()), -1, 0);
    } catch (...) {
        ErrorLogWriter(QStringLiteral("Thread_10000"), QStringLiteral("unknown exception"), -1, 0);
    }
}

std::atomic<void (*)()> workerEndRoutine{nullptr};

void runWorkerEndRoutine()
{
    if (void (*routine)() = workerEndRoutine.load())
        runGuarded(routine);
}

using Clock = std::chrono::steady_clock;

// A thread that can be waited for within a time: one whose end does not come in time (what its
// thread-local objects hold, Qt's record of the thread) is left to end by itself, so that no
// wait, at the end of the program least of all, lasts for ever.
class OwnThread
{
  public:
    OwnThread() = default;
    // Throws std::system_error when no thread can be made, as std::thread does.
    explicit OwnThread(std::function<void()> body)
    {
        auto *held = new std::function<void()>(std::move(body));
        if (const int error = ::pthread_create(&handle_, nullptr, &run, held)) {
            delete held;
            throw std::system_error(error, std::generic_category(), "pthread_create");
        }
        joinable_ = true;
    }
    OwnThread(OwnThread &&other) noexcept
        : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false))
    {
    }
    OwnThread &operator=(OwnThread &&other) noexcept
    {
        leave();
        handle_ = other.handle_;
        joinable_ = std::exchange(other.joinable_, false);
        return *this;
    }
    ~OwnThread() { leave(); }

    bool joinable() const { return joinable_; }
    // Waits until the thread has ended, or the deadline has passed; true when it has ended.
    bool joinBy(Clock::time_point deadline)
    {
        if (!joinable_)
            return true;
        const auto sinceEpoch = deadline.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
        const timespec until{time_t(seconds.count()),
                             long(std::chrono::nanoseconds(sinceEpoch - seconds).count())};
        // steady_clock is CLOCK_MONOTONIC
        if (::pthread_clockjoin_np(handle_, nullptr, CLOCK_MONOTONIC, &until) != 0)
            return false;
        joinable_ = false;
        return true;
    }
    // Leaves the thread to end by itself.
    void leave()
    {
        if (std::exchange(joinable_, false))
            ::pthread_detach(handle_);
    }

  private:
    static void *run(void *held)
    {
        const std::unique_ptr<std::function<void()>> body(
            static_cast<std::function<void()> *>(held));
        (*body)();
        return nullptr;
    }

    pthread_t handle_{};
    bool joinable_ = false;
};

// The threads of StartBackgroundThread. Each is joined once its body has run, so that what a
// thread does as it ends (what its thread-local objects hold, Qt's record of the thread) is over
// before a caller of WaitForBackgroundThreads goes on: at the end of the program that would
// otherwise overlap the statics going away, and crash or hang in them. Never destroyed, for a
// thread that is still running when the program ends.
struct WorkerThread {
    OwnThread thread;
    std::shared_ptr<std::atomic<bool>> bodyDone;
};
struct WorkerThreads {
    std::mutex mutex;
    std::vector<WorkerThread> list;
};

WorkerThreads &workerThreads()
{
    static auto *threads = new WorkerThreads;
    return *threads;
}

// Joins the threads whose bodies have run by the deadline: they have only their thread's end
// left, and the routine of the worker's end has already closed what they kept. Those still ending
// then stay for a later call; false when there are any.
bool joinEndedWorkers(Clock::time_point deadline)
{
    std::vector<WorkerThread> ended;
    WorkerThreads &threads = workerThreads();
    {
        std::lock_guard lock(threads.mutex);
        std::erase_if(threads.list, [&](WorkerThread &worker) {
            if (!worker.bodyDone->load())
                return false;
            ended.push_back(std::move(worker));
            return true;
        });
    }
    bool allJoined = true;
    for (WorkerThread &worker : ended)
        allJoined = worker.thread.joinBy(deadline) && allJoined;
    std::lock_guard lock(threads.mutex);
    for (WorkerThread &worker : ended)
        if (worker.thread.joinable())
            threads.list.push_back(std::move(worker));
    return allJoined;
}

} // namespace

void SetWorkerEndRoutine(void (*routine)())
{
    workerEndRoutine.store(routine);
}

bool IsMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void RunOnMainThread(std::function<void()> procedure)
{
    if (IsMainThread()) {
        procedure();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(procedure),
                              Qt::BlockingQueuedConnection);
}

void PostToMainThread(std::function<void()> procedure)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        procedure();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(procedure), Qt::QueuedConnection);
}

void WorkerBody::Start()
{
    joinEndedWorkers(Clock::now()); // so that ended threads do not pile up in a long session
    auto bodyDone = std::make_shared<std::atomic<bool>>(false);
    ++runningWorkers;
    try {
        OwnThread thread([body = std::move(body_), bodyDone] {
            runGuarded(body);
            runWorkerEndRoutine();
            bodyDone->store(true);
            --runningWorkers;
        });
        std::lock_guard lock(workerThreads().mutex);
        workerThreads().list.push_back({std::move(thread), std::move(bodyDone)});
    } catch (...) {
        --runningWorkers; // no thread could be made: nothing runs
        throw;
    }
}

void StartBackgroundThread(std::function<void()> body)
{
    WorkerBody(std::move(body)).Start();
}

namespace
{

// A kept pool: threads that run one body at a time each and stay while more bodies come, so that
// what a thread keeps (its connections to the data files, their prepared statements, the pages
// SQLite has read) serves the bodies that follow. A body goes to the thread that went idle last,
// so that bodies one after the other run on one thread, whose connection and pages are warm, and
// the threads that stay idle end in their time. While as many threads as the pool may have are
// busy, a body waits in turn for one of them: a pool of one thread runs its bodies one after the
// other, in the order they came.
struct KeptPool {
    // A thread waiting for a body; the body is handed to it there.
    struct Waiter {
        std::condition_variable wake;
        std::function<void()> body;
    };
    explicit KeptPool(int threadLimit) : threadLimit(threadLimit) {}
    const int threadLimit; // the most threads in their loop at once
    std::mutex mutex;
    std::condition_variable ended;            // a thread has left its loop
    std::vector<Waiter *> waiting;            // the threads waiting for a body, the latest last
    std::deque<std::function<void()>> queued; // the bodies waiting for a thread, the first first
    std::vector<WorkerThread> threads;        // joined once they have left their loop
    int running = 0;                          // threads in their loop
    bool ending = false;
    std::chrono::milliseconds idleTime{60000};
};

// The pools are never destroyed: a thread may still wait on one while the program's statics go.
// The kept worker, one thread: the saves of a bill, one after the other.
KeptPool &keptWorker()
{
    static auto *worker = new KeptPool(1);
    return *worker;
}

// The kept pool, as many threads as there are bodies at once: the loads of the windows.
KeptPool &keptPool()
{
    static auto *pool = new KeptPool(std::numeric_limits<int>::max());
    return *pool;
}

// The body that waits in turn longest, or none. The caller holds the pool's lock.
std::function<void()> takeQueuedBody(KeptPool &pool)
{
    if (pool.queued.empty())
        return nullptr;
    std::function<void()> body = std::move(pool.queued.front());
    pool.queued.pop_front();
    return body;
}

// The next body of a thread that has run one: one waiting in turn, or one handed to the thread
// while it waits the idle time; none when it was idle for the whole time, or told to end.
std::function<void()> nextBody(KeptPool &pool, std::unique_lock<std::mutex> &lock)
{
    if (std::function<void()> body = takeQueuedBody(pool))
        return body;
    if (pool.ending)
        return nullptr;
    KeptPool::Waiter me;
    pool.waiting.push_back(&me);
    me.wake.wait_for(lock, pool.idleTime, [&] { return me.body || pool.ending; });
    if (!me.body)
        std::erase(pool.waiting, &me); // a body handed over also took the thread off the list
    return std::move(me.body);
}

// A thread about to leave its loop closes what it kept (its connections) through the routine
// every worker runs after its body, while the thread is still whole, rather than leaving it to
// the thread's own objects as they go. The lock is given back meanwhile: a body that came then,
// and waits in turn because this thread still counted as busy, is this thread's to run.
std::function<void()> closeBeforeLeaving(KeptPool &pool, std::unique_lock<std::mutex> &lock)
{
    lock.unlock();
    runWorkerEndRoutine();
    lock.lock();
    return takeQueuedBody(pool);
}

// The loop of a thread of the pool: its first body, then those that come to it, until it leaves.
void runKeptPoolThread(KeptPool &pool, std::function<void()> body,
                       const std::shared_ptr<std::atomic<bool>> &left)
{
    std::unique_lock lock(pool.mutex);
    while (body) {
        lock.unlock();
        runGuarded(body);
        body = nullptr; // what the body held goes before it counts as run
        // Counted as run only under the pool's lock, which the thread keeps until it waits for
        // the next body: whoever sees every body run and gives another finds this thread
        // waiting for it, never a thread on its way back that a new one would stand in for.
        lock.lock();
        --runningWorkers;
        body = nextBody(pool, lock);
        if (!body)
            body = closeBeforeLeaving(pool, lock);
    }
    --pool.running;
    left->store(true);
    pool.ended.notify_all();
}

// Joins the threads of the pool that have left their loop and ended by the deadline; those still
// ending stay for a later call. The caller holds the pool's lock.
void joinLeftPoolThreads(KeptPool &pool, Clock::time_point deadline)
{
    std::erase_if(pool.threads,
                  [&](WorkerThread &t) { return t.bodyDone->load() && t.thread.joinBy(deadline); });
}

// Starts a thread of the pool with the body. The caller holds the pool's lock.
void startPoolThread(KeptPool &pool, std::function<void()> body)
{
    auto left = std::make_shared<std::atomic<bool>>(false);
    ++pool.running;
    try {
        pool.threads.push_back({OwnThread([&pool, body = std::move(body), left]() mutable {
                                    runKeptPoolThread(pool, std::move(body), left);
                                }),
                                left});
    } catch (...) {
        --pool.running; // no thread could be made: nothing runs
        --runningWorkers;
        throw;
    }
}

// Gives the body to the thread of the pool that went idle last, to a new thread when each is
// busy, or, when the pool has all the threads it may, to the first of them that is free. Never
// waits: the threads that have ended are joined here only when nothing is left of them to wait
// for.
void startOnPool(KeptPool &pool, std::function<void()> body)
{
    std::lock_guard lock(pool.mutex);
    joinLeftPoolThreads(pool, Clock::now());
    ++runningWorkers;
    if (!pool.waiting.empty()) {
        KeptPool::Waiter *latest = pool.waiting.back();
        pool.waiting.pop_back();
        latest->body = std::move(body);
        latest->wake.notify_one();
    } else if (pool.running >= pool.threadLimit) {
        pool.queued.push_back(std::move(body));
    } else {
        startPoolThread(pool, std::move(body));
    }
}

// Tells the threads of the pool to end once they have run the bodies they hold.
void tellToEnd(KeptPool &pool)
{
    std::lock_guard lock(pool.mutex);
    pool.ending = true;
    for (KeptPool::Waiter *waiter : pool.waiting)
        waiter->wake.notify_one();
}

// Waits for the threads of the pool, told to end, to end by the deadline.
bool waitForEnd(KeptPool &pool, Clock::time_point deadline)
{
    std::unique_lock lock(pool.mutex);
    const bool allLeft = pool.ended.wait_until(lock, deadline, [&] { return pool.running == 0; });
    joinLeftPoolThreads(pool, deadline);
    const bool allEnded = allLeft && pool.threads.empty();
    // Still busy (perhaps waiting for this thread), or their end does not come: left to end alone.
    for (WorkerThread &t : pool.threads)
        t.thread.leave();
    pool.threads.clear();
    pool.ending = false;
    return allEnded;
}

} // namespace

void StartOnKeptWorker(std::function<void()> body)
{
    startOnPool(keptWorker(), std::move(body));
}

void StartOnKeptPool(std::function<void()> body)
{
    startOnPool(keptPool(), std::move(body));
}

bool EndKeptWorker(int timeoutMs)
{
    // Both are told before either is waited for, and by one deadline, so that the end waits the
    // time once however many of them do not end.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    KeptPool *const pools[] = {&keptWorker(), &keptPool()};
    for (KeptPool *pool : pools)
        tellToEnd(*pool);
    bool allEnded = true;
    for (KeptPool *pool : pools)
        allEnded = waitForEnd(*pool, deadline) && allEnded;
    return allEnded;
}

void SetKeptWorkerIdleTime(int ms)
{
    for (KeptPool *pool : {&keptWorker(), &keptPool()}) {
        std::lock_guard lock(pool->mutex);
        pool->idleTime = std::chrono::milliseconds(ms);
    }
}

int RunningBackgroundThreads()
{
    return runningWorkers.load();
}

bool WaitForBackgroundThreads(int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool serveSteps = IsMainThread() && QCoreApplication::instance();
    for (;;) {
        while (runningWorkers.load() > 0) {
            if (Clock::now() >= deadline)
                return false;
            if (serveSteps)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        if (!joinEndedWorkers(deadline))
            return false;
        if (serveSteps)
            QCoreApplication::processEvents(); // steps the workers posted last
        // Those steps may have started workers of their own: they are waited for too.
        if (runningWorkers.load() == 0)
            return true;
    }
}

void EndQtThreadPool(int timeoutMs, int exitCode)
{
    if (QThreadPool::globalInstance()->waitForDone(timeoutMs))
        return;
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

bool WindowStep::Synchronize() const
{
    bool ran = false;
    RunOnMainThread([this, &ran] { ran = call_(); });
    return ran;
}

void WindowStep::Post() const
{
    PostToMainThread([call = call_] { call(); });
}
