#include "attachments/ui/AttachmentDialogs.h"

#include <QDialog>
#include <QFileInfo>

#include "attachments/AttachmentStore.h"

#include "common/ui/MessageBoxes.h"
#include "grids/ui/FileDialogs.h"

QStringList ChooseFilesToAttach(QWidget *parent)
{
    ProgramFileDialog dialog(parent, FileDialogKind::OpenFiles);
    return dialog.choose() ? dialog.chosenPaths() : QStringList();
}

QString ChooseFolderToAttach(QWidget *parent)
{
    ProgramFileDialog dialog(parent, FileDialogKind::Folder, QStringLiteral("请选择文件夹路径"));
    if (ExecModal(&dialog) != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.chosenPaths();
    return chosen.isEmpty() ? QStringLiteral("") : chosen.first();
}

QString ChooseSaveTarget(QWidget *parent, const QString &proposedName, const QString &filter)
{
    ProgramFileDialog dialog(parent, FileDialogKind::SaveFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    dialog.selectFile(proposedName);
    return dialog.choose() ? dialog.chosenPath() : QString();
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
