#pragma once
// The file dialogs of the attachment windows, run through ExecModal so that tests can answer
// them. Each answers nothing when the operator cancels.

#include <QString>
#include <QStringList>

class QWidget;

QStringList ChooseFilesToAttach(QWidget *parent);
QString ChooseFolderToAttach(QWidget *parent);
// The save dialog with the proposed file name; a chosen file that exists is replaced only when
// the operator says so ("文件已存在，是否覆盖？"), otherwise the answer is empty.
QString ChooseSaveTarget(QWidget *parent, const QString &proposedName,
                         const QString &filter = QString());
// Copies the file at the source out to a target the operator chooses, asking before it
// overwrites an existing file; a failure is shown to the operator.
void ExportAttachmentFile(QWidget *parent, const QString &source, const QString &proposedName,
                          const QString &filter = QString());
