/*
 * Enters or changes one item category and guards unsaved input on closing. The opener sets the
 * mode, keys and box texts first; showEvent then takes the baselines, the texts that count as
 * saved. Both save buttons go through saveCategory, and a successful write moves the baselines and
 * sets savedFlag. Cancel, Esc and the window's close button meet in closeEvent, where mayClose
 * compares the boxes with the baselines.
 */
#include "masterdata/ui/CategoryEditor.h"

#include "common/Pinyin.h"
#include "common/Rights.h"
#include "common/ui/MessageBoxes.h"
#include "masterdata/CategoryTree.h"
#include "masterdata/ui/ButtonBar.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

CategoryEditor::CategoryEditor(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("分类资料"));
    setFixedSize(352, 183);
    auto *grid = new QGridLayout(this);
    auto *nameLabel = new QLabel(QStringLiteral("名称："), this);
    nameLabel->setStyleSheet(QStringLiteral("color: red"));
    nameBox = new QLineEdit(this);
    nameBox->setMaxLength(50);
    nameBox->setStyleSheet(QStringLiteral("color: red"));
    auto *codeLabel = new QLabel(QStringLiteral("编号："), this);
    auto *codeHint = new QLabel(QStringLiteral("(新增时留空，系统自动编号)"), this);
    codeHint->setStyleSheet(QStringLiteral("color: gray"));
    codeBox = new QLineEdit(this);
    codeBox->setMaxLength(50);
    grid->addWidget(nameLabel, 0, 0, 1, 2);
    grid->addWidget(nameBox, 1, 0, 1, 2);
    grid->addWidget(codeLabel, 2, 0);
    grid->addWidget(codeHint, 2, 1);
    grid->addWidget(codeBox, 3, 0, 1, 2);
    auto *buttons = new QVBoxLayout;
    AddEntryDialogButtons(buttons, this, saveNewButton, saveCloseButton, cancelButton);
    grid->addLayout(buttons, 0, 2, 4, 1);
    nameBox->installEventFilter(this);
    codeBox->installEventFilter(this);
    connect(saveNewButton, &QPushButton::clicked, this, [this] { saveCategory(); });
    connect(saveCloseButton, &QPushButton::clicked, this, [this] {
        if (saveCategory()) {
            baselineName_ = nameBox->text();
            baselineCode_ = codeBox->text();
            close();
        }
    });
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        cancelled_ = true;
        close();
    });
}

// When adding, the baselines are empty, so text already put in the boxes counts as unsaved; when
// changing, they are the texts the opener filled in.
void CategoryEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    saveNewButton->setEnabled(HasRight(QStringLiteral("0100403")));
    saveCloseButton->setEnabled(HasRight(QStringLiteral("0100404")));
    if (editMode == Change) {
        saveNewButton->hide();
        baselineName_ = nameBox->text();
        baselineCode_ = codeBox->text();
    } else {
        baselineName_.clear();
        baselineCode_.clear();
    }
    cancelled_ = false;
    nameBox->setFocus();
    nameBox->setCursorPosition(nameBox->text().size());
}

// While saving_ is set, a second save is refused here and closing is refused in mayClose.
bool CategoryEditor::saveCategory()
{
    if (saving_)
        return false;
    if (nameBox->text().isEmpty()) {
        ShowHint(this, QStringLiteral("名称不能为空！"));
        nameBox->setFocus();
        return false;
    }
    saving_ = true;
    const QString nameCode = PinyinInitials(nameBox->text());
    const bool saved = editMode == Change ? saveChange(nameCode) : saveAdd(nameCode);
    saving_ = false;
    return saved;
}

// After a save the name is emptied for the next category but the code stays. The kept code becomes
// the baseline, so closing right away asks nothing.
bool CategoryEditor::saveAdd(const QString &nameCode)
{
    const QString answer = AddCategory(nameBox->text(), nameCode, parentKey, codeBox->text());
    if (!answer.isEmpty()) {
        ShowHint(this, answer);
        return false;
    }
    nameBox->clear();
    baselineName_.clear();
    baselineCode_ = codeBox->text();
    nameBox->setFocus();
    savedFlag = true;
    return true;
}

// With neither text changed this returns true without a write and leaves savedFlag as it was, so
// save-and-close still closes the dialog.
bool CategoryEditor::saveChange(const QString &nameCode)
{
    const bool nameChanged = nameBox->text() != baselineName_;
    const bool codeChanged = codeBox->text() != baselineCode_;
    if (!nameChanged && !codeChanged)
        return true;
    const QString answer = ChangeCategory(recordKey, nameBox->text(), nameCode, codeBox->text(),
                                          nameChanged, codeChanged);
    if (!answer.isEmpty()) {
        ShowHint(this, answer);
        return false;
    }
    baselineName_ = nameBox->text();
    baselineCode_ = codeBox->text();
    savedFlag = true;
    return true;
}

bool CategoryEditor::mayClose()
{
    if (saving_)
        return false;
    if (nameBox->text() == baselineName_ && codeBox->text() == baselineCode_)
        return true;
    if (cancelled_)
        return true;
    // The button that decides is save-and-new for AddBeside and save-and-close for the other
    // modes. If it is disabled, the dialog closes without asking.
    const QPushButton *save = editMode == AddBeside ? saveNewButton : saveCloseButton;
    if (!save->isEnabled())
        return true;
    switch (AskYesNoCancel(this, QStringLiteral("当前数据已更改，是否保存？"))) {
    case QMessageBox::No:
        return true;
    case QMessageBox::Yes:
        // Yes closes the dialog only if the save succeeds; otherwise the input stays on screen.
        return saveCategory();
    default:
        return false;
    }
}

void CategoryEditor::closeEvent(QCloseEvent *event)
{
    if (!mayClose()) {
        // A cancel refused during a save must not linger, or a later close would drop changes
        // without asking.
        cancelled_ = false;
        event->ignore();
        return;
    }
    event->accept();
    // The base closeEvent would call reject(), which here calls close() again, so the dialog is
    // ended through done(). The result is Rejected even after a save; openers must go by
    // savedFlag.
    done(QDialog::Rejected);
}

void CategoryEditor::reject()
{
    close(); // Esc passes the same test as the close button
}

bool CategoryEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == nameBox) {
                codeBox->setFocus();
                return true;
            }
            if (watched == codeBox) {
                // In change mode save-and-new is hidden, so Enter moves on to save-and-close, or
                // to cancel if that is disabled.
                FirstUsableButton({saveNewButton, saveCloseButton, cancelButton})->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
