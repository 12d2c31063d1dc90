#pragma once
// The buttons of the master-data windows and dialogs: Enter in a box never clicks them.

#include <QBoxLayout>
#include <QPushButton>

#include <initializer_list>
#include <iterator>

// A command button along the top of a window.
inline QPushButton *AddBarButton(QBoxLayout *bar, QWidget *parent, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setAutoDefault(false);
    bar->addWidget(b);
    return b;
}

// 保存新增, 保存退出 and 取消退出 of an entry dialog, created and added to `column` in that order.
inline void AddEntryDialogButtons(QBoxLayout *column, QWidget *parent, QPushButton *&saveNew,
                                  QPushButton *&saveClose, QPushButton *&cancel)
{
    saveNew = new QPushButton(QStringLiteral("保存新增(&S)"), parent);
    saveClose = new QPushButton(QStringLiteral("保存退出(&A)"), parent);
    cancel = new QPushButton(QStringLiteral("取消退出(&C)"), parent);
    for (QPushButton *b : {saveNew, saveClose, cancel}) {
        b->setAutoDefault(false);
        column->addWidget(b);
    }
}

// Where Enter in an entry dialog's last box goes: the first of the buttons that is enabled and
// not hidden, else the last one.
inline QPushButton *FirstUsableButton(std::initializer_list<QPushButton *> buttons)
{
    for (QPushButton *b : buttons)
        if (b->isEnabled() && !b->isHidden())
            return b;
    return *std::prev(buttons.end());
}
