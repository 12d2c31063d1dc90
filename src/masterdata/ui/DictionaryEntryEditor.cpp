/*
 * Edits one dictionary entry and saves it as a new row or over an existing one. The opener sets
 * the public fields; the first show reads them, finds the record key in the opener's grid and
 * loads the entry on a worker. submit copies the boxes into plain values for a second worker, and
 * finishSave acts on its answer. busy_ spans both jobs, blocking a further save and the closing of
 * the dialog.
 */
#include "masterdata/ui/DictionaryEntryEditor.h"

#include "common/AppException.h"
#include "common/Closures.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/Pinyin.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridView.h"
#include "masterdata/ui/ButtonBar.h"
#include "masterdata/ui/GridWriteBack.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace
{

// The save modes of the buttons: 0 save and new, 1 save a new entry and close, 2 save a change.
constexpr int SaveAndNew = 0;
constexpr int SaveChange = 2;

} // namespace

DictionaryEntryEditor::DictionaryEntryEditor(const DictionaryKind &kind, QWidget *parent)
    : QDialog(parent), kind_(kind)
{
    setFixedSize(352, 163);
    auto *grid = new QGridLayout(this);
    nameLabel = new QLabel(QStringLiteral("单位："), this);
    nameBox = new QLineEdit(this);
    auto *codeLabel = new QLabel(QStringLiteral("助记码："), this);
    codeBox = new QLineEdit(this);
    defaultBox = new QCheckBox(QStringLiteral("默认标志"), this);
    stoppedBox = new QCheckBox(QStringLiteral("停用标志"), this);
    grid->addWidget(nameLabel, 0, 0, 1, 2);
    grid->addWidget(nameBox, 1, 0, 1, 2);
    grid->addWidget(codeLabel, 2, 0, 1, 2);
    grid->addWidget(codeBox, 3, 0, 1, 2);
    grid->addWidget(defaultBox, 4, 0);
    grid->addWidget(stoppedBox, 4, 1);
    auto *buttons = new QVBoxLayout;
    // This call gives the three button pointers their values, so it has to come before the
    // connects that use them.
    AddEntryDialogButtons(buttons, this, saveNewButton, saveCloseButton, cancelButton);
    grid->addLayout(buttons, 0, 2, 5, 1);
    nameBox->installEventFilter(this);
    codeBox->installEventFilter(this);
    connect(saveNewButton, &QPushButton::clicked, this, [this] { submit(SaveAndNew); });
    // changeMode is read at the click, not here: the opener sets it after construction, and
    // finishSave clears it after a save-and-new. saveNewButton sends 0 even in change mode, so
    // that save is not marked as a change.
    connect(saveCloseButton, &QPushButton::clicked, this,
            [this] { submit(changeMode ? SaveChange : 1); });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Fills the mnemonic only while it is empty, so a code typed by hand survives a later change
    // of the name.
    connect(nameBox, &QLineEdit::editingFinished, this, [this] {
        if (codeBox->text().isEmpty())
            codeBox->setText(PinyinInitials(nameBox->text()));
    });
}

DictionaryEntryEditor::~DictionaryEntryEditor()
{
    // The boxes lose the focus while they are destroyed: their handlers must not run then.
    DisconnectChildrenFrom(this);
}

void DictionaryEntryEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // The two save buttons depend on separate rights, so a user holding only the first one can
    // save and go on but not use 保存退出.
    saveNewButton->setEnabled(HasRight(QStringLiteral("0100103")));
    saveCloseButton->setEnabled(HasRight(QStringLiteral("0100104")));
    nameBox->setMaxLength(kind_.maxLength());
    codeBox->setMaxLength(kind_.maxLength());
    nameLabel->setText(kind_.label + QStringLiteral("："));
    setWindowTitle(kind_.label);
    // The key stays 0 for a new entry and also when the grid has no current row; the load below
    // runs with that 0 too.
    recordKey_ = 0;
    if (changeMode && openerGrid) {
        const int row = CurrentGridRow(openerGrid);
        if (row >= 0)
            recordKey_ = openerGrid->gridModel()->table().intValue(row, kind_.keyColumn);
    }
    QPointer<DictionaryEntryEditor> self(this);
    const DictionaryKind kind = kind_;
    const int key = recordKey_;
    // Set before the thread starts, since the worker's own setBusy(true) arrives later and a click
    // in between would otherwise get through submit.
    busy_ = true;
    StartBackgroundThread([self, kind, key] {
        WindowStep2<bool, QString>(self, &DictionaryEntryEditor::setBusy, true, WaitTextLoading)
            .Synchronize();
        const MemTable row = LoadDictionaryEntry(kind, key);
        WindowStep1<MemTable>(self, &DictionaryEntryEditor::showEntry, row).Synchronize();
        WindowStep2<bool, QString>(self, &DictionaryEntryEditor::setBusy, false, QString())
            .Synchronize();
    });
}

void DictionaryEntryEditor::setBusy(bool busy, const QString &text)
{
    ShowBusyState(this, busy, text);
    busy_ = busy;
    if (!busy)
        focusName();
}

void DictionaryEntryEditor::showEntry(const MemTable &row)
{
    loaded_ = row;
    fillFields(changeMode);
}

void DictionaryEntryEditor::fillFields(bool fromRow)
{
    if (!fromRow) {
        nameBox->setText(initialName);
        // Serves one fill only, so the fill after a save-and-new starts with a blank name.
        initialName.clear();
        codeBox->clear();
        defaultBox->setChecked(false);
        stoppedBox->setChecked(false);
        return;
    }
    // A change whose row was not found gives empty boxes and cleared flags.
    const bool has = loaded_.rowCount() > 0;
    nameBox->setText(has ? loaded_.text(0, "name") : QString());
    codeBox->setText(has ? loaded_.text(0, "namecode") : QString());
    defaultBox->setChecked(has && loaded_.intValue(0, "defaultflag") != 0);
    stoppedBox->setChecked(has && loaded_.intValue(0, "useflag") != 0);
}

void DictionaryEntryEditor::focusName()
{
    nameBox->setFocus();
    nameBox->setCursorPosition(nameBox->text().size());
}

void DictionaryEntryEditor::submit(int saveMode)
{
    if (busy_)
        return; // a second press while saving does nothing
    if (nameBox->text().isEmpty()) {
        ShowHint(this, kind_.label + QStringLiteral("不能为空，请重新输入！"));
        nameBox->setFocus();
        return;
    }
    busy_ = true;
    const DictionaryInput input{nameBox->text(), codeBox->text(), defaultBox->isChecked(),
                                stoppedBox->isChecked()};
    QPointer<DictionaryEntryEditor> self(this);
    const DictionaryKind kind = kind_;
    const int key = recordKey_;
    const MemTable loaded = loaded_;
    StartBackgroundThread([self, kind, input, saveMode, key, loaded] {
        WindowStep2<bool, QString>(self, &DictionaryEntryEditor::setBusy, true, WaitTextSaving)
            .Synchronize();
        DictionarySaveResult result;
        // An exception must not leave the thread: turned into an answer, it still reaches
        // finishSave, which is what releases busy_.
        try {
            result = SaveDictionaryEntry(kind, input, saveMode == SaveChange, key, loaded);
        } catch (const std::exception &e) {
            ErrorLogWriter(QStringLiteral("A_10001"), QString::fromUtf8(e.what()), -1, 0);
            result.answer = QStringLiteral("保存失败！");
        }
        WindowStep2<DictionarySaveResult, int>(self, &DictionaryEntryEditor::finishSave, result,
                                               saveMode)
            .Synchronize();
    });
}

// An answer other than empty or NothingChangedAnswer is a failure and keeps the dialog open with
// its contents. An unchanged entry counts as done but skips the grid and onSaved. The busy state
// is ended directly, because setBusy would also move the focus.
void DictionaryEntryEditor::finishSave(const DictionarySaveResult &result, int saveMode)
{
    ShowBusyState(this, false, QString());
    busy_ = false;
    const bool nothingChanged = result.answer == NothingChangedAnswer;
    if (!result.answer.isEmpty() && !nothingChanged) {
        ShowHint(this, result.answer);
        focusName();
        return;
    }
    if (!nothingChanged) {
        WriteSavedRowToGrid(openerGrid, result.saved, saveMode == SaveChange);
        if (onSaved)
            onSaved(result.saved, saveMode == SaveChange);
        loaded_ = result.saved;
    }
    if (saveMode != SaveAndNew) {
        accept();
        return;
    }
    // After 保存新增 the dialog adds new entries, so a later 保存退出 never overwrites one.
    changeMode = false;
    recordKey_ = 0;
    loaded_ = MemTable();
    fillFields(false);
    focusName();
}

void DictionaryEntryEditor::reject()
{
    if (busy_)
        return; // the worker's last steps still need the dialog
    QDialog::reject();
}

// Enter walks from the name to the mnemonic and on to a button. Returning true swallows the key,
// so it never gets to the dialog, where it could press the default button.
bool DictionaryEntryEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == nameBox) {
                codeBox->setFocus();
                return true;
            }
            if (watched == codeBox) {
                FirstUsableButton({saveNewButton, saveCloseButton, cancelButton})->setFocus();
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut && watched == codeBox) {
        // Covers a mnemonic the user emptied after finishing the name. The event is not swallowed,
        // as the line edit still needs its own focus-out.
        if (codeBox->text().isEmpty() && !nameBox->text().isEmpty())
            codeBox->setText(PinyinInitials(nameBox->text()));
    }
    return QDialog::eventFilter(watched, event);
}
