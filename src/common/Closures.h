#pragma once
// Running work on a worker thread and calling back into the main thread.
//
// A window starts its long work with StartBackgroundThread. The worker gets its inputs by value
// and never touches a widget; every step on the window (busy state, results, messages) is a
// WindowStep... built with copies of its argument values and run on the main thread while
// the worker waits (Synchronize), or without waiting (Post). A window that is deleted before a
// step runs drops the step: the window is held through a QPointer, which the window must make on
// the main thread before it starts the worker:
//
//     QPointer<SomeWindow> self(this);
//     StartBackgroundThread([self, id] {
//         WindowStep2<bool, QString>(self, &SomeWindow::ShowBusyState, true, WaitTextLoading)
//             .Synchronize();
//         MemTable rows = ...;                       // data work through the common routines
//         WindowStep1<MemTable>(self, &SomeWindow::ShowRows, rows).Synchronize();
//         WindowStep2<bool, QString>(self, &SomeWindow::ShowBusyState, false, {}).Synchronize();
//     });

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

// Runs a procedure on the main thread. Called on a worker it waits until the procedure has run;
// called on the main thread (or without an application object) it runs it at once.
void RunOnMainThread(std::function<void()> procedure);
// Queues a procedure for the main thread and returns at once.
void PostToMainThread(std::function<void()> procedure);
// True on the thread of the application object.
bool IsMainThread();

// The body of one worker thread. It runs once, on a new thread that ends when the body returns
// (WaitForBackgroundThreads, or the next start, joins it); an exception that escapes the body is
// written to the error log and goes no further.
class WorkerBody
{
  public:
    explicit WorkerBody(std::function<void()> body) : body_(std::move(body)) {}
    // Starts the thread and returns at once.
    void Start();

  private:
    std::function<void()> body_;
};

// Starts a worker thread with the body and returns at once.
void StartBackgroundThread(std::function<void()> body);
// Gives the body to the kept worker and returns at once. The kept worker is one thread that runs
// its bodies one after the other and stays while more come, so that what a thread keeps (its
// connections to the data files, their prepared statements, the pages SQLite has read) serves
// the next body too: the saves of a bill run there. It ends after waiting the idle time without
// a body; the next body starts it again. Its bodies count among the running workers until they
// have run; an exception that escapes one is logged as StartBackgroundThread's are.
void StartOnKeptWorker(std::function<void()> body);
// Gives the body to a thread of the kept pool and returns at once: to a thread that waits for a
// body, or to a new one when each is busy, so that bodies run side by side as those of
// StartBackgroundThread do. A thread of the pool stays while more bodies come, so that what it
// keeps (its connections to the data files, the pages SQLite has read) serves the loads that
// follow: a list's pages, counts and lines run there, and a click costs no thread and no opening
// of the data file. A thread ends after waiting the idle time without a body. Its bodies count
// among the running workers until they have run; an exception that escapes one is logged as
// StartBackgroundThread's are.
void StartOnKeptPool(std::function<void()> body);
// Lets the kept worker and the threads of the kept pool run the bodies they hold and end (their
// connections close as they end); false when one has not ended within the time, and it is then
// left to end by itself. For the end of the program.
bool EndKeptWorker(int timeoutMs);
// How long the kept worker and the threads of the kept pool wait for a body before they end (60
// seconds unless set).
void SetKeptWorkerIdleTime(int ms);
// The number of worker threads still running.
int RunningBackgroundThreads();
// Waits (processing the main thread's events, on the main thread) until every worker has ended
// and the steps they posted have run, or the time is up; true when none runs any more and the
// threads of the ended workers are gone. A thread whose end does not come within the time is
// waited for again by the next call.
bool WaitForBackgroundThreads(int timeoutMs);
// For the end of a program, before its application object goes, whose destructor waits for the
// threads of Qt's global pool (Qt's own work, such as a large picture's conversion) without a
// bound: waits for them within the time. When they are still busy then, the program ends here
// with the code given, its output written, rather than wait for ever.
void EndQtThreadPool(int timeoutMs, int exitCode);
// The routine a worker thread of StartBackgroundThread runs after its body, before it counts as
// ended: the data layer closes there what the thread kept open. One routine, set once.
void SetWorkerEndRoutine(void (*routine)());

// A window method bound to its window, with copies of the argument values made when the step is
// built. Each step is run once.
class WindowStep
{
  public:
    template <class W, class M>
    WindowStep(const QPointer<W> &window, M method) : WindowStep(window, method, std::tuple<>())
    {
    }

    // Runs the method on the main thread and waits for it; false when the window was gone.
    bool Synchronize() const;
    // Queues the method for the main thread and returns at once; it is dropped when the window
    // is gone by then.
    void Post() const;

  protected:
    template <class W, class M, class Tuple>
    WindowStep(const QPointer<W> &window, M method, Tuple values)
    {
        static_assert(std::is_base_of_v<QObject, W>, "the window must be a QObject");
        // The guard is a copy of the window's own QPointer and is read on the main thread only.
        call_ = [window, method, values = std::move(values)]() -> bool {
            W *target = window.data();
            if (!target)
                return false;
            std::apply([&](const auto &...args) { std::invoke(method, target, args...); }, values);
            return true;
        };
    }

  private:
    std::function<bool()> call_;
};

template <class T1> class WindowStep1 : public WindowStep
{
  public:
    template <class W, class M>
    WindowStep1(const QPointer<W> &window, M method, T1 value1)
        : WindowStep(window, method, std::tuple<T1>(std::move(value1)))
    {
    }
};

template <class T1, class T2> class WindowStep2 : public WindowStep
{
  public:
    template <class W, class M>
    WindowStep2(const QPointer<W> &window, M method, T1 value1, T2 value2)
        : WindowStep(window, method, std::tuple<T1, T2>(std::move(value1), std::move(value2)))
    {
    }
};

template <class T1, class T2, class T3> class WindowStep3 : public WindowStep
{
  public:
    template <class W, class M>
    WindowStep3(const QPointer<W> &window, M method, T1 value1, T2 value2, T3 value3)
        : WindowStep(
              window, method,
              std::tuple<T1, T2, T3>(std::move(value1), std::move(value2), std::move(value3)))
    {
    }
};

// A step without arguments, and one with a number.
template <class W, class M> WindowStep MakeSyncProcedure(const QPointer<W> &window, M method)
{
    return WindowStep(window, method);
}
template <class W, class M>
WindowStep1<int> MakeSyncProcedure(const QPointer<W> &window, M method, int value)
{
    return WindowStep1<int>(window, method, value);
}
