#include "attachments/ui/AttachmentWindowParts.h"

#include <QScreen>
#include <QWidget>

#include "common/MemTable.h"

namespace
{

QString infoLine(const QString &text, bool value)
{
    const QString escaped = text.toHtmlEscaped();
    return value ? "<div style='color:red'>" + escaped + "</div>" : "<div>" + escaped + "</div>";
}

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
    const bool atFirst = position <= 0, atLast = position >= count - 1;
    first->setEnabled(count > 1 && !atFirst);
    prior->setEnabled(count > 1 && !atFirst);
    next->setEnabled(count > 1 && !atLast);
    last->setEnabled(count > 1 && !atLast);
}

QString AttachmentInfoHtml(const MemTable &rows, int row, const QString &nameCaption)
{
    return infoLine(nameCaption, false) + infoLine(rows.text(row, "username"), true) +
           "<div></div>" + infoLine(QStringLiteral("备注："), false) +
           infoLine(rows.text(row, "remark"), true) + "<div></div>" +
           infoLine(QStringLiteral("文件大小："), false) +
           infoLine(rows.text(row, "filesize"), true);
}

void ResizeToMostOfScreen(QWidget *window)
{
    if (QScreen *screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->resize(area.width() / 4 * 3, area.height() / 4 * 3);
    }
}
