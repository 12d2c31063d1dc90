/*
 * Keeps the window responsive while a tool works: a command hands a job and its two texts to
 * RunToolWorker, which does the job on a background thread and sends the window steps back through
 * onMainWindow. The three maintenance commands differ only in the mode that startMaintenance
 * stores in the window and the job reads back. The engines must be set before the commands that
 * call them can succeed.
 */
#include "app/ui/MainTools.h"

#include "app/SntpClient.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBoxes.h"

#include "common/Closures.h"

#include <QPointer>

std::function<QString(int mode)> RunDataMaintenanceEngine;
std::function<QString()> CompactDataFileEngine;

namespace
{

// Runs a step of the main window on the main thread, skipped when the window is gone.
void onMainWindow(const QPointer<MainWindow> &main, const std::function<void(MainWindow &)> &step)
{
    // The closure refers to this call's arguments, and startMaintenance reads a local that its own
    // closure fills, so both depend on RunOnMainThread returning only after the closure has run.
    RunOnMainThread([&] {
        if (main)
            step(*main);
    });
}

void startMaintenance(MainWindow &main, int mode)
{
    main.MaintenanceMode = mode;
    const QString failure = mode == 2 ? QStringLiteral("修复失败！") : QStringLiteral("刷新失败！");
    QPointer<MainWindow> window(&main);
    int *modeField = &main.MaintenanceMode;
    // The mode is read when the work starts, after the busy state is shown.
    RunToolWorker(main, QStringLiteral("正在处理，请稍候......"), failure, [window, modeField] {
        int current = 0;
        RunOnMainThread([&] { current = window ? *modeField : 0; });
        return RunDataMaintenanceEngine(current);
    });
}

} // namespace

void RunToolWorker(MainWindow &main, const QString &waitText, const QString &failureText,
                   std::function<QString()> work)
{
    QPointer<MainWindow> window(&main);
    StartBackgroundThread([window, waitText, failureText, work = std::move(work)] {
        onMainWindow(window, [](MainWindow &m) { m.SetIdleLockEnabled(false); });
        onMainWindow(window, [&](MainWindow &m) { m.ShowBusy(true, waitText); });
        // When work() throws, the assignment below does not happen and the failure text stays as
        // the answer. Calling an empty engine throws std::bad_function_call and ends the same way.
        QString result = failureText;
        try {
            result = work();
        } catch (...) {
            // The work's failure is dropped; its failure text is shown.
        }
        onMainWindow(window, [](MainWindow &m) { m.ShowBusy(false, QString()); });
        onMainWindow(window, [&](MainWindow &m) { ShowHint(&m, result); });
        onMainWindow(window, [](MainWindow &m) { m.SetIdleLockEnabled(true); });
    });
}

void refreshClock(MainWindow &main)
{
    RunToolWorker(main, QStringLiteral("正在刷新，请稍候......"), QStringLiteral("刷新失败！"),
                  [] { return SyncClockBySntp(); });
}

void refreshKeys(MainWindow &main)
{
    startMaintenance(main, 0);
}

void refreshInitials(MainWindow &main)
{
    startMaintenance(main, 1);
}

void repairData(MainWindow &main)
{
    startMaintenance(main, 2);
}

void compactData(MainWindow &main)
{
    RunToolWorker(main, QStringLiteral("正在压缩，请稍候......"), QStringLiteral("压缩失败！"),
                  [] { return CompactDataFileEngine(); });
}
