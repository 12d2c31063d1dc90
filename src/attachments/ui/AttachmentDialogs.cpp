/*
 * Wraps the shared file dialogs for the attachment windows, giving a cancel the form of an empty
 * answer, and copies an attachment out once a target has been chosen.
 */
#include "attachments/ui/AttachmentDialogs.h"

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
    return ChooseFolder(parent, QStringLiteral("请选择文件夹路径"));
}

QString ChooseSaveTarget(QWidget *parent, const QString &proposedName, const QString &filter)
{
    // ByCaller leaves the overwrite question to the test below; a refusal there gives the same
    // empty answer as a cancel.
    const QString target =
        ChooseFileToSave(parent, QString(), proposedName, filter, ReplaceQuestion::ByCaller);
    if (target.isEmpty() || !QFileInfo::exists(target) ||
        AskQuestion(parent, QStringLiteral("文件已存在，是否覆盖？\r\n") + target))
        return target;
    return QString();
}

void ExportAttachmentFile(QWidget *parent, const QString &source, const QString &proposedName,
                          const QString &filter)
{
    const QString target = ChooseSaveTarget(parent, proposedName, filter);
    if (target.isEmpty())
        return;
    // The result is a text, not a flag: empty means the copy succeeded.
    const QString failure = CopyAttachmentOut(source, target);
    if (!failure.isEmpty())
        ShowHint(parent, failure);
}
