/*
 * Edits the operator's preferences and this PC's context-menu choice. Each show fills the boxes
 * from the operator globals; save() copies the boxes into plain values and lets a worker store
 * them. The worker updates the globals only after the database accepted the values, then finish()
 * closes the window or shows what failed. From save() to finish() the flag saving_ blocks a second
 * save and the dismissal of the window.
 */
#include "admin/ui/PreferencesDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/Preferences.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"

PreferencesDialog::PreferencesDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("我的设置"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    minutesBox = new QLineEdit(panel);
    previewBox = new QCheckBox(QStringLiteral("打印单据前先预览"), panel);
    printAfterSaveBox = new QCheckBox(QStringLiteral("保存单据后直接打印预览"), panel);
    contextMenuBox = new QCheckBox(QStringLiteral("将软件加入右键菜单"), panel);
    auto *fields = new QVBoxLayout(panel);
    fields->addWidget(new QLabel(QStringLiteral("离开锁定时间："), panel));
    fields->addWidget(minutesBox);
    fields->addWidget(previewBox);
    fields->addWidget(printAfterSaveBox);
    fields->addWidget(contextMenuBox);
    saveButton = new QPushButton(QStringLiteral("保存(&S)"), this);
    exitButton = new QPushButton(QStringLiteral("退出(&C)"), this);
    for (QPushButton *b : {saveButton, exitButton}) {
        b->setMinimumSize(90, 36);
        // As auto-default buttons they would react to Enter anywhere in the dialog; here only the
        // minutes box gives Enter a meaning, through eventFilter().
        b->setAutoDefault(false);
    }
    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(exitButton);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(buttons);
    resize(352, 243);

    minutesBox->installEventFilter(this);
    // The text is corrected when the box loses the focus. Enter does not get this far, as
    // eventFilter() takes it, so save() makes the correction itself.
    connect(minutesBox, &QLineEdit::editingFinished, this, &PreferencesDialog::correctMinutes);
    connect(saveButton, &QPushButton::clicked, this, &PreferencesDialog::save);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

PreferencesDialog::~PreferencesDialog()
{
    // The boxes lose the focus while they are destroyed: their handlers must not run then.
    DisconnectChildrenFrom(this);
}

// The values are read at each show and not in the constructor, so edits dropped by an earlier exit
// do not come back.
void PreferencesDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    minutesBox->setText(QString::number(OperatorIdleMinutes));
    previewBox->setChecked(OperatorPrintPreview);
    printAfterSaveBox->setChecked(OperatorDefaultPrint);
    contextMenuBox->setChecked(ContextMenuWanted());
    focusMinutes();
}

// Enter in the minutes box saves.
bool PreferencesDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == minutesBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            save();
            // Returning true consumes the key, so neither the line edit nor the dialog acts on it
            // a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Ignored while a save runs, so that finish() still finds the window. The exit button, Escape and
// the title bar's close button all end up here.
void PreferencesDialog::reject()
{
    if (!saving_)
        QDialog::reject();
}

void PreferencesDialog::correctMinutes()
{
    const QString corrected = CorrectedMinutesText(minutesBox->text());
    // Setting an equal text would still move the cursor to the end, so the box is left alone when
    // nothing changed.
    if (corrected != minutesBox->text())
        minutesBox->setText(corrected);
}

void PreferencesDialog::focusMinutes()
{
    minutesBox->setFocus();
    minutesBox->setCursorPosition(int(minutesBox->text().size()));
}

// Everything the worker needs is read here into local values, which the lambda copies; the worker
// must not read the widgets itself.
void PreferencesDialog::save()
{
    if (saving_)
        return;
    correctMinutes();
    saving_ = true;
    // toInt() gives 0 for a text that is no number, so the correction has to come before it.
    const int minutes = minutesBox->text().toInt();
    const bool preview = previewBox->isChecked();
    const bool printAfterSave = printAfterSaveBox->isChecked();
    const bool contextMenu = contextMenuBox->isChecked();
    const int staffId = OperatorStaffId;
    QPointer<PreferencesDialog> self(this);
    StartBackgroundThread([=] {
        WindowStep2<bool, QString>(self, &PreferencesDialog::showBusy, true,
                                   QStringLiteral("正在保存数据，请稍候......"))
            .Synchronize();
        // The starting text is the answer if SaveOperatorPreferences throws, because the
        // assignment then never happens. An empty answer means success.
        QString answer = QStringLiteral("保存失败！");
        QString settingFailure;
        try {
            answer = SaveOperatorPreferences(staffId, minutes, preview, printAfterSave);
            // The PC's choice is written whatever the database answered.
            settingFailure = SaveContextMenuChoice(contextMenu);
        } catch (...) {
            // The database answer decides what is shown.
        }
        WindowStep2<bool, QString>(self, &PreferencesDialog::showBusy, false, QString())
            .Synchronize();
        // The operator's values are stored whatever became of the PC's choice.
        if (answer.isEmpty()) {
            OperatorIdleMinutes = minutes;
            OperatorPrintPreview = preview;
            OperatorDefaultPrint = printAfterSave;
        }
        // The two outcomes are joined into one text; finish() closes the window only if it is
        // empty.
        WindowStep1<QString>(self, &PreferencesDialog::finish,
                             PreferencesSaveMessage(answer, settingFailure))
            .Synchronize();
    });
}

void PreferencesDialog::showBusy(bool on, const QString &text)
{
    ShowBusyState(this, on, text);
    // The focus goes back to the minutes box once the busy display has ended.
    if (!on)
        focusMinutes();
}

void PreferencesDialog::finish(const QString &answer)
{
    // Cleared first, so that the window can be dismissed or saved again after a failure.
    saving_ = false;
    if (answer.isEmpty()) {
        accept();
        return;
    }
    ShowHint(this, answer);
    focusMinutes();
}
