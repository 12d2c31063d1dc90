#include "common/Closures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

namespace {
std::atomic<int> runningWorkers{0};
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

void StartBackgroundThread(std::function<void()> body)
{
    ++runningWorkers;
    std::thread([body = std::move(body)] {
        try {
            body();
        } catch (...) {
        }
        --runningWorkers;
    }).detach();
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
        QCoreApplication::processEvents();
    return true;
}
