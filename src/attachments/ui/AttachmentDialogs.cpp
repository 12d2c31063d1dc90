#include "attachments/ui/AttachmentDialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>

#include "attachments/AttachmentStore.h"

#include "common/ui/MessageBoxes.h"

QStringList ChooseFilesToAttach(QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (ExecModal(&dialog) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString ChooseFolderToAttach(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("请选择文件夹路径"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (ExecModal(&dialog) != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QStringLiteral("") : chosen.first();
}

QString ChooseSaveTarget(QWidget *parent, const QString &proposedName, const QString &filter)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    dialog.selectFile(proposedName);
    if (ExecModal(&dialog) != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

void ExportAttachmentFile(QWidget *parent, const QString &source, const QString &proposedName,
                          const QString &filter)
{
    const QString target = ChooseSaveTarget(parent, proposedName, filter);
    if (target.isEmpty())
        return;
    if (QFileInfo::exists(target) &&
        !AskQuestion(parent, QStringLiteral("文件已存在，是否覆盖？\r\n") + target))
        return;
    const QString failure = CopyAttachmentOut(source, target);
    if (!failure.isEmpty())
        ShowHint(parent, failure);
}
