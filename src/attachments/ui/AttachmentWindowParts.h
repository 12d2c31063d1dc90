#pragma once
// Pieces the attachment windows share: their tool buttons, the paging buttons of the viewers,
// the information panel of one row and the saving of a pasted or captured picture.

#include <QString>
#include <QToolBar>
#include <QToolButton>

#include <optional>

class MemTable;
class QImage;
class QTextEdit;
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

// The Left and Right keys run the prior and next buttons while they are shown and enabled,
// wherever the focus is inside the window: the window sees the keys before its controls do.
// A key that pages goes no further, so it does not also move the focus between the buttons.
void InstallPagingKeys(QWidget *window, QToolButton *prior, QToolButton *next);

// The viewers' information panel at the left: read-only, 265 pixels wide, bold red text.
QTextEdit *MakeInfoPanel(QWidget *parent);
// Writes the name (under its caption), remark and size of an attachment row into the panel, a
// blank line between them (and before them, when asked): the captions in the window-text
// colour, the values in the panel's bold red. The panel takes the focus, its caret at the start.
void ShowAttachmentInfo(QTextEdit *panel, const MemTable &rows, int row, const QString &nameCaption,
                        bool blankLineFirst = false);

// Saves a pasted or captured picture as a new work file in the user's scratch folder of that
// name (ScratchFolder, common/PrivateFiles.h), named NewAttachmentFileName() and the suffix, in
// the image format given. Answers the file's path; on failure the operator reads "保存失败！"
// and "无法创建目录：<folder>（<reason>）" or "无法写入文件：<path>", and the answer is empty.
QString SaveWorkPicture(QWidget *parent, const QImage &picture, const QString &folderName,
                        const char *format, const QString &suffix);
