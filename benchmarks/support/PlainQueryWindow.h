#pragma once
// The plain reference of the window benchmarks: a plain Qt window whose lists are filled by
// worker threads, each keeping a bare sqlite3 connection open, stepping the statements it is
// given into plain arrays (support/PlainGridView.h) and handing them to the GUI thread, which
// shows them in plain QTreeViews; nothing of the project runs. The statements are the ones the
// project's window runs for the same click, so that the ratio is what the window adds.

#include "support/BareSqlite.h"
#include "support/PlainGridView.h"
#include "support/RatioRounds.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <sched.h>

// A thread with a bare connection of its own that runs the jobs posted to it in turn.
class PlainWorker
{
  public:
    explicit PlainWorker(QString dataFile) : file_(std::move(dataFile))
    {
        thread_ = std::thread([this] { loop(); });
    }
    ~PlainWorker()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    PlainWorker(const PlainWorker &) = delete;
    PlainWorker &operator=(const PlainWorker &) = delete;

    // Runs the job on the worker's connection.
    void post(std::function<void(BareDb &)> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            ++pending_;
        }
        wake_.notify_all();
    }
    // True once every job posted has run.
    bool idle()
    {
        std::lock_guard lock(mutex_);
        return pending_ == 0;
    }

  private:
    void loop()
    {
        BareDb db(file_);
        for (;;) {
            std::function<void(BareDb &)> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(db);
            std::lock_guard lock(mutex_);
            --pending_;
        }
    }

    QString file_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(BareDb &)>> jobs_;
    int pending_ = 0;
    bool stop_ = false;
};

// Runs the step on the GUI thread.
inline void PlainOnGuiThread(std::function<void()> step)
{
    QMetaObject::invokeMethod(qApp, std::move(step), Qt::QueuedConnection);
}

// The rows of a statement with its '?' bound to whole numbers in turn.
inline PlainRows PlainSelect(BareDb &db, const QByteArray &sql,
                             const std::vector<qint64> &binds = {})
{
    sqlite3_stmt *st = db.prepare(sql);
    for (size_t i = 0; i < binds.size(); ++i)
        sqlite3_bind_int64(st, int(i) + 1, binds[i]);
    return PlainReadRows(st);
}

// One list of the plain window: its rows, the model over them and the view, its rows in
// alternating colours as the program's lists show them.
struct PlainList {
    PlainList(const QStringList &captions, int firstShownColumn, const std::vector<int> &widths,
              bool ticks)
        : model(captions, firstShownColumn, {}), view(model, widths)
    {
        model.setTicks(ticks);
        view.setAlternatingRowColors(true);
    }
    // Shows the rows handed over by a worker.
    void show(PlainRows taken)
    {
        rows = std::move(taken);
        model.show(rows, -1);
        view.showRows();
        if (rows.rowCount() > 0)
            view.setCurrentIndex(model.index(0, 0));
    }
    PlainRows rows;
    PlainGridModel model;
    PlainGridView view;
};

// A window of plain lists one above the other, with a label for a count, and two workers: one
// for the lists and their counts, one for the lists that follow a focused row.
class PlainQueryWindow : public QWidget
{
  public:
    struct ListShape {
        QStringList captions; // the row number's, then each shown column's
        int firstShownColumn = 0;
        std::vector<int> widths;
        bool ticks = false; // a tick box before each row's number
    };
    PlainQueryWindow(const QString &dataFile, const std::vector<ListShape> &shapes)
        : listWorker(dataFile), followWorker(dataFile)
    {
        auto *column = new QVBoxLayout(this);
        for (const ListShape &shape : shapes) {
            lists.push_back(std::make_unique<PlainList>(shape.captions, shape.firstShownColumn,
                                                        shape.widths, shape.ticks));
            column->addWidget(&lists.back()->view, 1);
        }
        countLabel = new QLabel(this);
        column->addWidget(countLabel);
        resize(1200, 700);
        show();
    }
    bool idle() { return listWorker.idle() && followWorker.idle(); }
    // Gives each list the size of the program's list in its place, so that both show as many
    // rows and columns.
    void sizeListsAs(const std::vector<const QWidget *> &views)
    {
        for (size_t i = 0; i < views.size() && i < lists.size(); ++i)
            lists[i]->view.setFixedSize(views[i]->size());
        adjustSize();
        QApplication::processEvents();
    }

    std::vector<std::unique_ptr<PlainList>> lists;
    QLabel *countLabel = nullptr;
    PlainWorker listWorker;
    PlainWorker followWorker;
};

// The processors of the runs of a window benchmark: before its k-th run, either side moves every
// thread of the process onto the k-th three of the processors it may use, in turn (the GUI
// thread and the two workers of either window). The k-th runs of both sides meet the same
// processors, and every round meets several, so that however unevenly other programs load
// them, no side's worker stays on a busier one for the whole measurement.
class RunProcessors
{
  public:
    RunProcessors()
    {
        cpu_set_t mask;
        if (sched_getaffinity(0, sizeof(mask), &mask) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &mask))
                    allowed_.push_back(cpu);
    }
    void beforeProjectRun() { moveTo(projectRuns_++); }
    void beforePlainRun() { moveTo(plainRuns_++); }

  private:
    static constexpr int PerRun = 3;
    void moveTo(int run) const
    {
        if (allowed_.empty())
            return;
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int i = 0; i < PerRun; ++i)
            CPU_SET(allowed_[size_t(run * PerRun + i) % allowed_.size()], &mask);
        const QStringList threads =
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &thread : threads)
            sched_setaffinity(pid_t(thread.toInt()), sizeof(mask), &mask);
    }
    std::vector<int> allowed_;
    int projectRuns_ = 0;
    int plainRuns_ = 0;
};

// Turns the GUI thread's event loop until what is due has run: the posted events, the timers of
// no delay that they start (a view's layout) and the paint that follows them, so that a
// measurement starts on a window at rest.
inline void SettleEvents()
{
    for (int pass = 0; pass < 3; ++pass) {
        bool reached = false;
        QTimer::singleShot(0, qApp, [&] { reached = true; });
        while (!reached)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QApplication::processEvents();
}

// Turns the GUI thread's event loop until `done` holds, then once more for what it painted.
inline void SpinUntil(const std::function<bool()> &done)
{
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
}
