/*
 * Runs the department dialog from loading through editing to saving. The first show starts a
 * worker that loads the row and fills the boxes; submit copies the boxes and starts another that
 * saves them, and FinishSave writes the result into the opener's grid or list. Workers touch the
 * window only through main-thread steps. working_ is raised before each worker starts and lowered
 * when its busy state ends; until then neither submit nor reject does anything.
 */
#include "masterdata/ui/DepartmentEditor.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Pinyin.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "masterdata/ui/ButtonBar.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

DepartmentEditor::DepartmentEditor(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("部门资料"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    auto *boxes = new QVBoxLayout;
    // The labels and boxes are made without a parent; they become children of the dialog when
    // their layout is added to the grid layout below.
    auto addBox = [&](const char *label, int maxLength) {
        boxes->addWidget(new QLabel(QString::fromUtf8(label)));
        auto *edit = new QLineEdit;
        edit->setMaxLength(maxLength);
        edit->installEventFilter(this);
        boxes->addWidget(edit);
        return edit;
    };
    nameBox = addBox("名称：", 200);
    namecodeBox = addBox("助记码：", 200);
    controllerBox = addBox("负责人：", 50);
    billmarkBox = addBox("单据代号：", 10);
    remarkBox = addBox("备注：", 255);
    stoppedBox = new QCheckBox(QStringLiteral("停用标志"));
    boxes->addWidget(stoppedBox);
    boxes->addStretch();
    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    AddEntryDialogButtons(buttons, nullptr, saveNewButton, saveCloseButton, cancelButton);
    auto *layout = new QGridLayout(this);
    layout->addLayout(boxes, 0, 0);
    layout->addLayout(buttons, 0, 1);
    resize(352, 336);

    connect(saveNewButton, &QPushButton::clicked, this, [this] { submit(0); });
    // FormMode + 1 gives 1 for a new department and 2 for a change; save-and-new passes 0.
    // FinishSave relies on these numbers: 0 keeps the dialog open and anything above 1 rewrites an
    // existing row.
    connect(saveCloseButton, &QPushButton::clicked, this, [this] { submit(FormMode + 1); });
    connect(cancelButton, &QPushButton::clicked, this, &DepartmentEditor::reject);
    // eventFilter swallows Enter, but the focus change it makes can still raise editingFinished,
    // so the mnemonic is filled on that path too.
    connect(nameBox, &QLineEdit::editingFinished, this, [this] { fillMnemonic(false); });
    connect(namecodeBox, &QLineEdit::editingFinished, this, [this] { fillMnemonic(true); });
}

DepartmentEditor::~DepartmentEditor()
{
    // The boxes lose the focus while they are destroyed: their handlers must not run then.
    DisconnectChildrenFrom(this);
}

// Loads on the first show only, so showing the dialog again does not overwrite what was typed.
void DepartmentEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    saveNewButton->setEnabled(HasRight(QStringLiteral("0100203")));
    saveCloseButton->setEnabled(HasRight(QStringLiteral("0100204")));
    // The grid is read here on the main thread, and the worker gets only the resulting id. A new
    // department has id 0.
    DepartmentId = FormMode != 0 ? CurrentGridValue(Opener.grid, "departmentid").toInt() : 0;
    QPointer<DepartmentEditor> self(this);
    const int id = DepartmentId;
    // Raised before the thread starts, so a save or close is refused even before the busy state
    // appears.
    ++working_;
    StartBackgroundThread([self, id] {
        WindowStep2<bool, QString>(self, &DepartmentEditor::ShowBusyState, true, WaitTextLoading)
            .Synchronize();
        MemTable row = LoadDepartmentRow(id);
        WindowStep1<MemTable>(self, &DepartmentEditor::ShowLoadedRow, row).Synchronize();
        WindowStep2<bool, QString>(self, &DepartmentEditor::ShowBusyState, false, {}).Synchronize();
        MakeSyncProcedure(self, &DepartmentEditor::FocusNameBox).Synchronize();
    });
}

// Only the ending call changes the count, because showEvent and submit have already raised it. One
// worker takes it from 0 to 1 and back; qMax keeps an extra ending call from making it negative.
void DepartmentEditor::ShowBusyState(bool show, QString text)
{
    if (!show)
        working_ = qMax(0, working_ - 1);
    ::ShowBusyState(this, show, text);
}

void DepartmentEditor::ShowLoadedRow(MemTable row)
{
    loaded_ = row;
    FillDepartmentBoxes(FormMode);
}

// Mode 0 ignores the loaded row and starts with the proposed name, which is cleared so that the
// next department after save-and-new begins empty. A change whose row was not found also gets
// empty boxes.
void DepartmentEditor::FillDepartmentBoxes(int mode)
{
    if (mode == 0 || loaded_.rowCount() == 0) {
        nameBox->setText(mode == 0 ? ProposedName : QString());
        if (mode == 0)
            ProposedName.clear();
        for (QLineEdit *e : {namecodeBox, controllerBox, billmarkBox, remarkBox})
            e->clear();
        stoppedBox->setChecked(false);
        return;
    }
    nameBox->setText(loaded_.text(0, "name"));
    namecodeBox->setText(loaded_.text(0, "namecode"));
    controllerBox->setText(loaded_.text(0, "controller"));
    billmarkBox->setText(loaded_.text(0, "billmark"));
    remarkBox->setText(loaded_.text(0, "remark"));
    // Any non-zero useflag checks the stopped box: 0 leaves it unchecked, 1 checks it.
    stoppedBox->setChecked(loaded_.intValue(0, "useflag") != 0);
}

void DepartmentEditor::FocusNameBox()
{
    nameBox->setFocus();
    // Puts the cursor at the end without selecting, so typing does not replace the name.
    nameBox->end(false);
}

// Fills only an empty mnemonic, so a code typed by hand survives later changes of the name.
// Clearing the mnemonic box and leaving it makes the code anew from the name.
void DepartmentEditor::fillMnemonic(bool fromMnemonicBox)
{
    if (!namecodeBox->text().isEmpty())
        return;
    if (fromMnemonicBox && nameBox->text().isEmpty())
        return;
    namecodeBox->setText(PinyinInitials(nameBox->text()));
}

// The values are positional and must keep the field order of DepartmentBoxes.
DepartmentBoxes DepartmentEditor::boxes() const
{
    return {nameBox->text(),     namecodeBox->text(), controllerBox->text(),
            billmarkBox->text(), remarkBox->text(),   stoppedBox->isChecked()};
}

void DepartmentEditor::submit(int saveMode)
{
    if (working_ > 0)
        return;
    // Kept in a member because FinishSave needs the mode after the worker is done.
    SaveMode = saveMode;
    if (nameBox->text().isEmpty()) {
        ShowHint(this, QStringLiteral("名称不能为空，请重新输入！"));
        nameBox->setFocus();
        return;
    }
    QPointer<DepartmentEditor> self(this);
    // The worker gets copies of the box values, the loaded row and the id, so it reads no widget
    // or member from its own thread.
    const DepartmentBoxes values = boxes();
    const MemTable loaded = loaded_;
    const int id = DepartmentId;
    ++working_;
    StartBackgroundThread([self, saveMode, id, values, loaded] {
        WindowStep2<bool, QString>(self, &DepartmentEditor::ShowBusyState, true, WaitTextSaving)
            .Synchronize();
        MemTable saved;
        const QString answer = SaveDepartment(saveMode, id, values, loaded, saved);
        WindowStep2<QString, MemTable>(self, &DepartmentEditor::FinishSave, answer, saved)
            .Synchronize();
    });
}

// The busy state ends first, so the dialog can be closed again after a failure. A failed save
// keeps the input; an answer of nothing to save is handled like a success.
void DepartmentEditor::FinishSave(QString answer, MemTable saved)
{
    ShowBusyState(false, {});
    if (!answer.isEmpty() && answer != NothingToSaveAnswer) {
        ShowHint(this, answer);
        FocusNameBox();
        return;
    }
    // "no": the opener's row is rewritten with the row as loaded.
    WriteSavedRow(Opener, answer.isEmpty() ? saved : loaded_, SaveMode > 1);
    if (SaveMode != 0) {
        accept();
        return;
    }
    // Save and new: the dialog goes on as a new-department dialog, so a later 保存退出 adds
    // another department instead of overwriting the one just saved.
    FormMode = 0;
    // The id and the loaded row must go together with the mode, since submit hands both to the
    // next save.
    DepartmentId = 0;
    loaded_ = MemTable();
    FillDepartmentBoxes(0);
    FocusNameBox();
}

// Holds the dialog open while a worker runs. FinishSave closes through accept(), which does not
// pass this test.
void DepartmentEditor::reject()
{
    if (working_ > 0)
        return;
    QDialog::reject();
}

// Enter walks through the text boxes in order and then to the first usable button, passing over
// the stopped check box. Returning true keeps the key from the box.
bool DepartmentEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            QWidget *next = nullptr;
            if (watched == nameBox)
                next = namecodeBox;
            else if (watched == namecodeBox)
                next = controllerBox;
            else if (watched == controllerBox)
                next = billmarkBox;
            else if (watched == billmarkBox)
                next = remarkBox;
            else if (watched == remarkBox)
                next = FirstUsableButton({saveNewButton, saveCloseButton, cancelButton});
            if (next) {
                next->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
