/*
 * Connects the administration area to the main window in two ways. InstallAdminHooks fills global
 * function hooks, so their callers need no direct link to the engines behind them. The open
 * functions each run one modal dialog on the stack, and two of them start a new login when the
 * dialog reports a save.
 */
#include "app/ui/AdminCommands.h"

#include <QCoreApplication>

#include "admin/DataCompaction.h"
#include "admin/DataMaintenance.h"
#include "admin/OnlineUpdate.h"
#include "admin/Preferences.h"
#include "admin/ui/ChangePasswordDialog.h"
#include "admin/ui/CompanyInfoDialog.h"
#include "admin/ui/InitialiseDataDialog.h"
#include "admin/ui/OnlineUpdateDialog.h"
#include "admin/ui/PreferencesDialog.h"
#include "admin/ui/SystemSettingsDialog.h"
#include "app/ShellOpen.h"
#include "app/StartupChecks.h"
#include "app/VersionInfo.h"
#include "app/ui/MainTools.h"
#include "app/ui/MainWindow.h"
#include "common/Globals.h"
#include "common/ui/MessageBoxes.h"

void InstallAdminHooks()
{
    RunDataMaintenanceEngine = [](int mode) { return RunDataMaintenance(mode); };
    CompactDataFileEngine = [] { return CompactDataFile(); };
    // The mutex is taken only after the fetch has returned, so it is not held during it. The three
    // globals are copied under one lock, which keeps version, title and content from the same
    // update.
    FetchPublishedVersion = [] {
        PublishedVersion published;
        published.state = FetchVersionInfo();
        std::lock_guard<std::mutex> lock(VersionInfoMutex());
        published.version = UpdateInfoVersion;
        published.title = UpdateInfoTitle;
        published.content = UpdateInfoContent;
        return published;
    };
    OpenUpdateLink = [](const QString &url) { return ShellOpen(url); };
    ApplyContextMenuSetting = [] {
        ApplyDesktopContextMenuEntry(QCoreApplication::applicationFilePath());
    };
}

void openOnlineUpdate(MainWindow &main)
{
    // Set before the dialog is constructed and not reset afterwards.
    UpdateStartMode = 1;
    OnlineUpdateDialog dialog(&main);
    ExecModal(&dialog);
}

void openInitialiseData(MainWindow &main)
{
    InitialiseDataDialog dialog(&main);
    ExecModal(&dialog);
}

void openChangePassword(MainWindow &main)
{
    ChangePasswordDialog dialog(&main);
    ExecModal(&dialog);
}

void openCompanyInfo(MainWindow &main)
{
    CompanyInfoDialog dialog(&main);
    dialog.ShowSavedMessage = 1;
    ExecModal(&dialog);
    // SavedFlag is read after the modal run, while the dialog still exists; closing without saving
    // keeps the current session.
    if (dialog.SavedFlag == 1)
        main.StartReloginRun();
}

void openPreferences(MainWindow &main)
{
    PreferencesDialog dialog(&main);
    ExecModal(&dialog);
}

void openSystemSettings(MainWindow &main)
{
    SystemSettingsDialog dialog(&main);
    ExecModal(&dialog);
    if (dialog.SavedFlag == 1)
        main.StartReloginRun();
}
