/*
 * Presents failure lines in a fixed-size modal dialog that can only be read and closed. The free
 * function at the end drives it: it returns early on empty text, otherwise creates the dialog,
 * sets the text and runs it. Focus is set on each showing, not at construction.
 */
#include "common/ui/FailureListDialog.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "common/FailureList.h"
#include "common/ui/MessageBoxes.h"

#include <memory>

FailureListDialog::FailureListDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("提示"));
    // setWindowFlags replaces the whole set, so the title bar, system menu and close button must
    // each be named.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(444, 288);

    Label3 = new QLabel(QStringLiteral("以下为"), this);
    Label3->move(10, 9);
    Label1 = new QLabel(QStringLiteral("失败"), this);
    Label1->move(136, 9);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setStyleSheet(QStringLiteral("color: red;"));
    Label2 = new QLabel(QStringLiteral("的记录："), this);
    Label2->move(252, 10);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(10, 32, 425, 201);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    closeButton = new QPushButton(QStringLiteral("退出(&C)"), this);
    closeButton->setGeometry(336, 244, 90, 36);
    closeButton->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    closeButton->setDefault(true);
    // The button ends the dialog through reject, as Escape does, so both give the same result
    // code.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(Memo1, closeButton);
}

void FailureListDialog::setFailureText(const QString &failureText)
{
    // One line per entry: two entries "a" and "b" become "a\nb", with no trailing line break.
    Memo1->setPlainText(FailureLines(failureText).join(QLatin1Char('\n')));
}

void FailureListDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    closeButton->setFocus(Qt::OtherFocusReason);
}

void ShowFailureList(QWidget *window, const QString &failureText)
{
    if (failureText.isEmpty())
        return;
    // Owned here as well as parented, so the dialog goes on return instead of staying with the
    // window.
    auto dialog = std::make_unique<FailureListDialog>(window);
    dialog->setFailureText(failureText);
    ExecModal(dialog.get());
}
