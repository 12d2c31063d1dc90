/*
 * Shows the company's record, loaded on a background thread at the first show, and saves the
 * edited values on another. Both workers follow one pattern: busy on, work, results into the
 * window, workerEnded last. workers_ counts those still running, and reject puts off a close until
 * it is back to 0. loadedId_ carries the record's id from the load to the save.
 */
#include "admin/ui/CompanyInfoDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "common/Closures.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"

namespace
{

QLineEdit *box(int maxLength, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    return edit;
}

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

CompanyInfoDialog::CompanyInfoDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("公司信息"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    nameBox = box(200, this);
    contactBox = box(50, this);
    phoneBox = box(100, this);
    faxBox = box(50, this);
    zipBox = box(10, this);
    addressBox = box(100, this);
    profileBox = new QTextEdit(this);
    // Pasted formatting is dropped, in keeping with the plain text that is loaded and saved.
    profileBox->setAcceptRichText(false);
    saveButton = new QPushButton(QStringLiteral("保存(&S)"), this);
    exitButton = new QPushButton(QStringLiteral("退出(&C)"), this);
    for (QPushButton *b : {saveButton, exitButton}) {
        b->setMinimumSize(140, 40);
        // With auto-default off on both buttons, Enter in the dialog presses neither of them.
        b->setAutoDefault(false);
    }
    QLabel *nameLabel = label(QStringLiteral("公司名称："), this);
    // The list type is spelled out because a QLabel and a QLineEdit pointer give the compiler no
    // common type to deduce.
    for (QWidget *w : std::initializer_list<QWidget *>{nameLabel, nameBox}) {
        QFont f = w->font();
        f.setBold(true);
        w->setFont(f);
        w->setStyleSheet(QStringLiteral("color: red"));
    }

    auto *grid = new QGridLayout(this);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(nameBox, 0, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("联系人："), this), 1, 0);
    grid->addWidget(contactBox, 1, 1);
    grid->addWidget(label(QStringLiteral("联系电话："), this), 1, 2);
    grid->addWidget(phoneBox, 1, 3);
    grid->addWidget(label(QStringLiteral("传真："), this), 2, 0);
    grid->addWidget(faxBox, 2, 1);
    grid->addWidget(label(QStringLiteral("邮编："), this), 2, 2);
    grid->addWidget(zipBox, 2, 3);
    grid->addWidget(label(QStringLiteral("地址："), this), 3, 0);
    grid->addWidget(addressBox, 3, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("公司简介："), this), 4, 0, Qt::AlignTop);
    grid->addWidget(profileBox, 4, 1, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(exitButton);
    grid->addLayout(buttons, 5, 0, 1, 4);
    setFixedSize(654, 421);

    // profileBox is left out, so its Enter stays a line break.
    for (QLineEdit *e : {nameBox, contactBox, phoneBox, faxBox, zipBox, addressBox})
        e->installEventFilter(this);
    connect(saveButton, &QPushButton::clicked, this, &CompanyInfoDialog::check);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

void CompanyInfoDialog::usePromptForm()
{
    setWindowTitle(QStringLiteral("请填写您的公司或个人信息"));
    exitButton->setText(QStringLiteral("下次再说(&C)"));
    // Call this before the dialog is shown, as setWindowFlags hides a visible window.
    // CustomizeWindowHint turns off the default title-bar buttons, so only the caption remains.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

std::function<CompanyInfo()> CompanyInfoDialog::LoadInfo = LoadCompanyInfo;

// 退出, Escape and the title bar's close box all arrive here, since QDialog's closeEvent calls
// reject and ignores the close while the window stays visible.
void CompanyInfoDialog::reject()
{
    // The workers' last steps need the window: while one runs, the window closes as soon as it
    // has ended (the operator's 退出 or 下次再说 is kept, never dropped).
    if (workers_ > 0) {
        closeWhenIdle_ = true;
        return;
    }
    QDialog::reject();
}

void CompanyInfoDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The load belongs to the first show; showing the dialog again keeps what was typed.
    if (loaded_)
        return;
    loaded_ = true;
    // Raised before the thread starts, so a close asked for right away already waits.
    ++workers_;
    QPointer<CompanyInfoDialog> self(this);
    // The closure takes its own copy of LoadInfo, so replacing the static later does not touch a
    // running load. An empty function falls back to LoadCompanyInfo.
    StartBackgroundThread([self, load = LoadInfo] {
        WindowStep3<bool, QString, int>(self, &CompanyInfoDialog::showBusy, true,
                                        QStringLiteral("正在加载数据，请稍候......"), 0)
            .Synchronize();
        const CompanyInfo info = load ? load() : LoadCompanyInfo();
        // The row comes before the end of the busy state, because showBusy then puts the cursor
        // behind the loaded name.
        WindowStep1<CompanyInfo>(self, &CompanyInfoDialog::showRow, info).Synchronize();
        WindowStep3<bool, QString, int>(self, &CompanyInfoDialog::showBusy, false, QString(), 1)
            .Synchronize();
        MakeSyncProcedure(self, &CompanyInfoDialog::workerEnded).Synchronize();
    });
}

// Enter walks the single-line boxes down to the profile; in the profile it is a line break.
bool CompanyInfoDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QList<QWidget *> order = {nameBox, contactBox, phoneBox,  faxBox,
                                            zipBox,  addressBox, profileBox};
            // indexOf gives -1 for a widget outside the list. addressBox at 5 moves on to
            // profileBox at 6; 6 + 1 is not below the size 7, so the last entry has no successor.
            const int at = int(order.indexOf(static_cast<QWidget *>(watched)));
            if (at >= 0 && at + 1 < order.size()) {
                order.at(at + 1)->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CompanyInfoDialog::showBusy(bool on, const QString &text, int focus)
{
    ShowBusyState(this, on, text);
    // focus counts only when the busy state ends: 1 goes to the name box, 0 leaves the focus
    // alone.
    if (!on && focus == 1) {
        nameBox->setFocus();
        nameBox->setCursorPosition(int(nameBox->text().size()));
    }
}

// The last step of every worker: a close asked for meanwhile happens now, once the worker has
// left nothing to do in the window (after a save's answer was shown).
void CompanyInfoDialog::workerEnded()
{
    --workers_;
    // With two workers counted, the first to end leaves 1 and the close waits for the second.
    if (workers_ == 0 && closeWhenIdle_) {
        closeWhenIdle_ = false;
        // A successful save has already hidden the window through accept; a reject now would
        // replace the accepted result.
        if (isVisible())
            reject();
    }
}

void CompanyInfoDialog::showRow(const CompanyInfo &info)
{
    // Remembered for check, which sends it back with the edited values; it is 0 until a row was
    // shown.
    loadedId_ = info.id;
    nameBox->setText(info.name);
    contactBox->setText(info.contact);
    phoneBox->setText(info.phone);
    faxBox->setText(info.fax);
    zipBox->setText(info.zip);
    addressBox->setText(info.address);
    // Set as plain text, so a profile containing "<b>" shows those characters instead of turning
    // bold.
    profileBox->setPlainText(info.profile);
}

void CompanyInfoDialog::check()
{
    // A refused name stops here: no worker is counted or started, and the cursor returns to the
    // name.
    const QString refusal = CheckCompanyName(nameBox->text());
    if (!refusal.isEmpty()) {
        ShowHint(this, refusal);
        nameBox->setFocus();
        return;
    }
    // The boxes are read here, in the window's thread; the worker sees only this copy.
    CompanyInfo info;
    info.id = loadedId_;
    info.name = nameBox->text();
    info.contact = contactBox->text();
    info.phone = phoneBox->text();
    info.fax = faxBox->text();
    info.zip = zipBox->text();
    info.address = addressBox->text();
    info.profile = profileBox->toPlainText();
    ++workers_;
    QPointer<CompanyInfoDialog> self(this);
    StartBackgroundThread([self, info] {
        WindowStep3<bool, QString, int>(self, &CompanyInfoDialog::showBusy, true,
                                        QStringLiteral("正在保存数据，请稍候......"), 0)
            .Synchronize();
        const QString answer = SaveCompanyInfo(info);
        // After a failure the focus goes to the name box; after a success it stays, as saved is
        // about to close the window.
        WindowStep3<bool, QString, int>(self, &CompanyInfoDialog::showBusy, false, QString(),
                                        answer.isEmpty() ? 0 : 1)
            .Synchronize();
        // This worker is still counted while saved runs. That does not hold up accept, because
        // only reject looks at workers_.
        WindowStep1<QString>(self, &CompanyInfoDialog::saved, answer).Synchronize();
        MakeSyncProcedure(self, &CompanyInfoDialog::workerEnded).Synchronize();
    });
}

void CompanyInfoDialog::saved(const QString &answer)
{
    if (!answer.isEmpty()) {
        ShowHint(this, answer);
        return;
    }
    if (ShowSavedMessage != 0)
        ShowHint(this, QStringLiteral("保存成功！"));
    // Set before accept, so the opener finds it in place once the dialog has closed.
    SavedFlag = 1;
    accept();
}
