#pragma once
// The backup commands of the main window's ribbon (tab 工具, menu 备份数据, and 恢复数据). The
// main window tests the rights; these run the commands.

class QWidget;

// 手动备份: proposes the archive's name in a save dialog and backs up on a worker under the
// busy state of the main window, then shows "备份成功！" or "备份失败！".
void RunManualBackupCommand(QWidget *mainWindow);

// 备份配置: the settings window; after a successful save the data module reads the settings
// again.
void RunBackupSettingsCommand(QWidget *mainWindow);

// 备份日志: the backup history window.
void RunBackupHistoryCommand(QWidget *mainWindow);

// 恢复数据: the restore window.
void RunRestoreCommand(QWidget *mainWindow);
