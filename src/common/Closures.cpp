#include "common/Closures.h"

#include <QElapsedTimer>

#include "common/AppException.h"
#include "common/ErrorLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// The threads of StartBackgroundThread. Each is joined once its body has run, so that what a
// thread does as it ends (what its thread-local objects hold, Qt's record of the thread) is over
// before a caller of WaitForBackgroundThreads goes on: at the end of the program that would
// otherwise overlap the statics going away, and crash or hang in them. Never destroyed, for a
// thread that is still running when the program ends.
struct WorkerThread {
    std::thread thread;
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

// Joins the threads whose bodies have run: they have only their thread's end left, and the
// routine of the worker's end has already closed what they kept.
void joinEndedWorkers()
{
    std::vector<std::thread> ended;
    {
        WorkerThreads &threads = workerThreads();
        std::lock_guard lock(threads.mutex);
        std::erase_if(threads.list, [&](WorkerThread &worker) {
            if (!worker.bodyDone->load())
                return false;
            ended.push_back(std::move(worker.thread));
            return true;
        });
    }
    for (std::thread &thread : ended)
        thread.join();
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
    joinEndedWorkers(); // so that ended threads do not pile up in a long session
    auto bodyDone = std::make_shared<std::atomic<bool>>(false);
    ++runningWorkers;
    try {
        std::thread thread([body = std::move(body_), bodyDone] {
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

// A kept thread that is about to leave its loop closes what it kept (its connections) through the
// routine every worker runs after its body, while the thread is still whole, rather than leaving
// it to the thread's own objects as they go. The lock is given back meanwhile; true when a body
// came in the meantime, which the thread then runs.
bool closeBeforeLeaving(std::unique_lock<std::mutex> &lock,
                        const std::deque<std::function<void()>> &bodies)
{
    lock.unlock();
    runWorkerEndRoutine();
    lock.lock();
    return !bodies.empty();
}

struct KeptWorker {
    std::mutex mutex;
    std::condition_variable wake;  // a body came, or the worker is to end
    std::condition_variable ended; // the worker's loop is over
    std::deque<std::function<void()>> bodies;
    std::thread thread;
    bool running = false;
    bool ending = false;
    std::chrono::milliseconds idleTime{60000};
};

// Never destroyed: the thread may still wait on it while the program's statics go.
KeptWorker &keptWorker()
{
    static KeptWorker *worker = new KeptWorker;
    return *worker;
}

void runKeptWorker()
{
    KeptWorker &w = keptWorker();
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.wake.wait_for(lock, w.idleTime, [&] { return !w.bodies.empty() || w.ending; });
        if (w.bodies.empty() && !closeBeforeLeaving(lock, w.bodies))
            break; // idle for the whole time, or told to end
        std::function<void()> body = std::move(w.bodies.front());
        w.bodies.pop_front();
        lock.unlock();
        runGuarded(body);
        --runningWorkers;
        lock.lock();
    }
    w.running = false;
    w.ended.notify_all();
}

} // namespace

void StartOnKeptWorker(std::function<void()> body)
{
    KeptWorker &w = keptWorker();
    std::lock_guard lock(w.mutex);
    ++runningWorkers;
    w.bodies.push_back(std::move(body));
    if (w.running) {
        w.wake.notify_one();
        return;
    }
    if (w.thread.joinable())
        w.thread.join(); // the last one has left its loop and is only ending
    w.ending = false;
    w.running = true;
    w.thread = std::thread(runKeptWorker);
}

namespace
{

// The kept pool: threads that run one body at a time each. A body goes to the thread that went
// idle last, so that loads one after the other run on one thread, whose connection and whose
// pages of the file SQLite has read are warm, and the threads that stay idle end in their time.
struct KeptPool {
    // A thread waiting for a body; the body is handed to it there.
    struct Waiter {
        std::condition_variable wake;
        std::function<void()> body;
    };
    std::mutex mutex;
    std::condition_variable ended;     // a thread has left its loop
    std::vector<Waiter *> waiting;     // the threads waiting for a body, the latest last
    std::vector<WorkerThread> threads; // joined once they have left their loop
    int running = 0;                   // threads in their loop
    bool ending = false;
    std::chrono::milliseconds idleTime{60000};
};

// Never destroyed, as the kept worker.
KeptPool &keptPool()
{
    static KeptPool *pool = new KeptPool;
    return *pool;
}

void runKeptPoolThread(std::function<void()> body, const std::shared_ptr<std::atomic<bool>> &left)
{
    KeptPool &pool = keptPool();
    std::unique_lock lock(pool.mutex);
    while (body) {
        lock.unlock();
        runGuarded(body);
        body = nullptr; // what the body held goes before it counts as run
        --runningWorkers;
        lock.lock();
        if (pool.ending)
            break;
        KeptPool::Waiter me;
        pool.waiting.push_back(&me);
        me.wake.wait_for(lock, pool.idleTime, [&] { return me.body || pool.ending; });
        body = std::move(me.body); // a body handed over also took the thread off the list
        if (!body)
            std::erase(pool.waiting, &me); // idle for the whole time, or told to end
    }
    // The thread's connections close through the routine every worker runs after its body,
    // while the thread is still whole; no body can reach it any more.
    lock.unlock();
    runWorkerEndRoutine();
    lock.lock();
    --pool.running;
    left->store(true);
    pool.ended.notify_all();
}

// Joins the threads of the pool that have left their loop. The caller holds the pool's lock.
void joinLeftPoolThreads(KeptPool &pool)
{
    std::erase_if(pool.threads, [](WorkerThread &t) {
        if (!t.bodyDone->load())
            return false;
        t.thread.join();
        return true;
    });
}

bool endKeptPool(int timeoutMs)
{
    KeptPool &pool = keptPool();
    std::unique_lock lock(pool.mutex);
    pool.ending = true;
    for (KeptPool::Waiter *waiter : pool.waiting)
        waiter->wake.notify_one();
    const bool allLeft = pool.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                             [&] { return pool.running == 0; });
    joinLeftPoolThreads(pool);
    for (WorkerThread &t : pool.threads)
        t.thread.detach(); // still busy (perhaps waiting for this thread): left to end alone
    pool.threads.clear();
    pool.ending = false;
    return allLeft;
}

bool endKeptWorker(int timeoutMs)
{
    KeptWorker &w = keptWorker();
    std::unique_lock lock(w.mutex);
    w.ending = true;
    w.wake.notify_one();
    if (!w.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !w.running; })) {
        w.thread.detach(); // still busy (perhaps waiting for this thread): left to end alone
        return false;
    }
    if (w.thread.joinable())
        w.thread.join();
    return true;
}

} // namespace

void StartOnKeptPool(std::function<void()> body)
{
    KeptPool &pool = keptPool();
    std::lock_guard lock(pool.mutex);
    joinLeftPoolThreads(pool);
    ++runningWorkers;
    if (!pool.waiting.empty()) {
        KeptPool::Waiter *latest = pool.waiting.back();
        pool.waiting.pop_back();
        latest->body = std::move(body);
        latest->wake.notify_one();
        return;
    }
    auto left = std::make_shared<std::atomic<bool>>(false);
    ++pool.running;
    try {
        pool.threads.push_back({std::thread([body = std::move(body), left]() mutable {
                                    runKeptPoolThread(std::move(body), left);
                                }),
                                left});
    } catch (...) {
        --pool.running; // no thread could be made: nothing runs
        --runningWorkers;
        throw;
    }
}

bool EndKeptWorker(int timeoutMs)
{
    const bool workerEnded = endKeptWorker(timeoutMs);
    return endKeptPool(timeoutMs) && workerEnded;
}

void SetKeptWorkerIdleTime(int ms)
{
    {
        KeptWorker &w = keptWorker();
        std::lock_guard lock(w.mutex);
        w.idleTime = std::chrono::milliseconds(ms);
    }
    KeptPool &pool = keptPool();
    std::lock_guard lock(pool.mutex);
    pool.idleTime = std::chrono::milliseconds(ms);
}

int RunningBackgroundThreads()
{
    return runningWorkers.load();
}

bool WaitForBackgroundThreads(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const bool serveSteps = IsMainThread() && QCoreApplication::instance();
    for (;;) {
        while (runningWorkers.load() > 0) {
            if (clock.elapsed() >= timeoutMs)
                return false;
            if (serveSteps)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        joinEndedWorkers();
        if (serveSteps)
            QCoreApplication::processEvents(); // steps the workers posted last
        // Those steps may have started workers of their own: they are waited for too.
        if (runningWorkers.load() == 0)
            return true;
    }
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
