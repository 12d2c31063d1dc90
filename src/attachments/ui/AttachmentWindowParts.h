#pragma once
// Pieces the attachment windows share: their tool buttons, the paging buttons of the viewers,
// the information panel of one row and the opening size.

#include <QString>
#include <QToolBar>
#include <QToolButton>

#include <optional>

class MemTable;
class QWidget;

// A text tool button of the common size at the end of the bar.
QToolButton *AddCaptionButton(QToolBar *bar, const QString &caption);

// A text tool button that calls the window's slot when clicked.
template <class Window, class Slot>
QToolButton *AddToolButton(QToolBar *bar, const QString &caption, Window *window, Slot slot)
{
    QToolButton *button = AddCaptionButton(bar, caption);
    QObject::connect(button, &QToolButton::clicked, window, slot);
    return button;
}

enum class PageStep { First, Prior, Next, Last };

// Where a paging step leads among count items from the position (counting from 0, -1: nothing
// shown); nothing when the step cannot move.
std::optional<int> PageTarget(PageStep step, int count, int position);

// First and prior work away from the first item, next and last away from the last; with one
// item or none, all four are off. The position counts from 0 (-1: nothing shown).
void EnablePagingButtons(int count, int position, QToolButton *first, QToolButton *prior,
                         QToolButton *next, QToolButton *last);

// The name (under its caption), remark and size of an attachment row as the viewers' information
// panel shows them: the captions plain, the values in red.
QString AttachmentInfoHtml(const MemTable &rows, int row, const QString &nameCaption);

// Three quarters of the available screen, as the attachment windows open.
void ResizeToMostOfScreen(QWidget *window);
