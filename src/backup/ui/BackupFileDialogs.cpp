/*
 * Gives Qt's file dialogs Chinese captions and chooses the folder they start in.
 */
#include "backup/ui/BackupFileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QString>

#include "common/Globals.h"

void UseChineseFileDialogTexts(QFileDialog &dialog, const QString &acceptText)
{
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围："));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dialog.setLabelText(QFileDialog::Accept, acceptText);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
}

QString BackupDialogFolder(const QString &configuredFolder)
{
    // A configured path that no longer exists, or that names a file, is passed over in favour of
    // the program's own folders. The last of these is returned without a test.
    if (!configuredFolder.isEmpty() && QFileInfo(configuredFolder).isDir())
        return configuredFolder;
    const QString programBackups = AppPath(QStringLiteral("自动备份数据"));
    if (QFileInfo(programBackups).isDir())
        return programBackups;
    return AppFolder;
}
