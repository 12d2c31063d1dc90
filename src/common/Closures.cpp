#include "common/Closures.h"

#include <QElapsedTimer>

#include "common/AppException.h"
#include "common/ErrorLog.h"

#include <atomic>
#include <exception>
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
