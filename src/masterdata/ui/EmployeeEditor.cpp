/*
 * Edits one employee together with the employee's rights. The first show starts three workers: one
 * for the employee's row, counted in working_, and two for the rights and the label captions, not
 * counted, so a save or a close may come before those arrive. submit checks the boxes and hands
 * them, the loaded row and the pending rights to a worker; FinishSave then closes the dialog or
 * empties it. EditMode is 0 for a new employee and 1 for a change; SaveMode is 0 for save and new,
 * 1 for a new employee, 2 for a change.
 */
#include "masterdata/ui/EmployeeEditor.h"

#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Pinyin.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/WaitBox.h"
#include "data/LabelConfig.h"
#include "data/ui/LabelCaptions.h"
#include "grids/ui/OneColumnPicker.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace
{

const QString DateFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

EmployeeEditor::EmployeeEditor(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("员工资料"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    buildBoxes();
    connect(saveNewButton, &QPushButton::clicked, this, [this] { submit(0); });
    // EditMode is read at the click: 0 gives save mode 1, and 1 gives 2. After a save-and-new it
    // is 0, so this button then adds instead of changing.
    connect(saveCloseButton, &QPushButton::clicked, this, [this] { submit(EditMode + 1); });
    connect(cancelButton, &QPushButton::clicked, this, &EmployeeEditor::reject);
    connect(box("name"), &QLineEdit::editingFinished, this, [this] { fillMnemonic(false); });
    connect(box("namecode"), &QLineEdit::editingFinished, this, [this] { fillMnemonic(true); });
    connect(box("idcard"), &QLineEdit::editingFinished, this, [this] { fillBirthDate(); });
}

EmployeeEditor::~EmployeeEditor()
{
    // The boxes lose the focus while they are destroyed: their handlers must not run then.
    DisconnectChildrenFrom(this);
}

// Takes the birth date out of an identity number by position, counted from 0. With 18 characters,
// 6 to 13 hold it: 19900307 becomes 1990-03-07. With 15, 6 to 11 hold it with a two-digit year:
// 900307 gives the same date once 19 is put in front. Another length, like an impossible month,
// yields an invalid QDate.
QDate EmployeeEditor::BirthDateOfIdNumber(const QString &idNumber)
{
    const QString id = idNumber.trimmed();
    QString text;
    if (id.size() == 18)
        text = id.mid(6, 4) + "-" + id.mid(10, 2) + "-" + id.mid(12, 2);
    else if (id.size() == 15)
        text = "19" + id.mid(6, 2) + "-" + id.mid(8, 2) + "-" + id.mid(10, 2);
    return QDate::fromString(text, DateFormat);
}

void EmployeeEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    saveNewButton->setEnabled(HasRight(QStringLiteral("0100303")));
    saveCloseButton->setEnabled(HasRight(QStringLiteral("0100304")));
    StaffId = EditMode == 1 ? CurrentGridValue(Opener.grid, "staffid").toInt() : 0;
    if (!HasRight(QStringLiteral("0101703"))) {
        flag("gly_flag")->setEnabled(false);
        pages->removeTab(pages->indexOf(rightsPage));
        // removeTab does not delete the page, so it has to be hidden as well.
        rightsPage->hide();
    }
    QPointer<EmployeeEditor> self(this);
    const int id = StaffId;
    ++working_;
    StartBackgroundThread([self, id] {
        WindowStep2<bool, QString>(self, &EmployeeEditor::ShowBusyState, true, WaitTextLoading)
            .Synchronize();
        MemTable row = LoadStaffRow(id);
        WindowStep1<MemTable>(self, &EmployeeEditor::ShowLoadedRow, row).Synchronize();
        WindowStep2<bool, QString>(self, &EmployeeEditor::ShowBusyState, false, {}).Synchronize();
        MakeSyncProcedure(self, &EmployeeEditor::FocusStaffName).Synchronize();
    });
    // The rights and the label captions load beside it, their indicators turning until they
    // are shown; their steps are dropped when the dialog has gone by then.
    rightsIndicator->start();
    labelIndicator->start();
    StartBackgroundThread([self, id] {
        // The argument is evaluated first, so the load runs on this worker and only showing the
        // result goes to the main thread.
        WindowStep1<MemTable>(self, &EmployeeEditor::ShowRights, LoadStaffRights(id)).Synchronize();
    });
    StartBackgroundThread([self] {
        WindowStep1<MemTable>(self, &EmployeeEditor::ShowLabelCaptions,
                              LoadLabelConfig(StaffGridName))
            .Synchronize();
    });
}

// Takes one off working_ when a job ends; the job's start has added it already. The leading :: is
// needed, as the member hides the global function of the same name.
void EmployeeEditor::ShowBusyState(bool show, QString text)
{
    if (!show)
        working_ = qMax(0, working_ - 1);
    ::ShowBusyState(this, show, text);
}

// The row is kept because submit sends it along with the new values. A new employee gets here too,
// after a load with id 0, and FillStaffBoxes then ignores the row.
void EmployeeEditor::ShowLoadedRow(MemTable row)
{
    loaded_ = row;
    FillStaffBoxes(EditMode);
}

void EmployeeEditor::ShowRights(MemTable rows)
{
    rights_ = rows;
    QStringList codes;
    for (int r = 0; r < rows.rowCount(); ++r)
        codes << rows.text(r, "tablecode");
    rightsGrid->showRights(codes);
    rightsIndicator->stop();
}

void EmployeeEditor::ShowLabelCaptions(MemTable config)
{
    if (config.rowCount() > 0)
        ApplyLabelCaptions(this, config);
    labelIndicator->stop();
}

// Mode 0 empties the dialog, another mode fills it from loaded_. DefaultName is used once, while
// DefaultDepartment is offered again for each further new employee. If no row was loaded, the
// boxes stay as they are.
void EmployeeEditor::FillStaffBoxes(int mode)
{
    if (mode == 0) {
        StaffId = 0;
        for (QLineEdit *e : std::as_const(textBoxes))
            e->clear();
        box("name")->setText(DefaultName);
        DefaultName.clear();
        departmentBox->setChoice(DefaultDepartment, 0);
        sexBox->setCurrentText({});
        educationBox->setCurrentText({});
        remarkBox->clear();
        for (QCheckBox *c : std::as_const(flagBoxes))
            c->setChecked(false);
        // Must follow the loop that clears the flags: a new employee starts with these two ticked.
        flag("loginflag")->setChecked(true);
        flag("sk_flag")->setChecked(true);
        updateLog->hide();
        return;
    }
    if (loaded_.rowCount() == 0)
        return;
    for (auto it = textBoxes.cbegin(); it != textBoxes.cend(); ++it) {
        const QString value = loaded_.text(0, it.key());
        // Date columns keep the first 10 characters, so 2020-05-06 00:00:00 shows as 2020-05-06
        // and passes refuseBadDates, which accepts no time part.
        it.value()->setText(StaffDateColumns().contains(it.key()) ? value.left(10) : value);
    }
    sexBox->setCurrentText(loaded_.text(0, "sex"));
    educationBox->setCurrentText(loaded_.text(0, "education"));
    departmentBox->setChoice(loaded_.text(0, "department_name"), 0);
    remarkBox->setPlainText(loaded_.text(0, "remark"));
    for (auto it = flagBoxes.cbegin(); it != flagBoxes.cend(); ++it)
        it.value()->setChecked(loaded_.intValue(0, it.key()) != 0);
    updateLog->setText(loaded_.text(0, "updateop") + QStringLiteral("最后更新于") +
                       loaded_.text(0, "updatetime"));
    updateLog->show();
}

void EmployeeEditor::FocusStaffName()
{
    box("name")->setFocus();
    box("name")->end(false);
}

// Never replaces a code already entered. The flag marks a call from the mnemonic box itself, where
// an empty name leaves nothing to derive a code from.
void EmployeeEditor::fillMnemonic(bool fromMnemonicBox)
{
    QLineEdit *code = box("namecode");
    if (!code->text().isEmpty() || (fromMnemonicBox && box("name")->text().isEmpty()))
        return;
    code->setText(PinyinInitials(box("name")->text()));
}

void EmployeeEditor::fillBirthDate()
{
    const QDate date = BirthDateOfIdNumber(box("idcard")->text());
    // An unusable number leaves the birthday alone; a valid one replaces what was there.
    if (date.isValid())
        box("birthday")->setText(date.toString(DateFormat));
}

// Gathers the values under their column names. Dates are trimmed, just as refuseBadDates tests
// them; other texts go as typed, blanks included.
StaffBoxes EmployeeEditor::currentBoxes() const
{
    StaffBoxes b;
    for (auto it = textBoxes.cbegin(); it != textBoxes.cend(); ++it) {
        if (StaffDateColumns().contains(it.key()))
            b.dates.insert(it.key(), it.value()->text().trimmed());
        else
            b.texts.insert(it.key(), it.value()->text());
    }
    b.texts.insert("sex", sexBox->currentText());
    b.texts.insert("education", educationBox->currentText());
    b.texts.insert("department_name", departmentBox->text());
    b.texts.insert("remark", remarkBox->toPlainText());
    for (auto it = flagBoxes.cbegin(); it != flagBoxes.cend(); ++it)
        b.flags.insert(it.key(), it.value()->isChecked());
    return b;
}

bool EmployeeEditor::refuseEmpty(const char *column, bool trimmedEmpty)
{
    if (!trimmedEmpty)
        return false;
    QString caption = labels.value(QLatin1String(column))->text();
    // Cuts the label's closing character, so 姓名： becomes 姓名 in the message. Captions put in by
    // ShowLabelCaptions must therefore end in one such character too.
    caption.chop(1);
    ShowHint(this, caption + QStringLiteral("不能为空，请重新输入！"));
    box(column)->setFocus();
    return true;
}

// An empty date is allowed; one such as 2024-02-30 is refused. It stops at the first bad date, so
// the user gets one message, with the focus on that box.
bool EmployeeEditor::refuseBadDates()
{
    for (const QString &column : StaffDateColumns()) {
        const QString text = textBoxes.value(column)->text().trimmed();
        if (text.isEmpty() || QDate::fromString(text, DateFormat).isValid())
            continue;
        QString caption = labels.value(column)->text();
        caption.chop(1);
        ShowHint(this, caption + QStringLiteral("格式有误，请按yyyy-mm-dd重新输入！"));
        textBoxes.value(column)->setFocus();
        return true;
    }
    return false;
}

void EmployeeEditor::submit(int saveMode)
{
    if (working_ > 0)
        return;
    // FinishSave reads this member later; the working_ test above keeps a second click from
    // changing it meanwhile.
    SaveMode = saveMode;
    // The checks stop at the first refusal. tablecode may be blank unless an existing employee is
    // changed.
    if (refuseEmpty("name", box("name")->text().trimmed().isEmpty()) ||
        refuseEmpty("tablecode", SaveMode == 2 && box("tablecode")->text().trimmed().isEmpty()) ||
        refuseBadDates())
        return;
    if (SaveMode == 2)
        StaffId = CurrentGridValue(Opener.grid, "staffid").toInt();
    // The toggled cells become pending rights rows here, on the main thread; they stay pending
    // (and are sent again) until a save succeeds or the dialog closes.
    if (rightsGrid->marks().hasChanges() && rights_.isActive())
        rightsGrid->marks().applyTo(rights_);
    StaffSaveInput input;
    input.saveMode = SaveMode;
    input.staffId = StaffId;
    input.boxes = currentBoxes();
    input.loaded = loaded_;
    input.operatorName = OperatorName;
    input.now = Now();
    const MemTable rights = rights_;
    ++working_;
    QPointer<EmployeeEditor> self(this);
    StartBackgroundThread([self, input, rights] {
        WindowStep2<bool, QString>(self, &EmployeeEditor::ShowBusyState, true, WaitTextSaving)
            .Synchronize();
        StaffSaveResult result = SaveStaff(input, rights);
        MemTable saved;
        // The row is read again by the returned id, so the opener's grid gets what was stored.
        // Finding no row is treated as a failed save.
        if (result.answer.isEmpty()) {
            saved = LoadStaffRow(result.staffId);
            if (saved.rowCount() == 0)
                result.answer = QStringLiteral("保存失败！");
        }
        WindowStep2<StaffSaveResult, MemTable>(self, &EmployeeEditor::FinishSave, result, saved)
            .Synchronize();
    });
}

// A failed save leaves the boxes, loaded_ and the pending rights as they are, so the user can
// correct and save again. The busy state ends first, otherwise submit and reject would stay
// blocked.
void EmployeeEditor::FinishSave(StaffSaveResult result, MemTable saved)
{
    ShowBusyState(false, {});
    if (!result.answer.isEmpty()) {
        ShowHint(this, result.answer);
        FocusStaffName();
        return;
    }
    StaffId = result.staffId;
    WriteSavedRow(Opener, saved, SaveMode > 1);
    if (SaveMode != 0) {
        accept();
        return;
    }
    // Save and new: a new-employee dialog from here on. The rights grid keeps its marks, and
    // the pending rights rows go with the next employee too.
    EditMode = 0;
    // The next save must not carry the previous employee's row; FillStaffBoxes(0) also sets
    // StaffId back to 0.
    loaded_ = MemTable();
    FillStaffBoxes(0);
    FocusStaffName();
}

void EmployeeEditor::reject()
{
    if (working_ > 0)
        return;
    QDialog::reject();
}
