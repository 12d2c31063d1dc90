#include "common/Closures.h"

#include <QElapsedTimer>

#include "common/AppException.h"
#include "common/ErrorLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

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

} // namespace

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
    ++runningWorkers;
    std::thread([body = std::move(body_)] {
        runGuarded(body);
        --runningWorkers;
    }).detach();
}

void StartBackgroundThread(std::function<void()> body)
{
    WorkerBody(std::move(body)).Start();
}

namespace
{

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
        if (w.bodies.empty())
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
    // The thread's connections close as it ends, after the lock is given back.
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

bool EndKeptWorker(int timeoutMs)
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

void SetKeptWorkerIdleTime(int ms)
{
    KeptWorker &w = keptWorker();
    std::lock_guard lock(w.mutex);
    w.idleTime = std::chrono::milliseconds(ms);
}

int RunningBackgroundThreads()
{
    return runningWorkers.load();
}

bool WaitForBackgroundThreads(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (runningWorkers.load() > 0) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        if (IsMainThread() && QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    if (IsMainThread() && QCoreApplication::instance())
        QCoreApplication::processEvents(); // steps the workers posted last
    return true;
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
