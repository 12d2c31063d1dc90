/*
 * Takes the old and new password, checks the new one in the window and passes the work to
 * ChangeLoginPassword on a background thread. save and resetToNone both end in startSave and
 * differ in the mode they give it. The worker returns to the window through showBusy and finish;
 * an empty result closes the dialog, any other is shown and leaves it open.
 */
#include "admin/ui/ChangePasswordDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/PasswordChange.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"

namespace
{

// Shared by the boxes' input limit and the length check in save, so the two cannot drift apart.
constexpr int MaxPasswordLength = 50;

QLineEdit *passwordBox(QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setEchoMode(QLineEdit::Password);
    box->setMaxLength(MaxPasswordLength);
    return box;
}

} // namespace

ChangePasswordDialog::ChangePasswordDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("更改登录密码"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    operatorBox = new QLineEdit(this);
    operatorBox->setReadOnly(true);
    operatorBox->setMaxLength(50);
    oldPasswordBox = passwordBox(this);
    newPasswordBox = passwordBox(this);
    repeatPasswordBox = passwordBox(this);
    resetButton = new QPushButton(QStringLiteral("重置密码为空"), this);
    // Keeps Tab and mouse clicks from moving the focus out of the password boxes onto this button.
    resetButton->setFocusPolicy(Qt::NoFocus);
    saveButton = new QPushButton(QStringLiteral("保存(&S)"), this);
    exitButton = new QPushButton(QStringLiteral("退出(&C)"), this);
    for (QPushButton *b : {saveButton, exitButton})
        b->setAutoDefault(false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("操作员："), operatorBox);
    form->addRow(QStringLiteral("旧密码："), oldPasswordBox);
    form->addRow(QStringLiteral("新密码："), newPasswordBox);
    form->addRow(QStringLiteral("重复新密码："), repeatPasswordBox);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(resetButton);
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(exitButton);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    resize(352, 301);

    // The filter sees a box's keys before the box does; a new box must be added here and in
    // eventFilter to join the Enter chain.
    for (QLineEdit *box : {operatorBox, oldPasswordBox, newPasswordBox, repeatPasswordBox})
        box->installEventFilter(this);
    connect(saveButton, &QPushButton::clicked, this, &ChangePasswordDialog::save);
    connect(resetButton, &QPushButton::clicked, this, &ChangePasswordDialog::resetToNone);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ChangePasswordDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Read on each show rather than in the constructor, so the box names the operator logged in at
    // that moment.
    operatorBox->setText(OperatorName);
    oldPasswordBox->setFocus();
}

// Enter moves to the next box and from the last one to 保存; it never saves from a box.
bool ChangePasswordDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == operatorBox)
                oldPasswordBox->setFocus();
            else if (watched == oldPasswordBox)
                newPasswordBox->setFocus();
            else if (watched == newPasswordBox)
                repeatPasswordBox->setFocus();
            else if (watched == repeatPasswordBox)
                saveButton->setFocus();
            // Consumed, so an Enter typed in a box does not travel on to QDialog, which would
            // press a default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ChangePasswordDialog::save()
{
    // Compared before any thread starts, so a mistyped repeat costs no database access. Two empty
    // boxes are equal and pass, which stores no password.
    if (newPasswordBox->text() != repeatPasswordBox->text()) {
        ShowHint(this, QStringLiteral("两次新密码不一致，请重新输入！"));
        newPasswordBox->setFocus();
        return;
    }
    // The box already stops typing at 50 characters; a text of 51 would be refused here.
    if (newPasswordBox->text().size() > MaxPasswordLength) {
        ShowHint(this, QStringLiteral("新密码内容太长，请重新输入！"));
        newPasswordBox->setFocus();
        return;
    }
    startSave(ChangePassword);
}

void ChangePasswordDialog::resetToNone()
{
    // A confirmed question starts the worker with mode 0, which is not above 1 and so takes the
    // reset branch of ChangeLoginPassword.
    if (AskQuestion(this, QStringLiteral("是否确定重置登录密码为空？")))
        startSave(ResetPassword);
}

void ChangePasswordDialog::startSave(int mode)
{
    // Widgets may be read only in the window's thread, so the texts and the operator's id are
    // copied here and the worker gets the copies.
    const QString oldPassword = oldPasswordBox->text();
    const QString newPassword = newPasswordBox->text();
    const int staffId = OperatorStaffId;
    // A QPointer becomes null when the dialog is destroyed, where a plain pointer would be left
    // dangling.
    QPointer<ChangePasswordDialog> self(this);
    StartBackgroundThread([self, mode, oldPassword, newPassword, staffId] {
        WindowStep2<bool, QString>(self, &ChangePasswordDialog::showBusy, true,
                                   QStringLiteral("正在保存数据，请稍候......"))
            .Synchronize();
        // Preset to the failure text: when the call throws, the assignment is not reached and this
        // text goes to finish.
        QString result = QStringLiteral("保存失败！");
        try {
            result = ChangeLoginPassword(unsigned(mode), oldPassword, newPassword, staffId);
        } catch (...) {
            // Reported as a failure below; the busy state still ends.
        }
        // The busy state ends before finish, which may open a message box or close the dialog.
        WindowStep2<bool, QString>(self, &ChangePasswordDialog::showBusy, false, QString())
            .Synchronize();
        WindowStep1<QString>(self, &ChangePasswordDialog::finish, result).Synchronize();
    });
}

void ChangePasswordDialog::showBusy(bool on, const QString &text)
{
    ShowBusyState(this, on, text);
}

void ChangePasswordDialog::finish(const QString &result)
{
    // After a failure the entries stay in the boxes for another try.
    if (result.isEmpty())
        accept();
    else
        ShowHint(this, result);
}
