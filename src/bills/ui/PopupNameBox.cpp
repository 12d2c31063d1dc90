/*
 * Shows a picked name and turns both the Down key and the trailing button into the one signal
 * popupRequested.
 */
#include "bills/ui/PopupNameBox.h"

#include <QAction>
#include <QKeyEvent>
#include <QStyle>

PopupNameBox::PopupNameBox(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    QAction *button =
        addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    button->setObjectName(QStringLiteral("popupButton"));
    connect(button, &QAction::triggered, this, &PopupNameBox::popupRequested);
}

void PopupNameBox::setChoice(const QString &name, int key)
{
    setText(name);
    // An empty name takes the key with it: setChoice(QString(), 7) leaves tag 0.
    tag_ = name.isEmpty() ? 0 : key;
}

void PopupNameBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Down) {
        emit popupRequested();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
