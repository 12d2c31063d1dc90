#include "app/ui/MainExit.h"

#include "admin/OnlineUpdate.h"
#include "app/ui/MainWindow.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataModule.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

bool UpdaterReady()
{
    return !ExitConfirmRequired && !UpdaterFilePath.isEmpty() && QFile::exists(UpdaterFilePath);
}

void requestExit(MainWindow &main)
{
    if (main.ExitStarted())
        return;
    main.SetIdleLockEnabled(false);
    if (UpdaterReady() || AskQuestion(&main, QStringLiteral("是否确定退出系统？")))
        StartExitWorker(main);
    else
        main.SetIdleLockEnabled(true);
}

void StartExitWorker(MainWindow &main)
{
    if (main.ExitStarted())
        return;
    main.MarkExitStarted();
    main.SetIdleLockEnabled(false);
    QPointer<MainWindow> window(&main);
    const auto backup = MainHooks.backupOnExit;
    StartBackgroundThread([window, backup] {
        QString backupFailure;
        try {
            RunOnMainThread([&] {
                if (window)
                    window->ShowBusy(true, WaitTextBackup);
            });
            if (backup && TheDataModule && TheDataModule->backupSettings().BackupOnExit == 1)
                backupFailure = backup(Now());
            DeleteTmpFolder();
        } catch (...) {
            // The program ends all the same.
        }
        RunOnMainThread([&] {
            if (window)
                window->ShowBusy(false, QString());
        });
        // The operator learns what was not backed up, and why, before the program is gone.
        if (!backupFailure.isEmpty())
            RunOnMainThread([&] { ShowHint(window, backupFailure); });
        RunOnMainThread([] { TerminateAndRunUpdater(); });
    });
}

void DeleteTmpFolder()
{
    // The user's own scratch folders of the name: a link or another user's folder in its place
    // stays as it is, and so does what a link names.
    RemoveScratchFolders(QStringLiteral("Tmp"));
}

void TerminateAndRunUpdater()
{
    if (MainHooks.terminateApplication)
        MainHooks.terminateApplication();
    else
        // exit(), never quit(): quit() first asks every window to close, the main window
        // refuses every close, and the program would run on with its exit spent.
        QCoreApplication::exit(0);
    // Only an updater whose signature verifies is started; one that fails is deleted.
    if (UpdaterReady())
        StartVerifiedUpdater(UpdaterFilePath);
}
