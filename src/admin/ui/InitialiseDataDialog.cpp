/*
 * Deletes the ticked kinds of data, basic, business or both, on a background thread after the
 * operator has confirmed. The texts answered by the steps are joined into one; an empty text means
 * success, closes the dialog and is the condition for the follow-up work on keys and data file.
 * working_ is raised before the thread starts and lowered in finish, and closeEvent and reject
 * keep the window open in between.
 */
#include "admin/ui/InitialiseDataDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/DataCompaction.h"
#include "admin/DataMaintenance.h"
#include "common/Closures.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"

namespace
{

QCheckBox *redBox(const QString &caption, QWidget *parent)
{
    auto *box = new QCheckBox(caption, parent);
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    box->setStyleSheet(QStringLiteral("color: red"));
    return box;
}

} // namespace

InitialiseDataDialog::InitialiseDataDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("初始化数据"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    basicBox = redBox(QStringLiteral("初始化基础数据"), panel);
    businessBox = redBox(QStringLiteral("初始化业务数据"), panel);
    auto *boxes = new QVBoxLayout(panel);
    boxes->setContentsMargins(40, 24, 40, 24);
    boxes->addWidget(basicBox);
    boxes->addSpacing(30);
    boxes->addWidget(businessBox);

    initialiseButton = new QPushButton(QStringLiteral("初始化(&O)"), this);
    exitButton = new QPushButton(QStringLiteral("退出(&C)"), this);
    for (QPushButton *b : {initialiseButton, exitButton}) {
        b->setMinimumSize(90, 36);
        // With auto-default off on both buttons, Enter on a check box does not start the deletion.
        b->setAutoDefault(false);
    }
    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(initialiseButton);
    buttons->addWidget(exitButton);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(buttons);
    setFixedSize(352, 163);

    connect(initialiseButton, &QPushButton::clicked, this, &InitialiseDataDialog::startInitialise);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

void InitialiseDataDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through reject and so obeys working_ like the 退出 button.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void InitialiseDataDialog::closeEvent(QCloseEvent *event)
{
    // The worker's last steps refer to this window: it stays until they have run.
    if (working_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void InitialiseDataDialog::reject()
{
    // A close asked for during the work is dropped, not remembered; the operator has to ask again
    // afterwards.
    if (!working_)
        QDialog::reject();
}

void InitialiseDataDialog::startInitialise()
{
    // At least one kind must be ticked; without this the worker would delete nothing and still
    // report success.
    if (!basicBox->isChecked() && !businessBox->isChecked()) {
        ShowHint(this, QStringLiteral("请勾选初始化数据类型！"));
        return;
    }
    if (!AskQuestion(this,
                     QStringLiteral(
                         "是否确定初始化数据？初始化数据后，勾选的数据类型将被删除，请慎重！！！")))
        return;
    // Set only after the question was confirmed, since finish alone lowers it and an early return
    // would leave the window impossible to close.
    working_ = true;
    // The ticks are copied in the window's thread; the worker may not read the boxes, and later
    // clicks do not change the run.
    const bool basic = basicBox->isChecked();
    const bool business = businessBox->isChecked();
    QPointer<InitialiseDataDialog> self(this);
    StartBackgroundThread([self, basic, business] {
        WindowStep2<bool, QString>(self, &InitialiseDataDialog::showBusy, true,
                                   QStringLiteral("正在初始化数据，请稍候......"))
            .Synchronize();
        QString failures;
        // A std::exception caught here still lets the steps below run. If finish were skipped,
        // working_ would stay true and the dialog could not be closed.
        try {
            // Basic data goes first. A failure text from it does not stop the business data, but
            // an exception skips everything that follows.
            if (basic)
                failures += RunDataMaintenance(InitialiseBasicData);
            if (business)
                failures += RunDataMaintenance(InitialiseBusinessData);
            // One failure text is enough to skip both follow-up steps: basic refused and business
            // done means no key renewal and no compaction.
            if (failures.isEmpty()) {
                // Their answers are not shown: the data is initialised either way.
                RunDataMaintenance(RenewTableKeys);
                CompactProgramDataFile(); // a failure is logged
            }
        } catch (const std::exception &e) {
            // Appended, so a text already collected from an earlier step stays in front.
            failures += QStringLiteral("初始化失败！详情：") + QString::fromUtf8(e.what());
        }
        // The busy display ends before finish, which opens a message box.
        WindowStep2<bool, QString>(self, &InitialiseDataDialog::showBusy, false, QString())
            .Synchronize();
        WindowStep1<QString>(self, &InitialiseDataDialog::finish, failures).Synchronize();
    });
}

void InitialiseDataDialog::showBusy(bool on, const QString &text)
{
    ShowBusyState(this, on, text);
}

void InitialiseDataDialog::finish(const QString &failures)
{
    // Lowered before the message, so after a failure the dialog can be closed or the work started
    // again with the ticks as they were.
    working_ = false;
    if (!failures.isEmpty()) {
        ShowHint(this, failures);
        return;
    }
    ShowHint(this, QStringLiteral("初始化成功！"));
    accept();
}
