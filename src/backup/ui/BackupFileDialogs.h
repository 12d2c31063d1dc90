#pragma once
// The file dialogs of the backup windows speak Chinese, whatever translations Qt finds.

class QFileDialog;
class QString;

// Chinese captions for the dialog's own labels and buttons; acceptText names its accept button
// ("保存", "打开", "选择").
void UseChineseFileDialogTexts(QFileDialog &dialog, const QString &acceptText);

// The folder a backup dialog opens in: the local backup folder of the settings when it exists,
// else the program's 自动备份数据 when it exists, else the program folder.
QString BackupDialogFolder(const QString &configuredFolder);
