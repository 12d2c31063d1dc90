#include "common/ui/MessageBoxes.h"

#include "common/AdvisedCommands.h"
#include "common/FileNames.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

namespace
{

MessageBoxAnswerer boxAnswerer;
ModalDialogHandler dialogHandler;

// The commands of a box's text, each on a line of its own in a field that never wraps (a command
// broken at its hyphen or a blank reads as another): selected and copied as they stand, wider
// ones scrolled sideways, never cut. As wide as the widest command up to nearly half the
// screen, so that the box keeps within the width it wraps its text to.
QPlainTextEdit *commandField(const QStringList &commands, QWidget *box)
{
    auto *field = new QPlainTextEdit(commands.join(QLatin1Char('\n')), box);
    field->setObjectName(QStringLiteral("advisedCommands"));
    field->setReadOnly(true);
    field->setLineWrapMode(QPlainTextEdit::NoWrap);
    field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QFontMetrics metrics(field->font());
    int widest = 0;
    for (const QString &command : commands)
        widest = qMax(widest, metrics.horizontalAdvance(command));
    const int margins = 2 * (field->frameWidth() + int(field->document()->documentMargin())) +
                        2 * metrics.averageCharWidth();
    const QScreen *screen = box->screen();
    const int room = screen ? screen->availableGeometry().width() * 45 / 100 : 600;
    const int width = qMin(widest + margins, room);
    int height = int(commands.size()) * metrics.lineSpacing() +
                 2 * (field->frameWidth() + int(field->document()->documentMargin())) + 2;
    if (widest + margins > width)
        height += field->horizontalScrollBar()->sizeHint().height();
    field->setMinimumWidth(width);
    field->setFixedHeight(height);
    return field;
}

// Shows the text's advised commands in a field of their own below the text (AdvisedCommands.h),
// in the row the buttons had, the buttons below it. A box laid out otherwise keeps the text
// whole.
void showCommandsApart(QMessageBox &box, const QString &text)
{
    const AdvisedCommands split = SplitAdvisedCommands(text);
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *buttons = box.findChild<QDialogButtonBox *>();
    if (split.commands.isEmpty() || !grid || !label || !buttons || grid->indexOf(label) < 0 ||
        grid->indexOf(buttons) < 0)
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    int buttonRow = 0, buttonColumn = 0, buttonColumns = 0;
    grid->getItemPosition(grid->indexOf(buttons), &buttonRow, &buttonColumn, &rows, &buttonColumns);
    box.setText(split.text);
    grid->removeWidget(buttons);
    grid->addWidget(commandField(split.commands, &box), buttonRow, column, 1, columns);
    grid->addWidget(buttons, buttonRow + 1, buttonColumn, 1, buttonColumns);
}

enum class Commands { InText, Apart };

QMessageBox::StandardButton showBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    Commands commands = Commands::InText)
{
    if (boxAnswerer)
        return boxAnswerer(caption, text, buttons);
    QMessageBox box(icon, caption, text, buttons, parent);
    // Texts may carry a server's answer or a file name: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (commands == Commands::Apart)
        showCommandsApart(box, text);
    if (auto *b = box.button(QMessageBox::Ok))
        b->setText(QStringLiteral("确定"));
    if (auto *b = box.button(QMessageBox::Yes))
        b->setText(QStringLiteral("是"));
    if (auto *b = box.button(QMessageBox::No))
        b->setText(QStringLiteral("否"));
    if (auto *b = box.button(QMessageBox::Cancel))
        b->setText(QStringLiteral("取消"));
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

void ShowHint(QWidget *parent, const QString &text)
{
    showBox(parent, QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok);
}

void ShowAdvice(QWidget *parent, const QString &text)
{
    showBox(parent, QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok,
            Commands::Apart);
}

bool AskQuestion(QWidget *parent, const QString &text)
{
    return showBox(parent, QMessageBox::Question, QStringLiteral("询问"), text,
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QMessageBox::StandardButton AskYesNoCancel(QWidget *parent, const QString &text)
{
    return showBox(parent, QMessageBox::Question, QStringLiteral("询问"), text,
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

bool AskConfirmation(QWidget *parent, const QString &text)
{
    return showBox(parent, QMessageBox::NoIcon, QStringLiteral("提示"), text,
                   QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer)
{
    boxAnswerer = std::move(answerer);
}

int ExecModal(QDialog *dialog)
{
    if (dialogHandler)
        return dialogHandler(dialog);
    return dialog->exec();
}

void SetModalDialogHandler(ModalDialogHandler handler)
{
    dialogHandler = std::move(handler);
}

bool RefuseInvalidFileName(QWidget *parent, const QString &name)
{
    if (name.isEmpty() || IsPlainFileName(name))
        return false;
    ShowHint(parent, InvalidFileNameText(name));
    return true;
}
