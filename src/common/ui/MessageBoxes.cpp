#include "common/ui/MessageBoxes.h"

#include "common/FileNames.h"

#include <QDialog>
#include <QPushButton>

namespace
{

MessageBoxAnswerer boxAnswerer;
ModalDialogHandler dialogHandler;

QMessageBox::StandardButton showBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                    const QString &text, QMessageBox::StandardButtons buttons)
{
    if (boxAnswerer)
        return boxAnswerer(caption, text, buttons);
    QMessageBox box(icon, caption, text, buttons, parent);
    // Texts may carry a server's answer or a file name: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (auto *b = box.button(QMessageBox::Ok))
        b->setText(QStringLiteral("确定"));
    if (auto *b = box.button(QMessageBox::Yes))
        b->setText(QStringLiteral("是"));
    if (auto *b = box.button(QMessageBox::No))
        b->setText(QStringLiteral("否"));
    if (auto *b = box.button(QMessageBox::Cancel))
        b->setText(QStringLiteral("取消"));
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

void ShowHint(QWidget *parent, const QString &text)
{
    showBox(parent, QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok);
}

bool AskQuestion(QWidget *parent, const QString &text)
{
    return showBox(parent, QMessageBox::Question, QStringLiteral("询问"), text,
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QMessageBox::StandardButton AskYesNoCancel(QWidget *parent, const QString &text)
{
    return showBox(parent, QMessageBox::Question, QStringLiteral("询问"), text,
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

bool AskConfirmation(QWidget *parent, const QString &text)
{
    return showBox(parent, QMessageBox::NoIcon, QStringLiteral("提示"), text,
                   QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer)
{
    boxAnswerer = std::move(answerer);
}

int ExecModal(QDialog *dialog)
{
    if (dialogHandler)
        return dialogHandler(dialog);
    return dialog->exec();
}

void SetModalDialogHandler(ModalDialogHandler handler)
{
    dialogHandler = std::move(handler);
}

bool RefuseInvalidFileName(QWidget *parent, const QString &name)
{
    if (name.isEmpty() || IsPlainFileName(name))
        return false;
    ShowHint(parent, InvalidFileNameText(name));
    return true;
}
