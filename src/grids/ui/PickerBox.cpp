/*
 * Turns a line edit into a box that the user cannot type into, with a drop button laid over its
 * right end. The button and the Down key both emit popupRequested, and the answer comes back
 * through setChoice.
 */
#include "grids/ui/PickerBox.h"

#include <QKeyEvent>
#include <QToolButton>

namespace
{
constexpr int ButtonWidth = 20;
}

PickerBox::PickerBox(QWidget *parent) : QLineEdit(parent), button_(new QToolButton(this))
{
    setReadOnly(true);
    // Drawn by the style, so the arrow looks like the combo boxes' beside it.
    button_->setArrowType(Qt::DownArrow);
    button_->setAutoRaise(true);
    button_->setCursor(Qt::ArrowCursor);
    button_->setFocusPolicy(Qt::NoFocus);
    setTextMargins(0, 0, ButtonWidth, 0);
    connect(button_, &QToolButton::clicked, this, &PickerBox::popupRequested);
}

void PickerBox::setChoice(const QString &text, int tag)
{
    setText(text);
    tag_ = tag;
    end(false);
}

void PickerBox::keyPressEvent(QKeyEvent *event)
{
    // Alt+Down is left to QLineEdit.
    if (event->key() == Qt::Key_Down && !(event->modifiers() & Qt::AltModifier)) {
        event->accept();
        emit popupRequested();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PickerBox::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    // Matches the right text margin: in a box 120 wide the button starts at 100, where the text
    // area ends.
    button_->setGeometry(width() - ButtonWidth, 0, ButtonWidth, height());
}
