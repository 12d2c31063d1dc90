#pragma once
// Every notice ("提示") and question ("询问") of the program goes through these routines, and
// every modal dialog through ExecModal, so that tests can answer them without blocking. In a box of
// the program's own advice (ShowAdvice) a command the text advises (common/AdvisedCommands.h) is
// shown apart, below the text, in a field of its own that never wraps, so that no command is
// broken across lines and each is copied as it stands.

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// A notice in a box captioned "提示" with the button "确定".
void ShowHint(QWidget *parent, const QString &text);
// A notice like ShowHint whose text is the program's advice to an administrator: each command it
// advises is shown whole, apart from the text.
void ShowAdvice(QWidget *parent, const QString &text);
// A question in a box captioned "询问" with the buttons "是" and "否"; true for yes.
bool AskQuestion(QWidget *parent, const QString &text);
// A question captioned "询问" with "是", "否" and "取消"; answers the button pressed.
QMessageBox::StandardButton AskYesNoCancel(QWidget *parent, const QString &text);
// A confirmation in a box captioned "提示" without an icon, with "确定" and "取消"; true for OK.
bool AskConfirmation(QWidget *parent, const QString &text);

// True, after saying "文件名无效：<name>", when a file name read from data is no plain file name,
// so that nothing is read or written under it; an empty name (a row without a file) passes.
bool RefuseInvalidFileName(QWidget *parent, const QString &name);

// Tests: answers boxes instead of showing them. Gets the caption, the text and the buttons and
// returns the button pressed. An empty function shows real boxes again.
using MessageBoxAnswerer = std::function<QMessageBox::StandardButton(
    const QString &caption, const QString &text, QMessageBox::StandardButtons buttons)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// Runs a dialog modally and answers its result code.
int ExecModal(QDialog *dialog);
// Tests: handles modal dialogs instead of exec(): gets the dialog, returns its result code.
using ModalDialogHandler = std::function<int(QDialog *dialog)>;
void SetModalDialogHandler(ModalDialogHandler handler);
