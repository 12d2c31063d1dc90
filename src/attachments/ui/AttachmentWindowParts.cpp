/*
 * Helpers for the attachment windows. PageTarget only computes where a step leads and
 * EnablePagingButtons only sets button states, while PagingKeys turns arrow keys into clicks on
 * those buttons, so keys and mouse take the same path. ShowAttachmentInfo rewrites a whole panel
 * for one row. SaveWorkPicture reports its own failures to the operator.
 */
#include "attachments/ui/AttachmentWindowParts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

#include "attachments/AttachmentNames.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "common/PrivateFiles.h"
#include "common/WholeFile.h"
#include "common/ui/MessageBoxes.h"

namespace
{

// The window's key preview: Left and Right to any of its widgets run the paging buttons.
class PagingKeys : public QObject
{
  public:
    PagingKeys(QWidget *window, QToolButton *prior, QToolButton *next)
        : QObject(window), window_(window), prior_(prior), next_(next)
    {
        // Installed on the application because a filter on the window would miss keys sent to its
        // child widgets. As a child of the window the filter is deleted with it, and Qt then stops
        // calling it.
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Events for the whole application pass here. The widget test must come before the cast,
        // since objects that are not widgets receive key events too. A dialog opened on top is a
        // window of its own and keeps its arrow keys.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
            static_cast<QWidget *>(watched)->window() != window_)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrows on the numeric pad carry KeypadModifier and still page; with Shift, Ctrl or Alt
        // an arrow keeps its usual meaning.
        if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)
            return false;
        QToolButton *button = key->key() == Qt::Key_Left    ? prior_
                              : key->key() == Qt::Key_Right ? next_
                                                            : nullptr;
        // A button that is off or hidden leaves the key to the focused widget.
        if (!button || !button->isEnabled() || !button->isVisibleTo(window_))
            return false;
        button->click();
        return true;
    }

  private:
    QWidget *window_;
    QToolButton *prior_, *next_;
};

} // namespace

QToolButton *AddCaptionButton(QToolBar *bar, const QString &caption)
{
    auto *button = new QToolButton(bar);
    button->setText(caption);
    button->setMinimumSize(63, 38);
    bar->addWidget(button);
    return button;
}

std::optional<int> PageTarget(PageStep step, int count, int position)
{
    // First and Last give a target even when already there, Prior and Next do not. With 5 items at
    // position 4, Next gives nothing, Last gives 4 and Prior gives 3.
    switch (step) {
    case PageStep::First:
        return count > 0 ? std::optional<int>(0) : std::nullopt;
    case PageStep::Prior:
        return position > 0 ? std::optional<int>(position - 1) : std::nullopt;
    case PageStep::Next:
        return position >= 0 && position < count - 1 ? std::optional<int>(position + 1)
                                                     : std::nullopt;
    case PageStep::Last:
        return count > 0 ? std::optional<int>(count - 1) : std::nullopt;
    }
    return std::nullopt;
}

void EnablePagingButtons(int count, int position, QToolButton *first, QToolButton *prior,
                         QToolButton *next, QToolButton *last)
{
    // With 3 items at position 2, next and last go off. The count test below is needed for one
    // item with nothing shown: -1 is not at the last position 0, so next and last would otherwise
    // come on.
    const bool atFirst = position <= 0, atLast = position >= count - 1;
    first->setEnabled(count > 1 && !atFirst);
    prior->setEnabled(count > 1 && !atFirst);
    next->setEnabled(count > 1 && !atLast);
    last->setEnabled(count > 1 && !atLast);
}

void InstallPagingKeys(QWidget *window, QToolButton *prior, QToolButton *next)
{
    new PagingKeys(window, prior, next);
}

QTextEdit *MakeInfoPanel(QWidget *parent)
{
    auto *panel = new QTextEdit(parent);
    panel->setReadOnly(true);
    panel->setFixedWidth(265);
    // A permanent scroll bar keeps the text width the same for short and long remarks.
    panel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = panel->font();
    font.setPixelSize(13);
    font.setBold(true);
    panel->setFont(font);
    return panel;
}

void ShowAttachmentInfo(QTextEdit *panel, const MemTable &rows, int row, const QString &nameCaption,
                        bool blankLineFirst)
{
    QTextCharFormat caption;
    caption.setFontWeight(QFont::Bold);
    caption.setForeground(panel->palette().color(QPalette::WindowText));
    QTextCharFormat value = caption;
    value.setForeground(QColor(Qt::red));
    const QList<QPair<QString, const QTextCharFormat *>> lines = {
        {nameCaption, &caption},
        {rows.text(row, "username"), &value},
        {QString(), &value},
        {QStringLiteral("备注："), &caption},
        {rows.text(row, "remark"), &value},
        {QString(), &value},
        {QStringLiteral("文件大小："), &caption},
        {rows.text(row, "filesize"), &value}};
    panel->clear();
    QTextCursor cursor(panel->document());
    if (blankLineFirst)
        cursor.insertBlock();
    // A cleared document already holds one empty block, so a block is inserted only between lines;
    // 8 lines need 7.
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.setCharFormat(*lines[i].second);
        cursor.insertText(lines[i].first);
    }
    panel->setFocus();
    // Moving the caret also scrolls, so a long text shows from its top.
    panel->moveCursor(QTextCursor::Start);
}

QString SaveWorkPicture(QWidget *parent, const QImage &picture, const QString &folderName,
                        const char *format, const QString &suffix)
{
    // The user's own scratch folder: where another user's folder or a link stands under the
    // name, one beside it.
    QString failure;
    const QString folder = ScratchFolder(folderName, &failure);
    if (folder.isEmpty()) {
        ShowHint(parent, QStringLiteral("保存失败！") + failure);
        return QString();
    }
    const QString path = folder + "/" + NewAttachmentFileName() + suffix;
    // A work file: the work folders are emptied at every start, so no flush to the disk.
    if (!SaveImageWhole(picture, path, format, {.access = FileAccess::Private, .sync = false})
             .isEmpty()) {
        // The text answered by SaveImageWhole is tested only for being empty; the operator reads
        // the path instead. The empty result tells the caller to stop without a second message.
        ShowHint(parent, QStringLiteral("保存失败！无法写入文件：") + path);
        return QString();
    }
    return path;
}
