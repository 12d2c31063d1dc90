/*
 * Runs the backup commands of the main window. The manual backup asks for a target archive, puts
 * the main window under the busy state and hands the work to a background thread, which returns to
 * the main thread to lift that state and show the result. The other commands each run a modal
 * dialog on the calling thread.
 */
#include "backup/BackupRun.h"
#include "backup/ui/BackupCommands.h"
#include "backup/ui/BackupFileDialogs.h"
#include "backup/ui/BackupHistoryDialog.h"
#include "backup/ui/BackupSettingsDialog.h"
#include "backup/ui/RestoreDialog.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataModule.h"
#include "grids/ui/FileDialogs.h"

#include <QPointer>

void RunManualBackupCommand(QWidget *mainWindow)
{
    // One instant serves both the proposed file name and the backup itself, however long the
    // dialog stays open.
    const QDateTime instant = Now();
    ProgramFileDialog dialog(mainWindow, FileDialogKind::SaveFile, QStringLiteral("备份文件"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(QStringLiteral("备份文件 (*.zip *.ZIP)"));
    UseChineseFileDialogTexts(dialog, QStringLiteral("保存"));
    // never the folder the program happened to be started from
    dialog.setDirectory(BackupDialogFolder(
        TheDataModule ? TheDataModule->backupSettings().AutoBackupFolder : QString()));
    dialog.selectFile(BackupNameStem(OperatorName, ManualBackupKind, instant) +
                      QStringLiteral(".zip"));
    if (!dialog.choose())
        return;
    const QString archivePath = dialog.chosenPath();
    // The worker gets its own copy of the global, taken on the calling thread, and the QPointer
    // below turns null if the window is destroyed during the backup.
    const QString operatorName = OperatorName;
    QPointer<QWidget> main(mainWindow);
    // The busy state covers the whole main window, ribbon included, before the worker starts, so
    // that the command cannot be started twice.
    ShowMainFormBusyState(WaitTextBackup, true, mainWindow);
    StartBackgroundThread([main, archivePath, instant, operatorName] {
        const QString result = RunManualBackup(archivePath, instant, operatorName);
        RunOnMainThread([&] {
            if (main)
                ShowMainFormBusyState(QString(), false, main);
        });
        RunOnMainThread([&] { ShowHint(main, result); });
    });
}

void RunBackupSettingsCommand(QWidget *mainWindow)
{
    BackupSettingsDialog dialog(mainWindow);
    ExecModal(&dialog);
    // A dialog left without saving changes nothing, so the settings in use are read again only
    // after a save.
    if (dialog.SettingsSaved && TheDataModule)
        TheDataModule->ReadBackupSettings();
}

void RunBackupHistoryCommand(QWidget *mainWindow)
{
    BackupHistoryDialog dialog(mainWindow);
    ExecModal(&dialog);
}

void RunRestoreCommand(QWidget *mainWindow)
{
    RestoreDialog dialog(mainWindow);
    ExecModal(&dialog);
}
