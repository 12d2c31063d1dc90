/*
 * Joins a read-only line edit, an arrow button and a popup frame into one box. The arrow and the
 * Down key both lead to showPopup, which runs beforePopup so the panel can be prepared. Nothing
 * here reads the panel's choice; whoever handles it calls setValue and hidePopup.
 */
#include "masterdata/ui/PopupBox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

PopupBox::PopupBox(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setReadOnly(true);
    button_ = new QToolButton(this);
    button_->setArrowType(Qt::DownArrow);
    row->addWidget(edit_, 1);
    row->addWidget(button_);
    setFocusProxy(edit_);
    popup_ = new QFrame(this, Qt::Popup);
    popup_->setFrameShape(QFrame::StyledPanel);
    popup_->resize(300, 260);
    new QVBoxLayout(popup_);
    popup_->layout()->setContentsMargins(1, 1, 1, 1);
    edit_->installEventFilter(this);
    connect(button_, &QToolButton::clicked, this, &PopupBox::showPopup);
}

void PopupBox::setValue(int key, const QString &text)
{
    key_ = key;
    edit_->setText(text);
}

void PopupBox::setPanel(QWidget *panel)
{
    panel->setParent(popup_);
    popup_->layout()->addWidget(panel);
}

void PopupBox::showPopup()
{
    if (beforePopup)
        beforePopup();
    // The frame is only ever widened: a 400 pixel box stretches the initial 300 to 400, a 200
    // pixel box leaves it at 300.
    popup_->resize(qMax(popup_->width(), width()), popup_->height());
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
}

void PopupBox::hidePopup()
{
    popup_->hide();
}

bool PopupBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down) {
            showPopup();
            // Returning true consumes the key, so neither the line edit nor a dialog's default
            // button gets it.
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit enterPressed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
