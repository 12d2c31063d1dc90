/*
 * Shows a failure text as a read-only list in a small modal dialog. ShowFailureList builds the
 * dialog, fills it through setFailureText and runs it until the user closes it; nothing comes back
 * to the caller. The constructor makes the widgets, so the text can be set before the dialog is
 * shown.
 */
#include "common/ui/Clt_ShowBillInfo.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "common/FailureList.h"
#include "common/ui/MessageBoxes.h"

#include <memory>

TFrm_Clt_ShowBillInfo::TFrm_Clt_ShowBillInfo(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("提示"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The children sit at absolute positions with no layout, so the size is fixed; changing it
    // means moving them too.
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

    BitBtn3 = new QPushButton(QStringLiteral("退出(&C)"), this);
    BitBtn3->setGeometry(336, 244, 90, 36);
    BitBtn3->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    BitBtn3->setDefault(true);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(Memo1, BitBtn3);
}

void TFrm_Clt_ShowBillInfo::setFailureText(const QString &failureText)
{
    // Set as plain text, so characters such as < show as they are; a second call replaces the
    // list.
    Memo1->setPlainText(FailureLines(failureText).join(QLatin1Char('\n')));
}

void TFrm_Clt_ShowBillInfo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Memo1 comes first in the tab order and would otherwise start with the focus.
    BitBtn3->setFocus(Qt::OtherFocusReason);
}

void ShowFailureList(QWidget *window, const QString &failureText)
{
    if (failureText.isEmpty())
        return;
    auto dialog = std::make_unique<TFrm_Clt_ShowBillInfo>(window);
    dialog->setFailureText(failureText);
    ExecModal(dialog.get());
}
