/*
 * Lets the user pick one value from a list and leaves the answer in public fields. The first show
 * fills the list: the stop flag's two values at once, the units through a worker that loads them
 * and passes them back to the main thread. While loading_ is set, neither confirming nor closing
 * works. confirm() stores the answer before it accepts.
 */
#include "masterdata/ui/ItemBatchUpdateDialog.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "data/DataAccess.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

MemTable LoadActiveUnits()
{
    MemTable units;
    OpenQueryIntoTable(units, QStringLiteral("aa_unit"), QStringLiteral("name,unitid"),
                       QStringLiteral(" name asc"), QStringLiteral("unitid"),
                       QStringLiteral("useflag=0"));
    return units;
}

ItemBatchUpdateDialog::ItemBatchUpdateDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("批量更新"));
    setFixedSize(352, 165);
    auto *grid = new QGridLayout(this);
    captionLabel = new QLabel(QStringLiteral("名称："), this);
    valueBox = new QComboBox(this);
    valueBox->setEditable(false);
    valueBox->setMaxVisibleItems(20);
    valueBox->installEventFilter(this);
    okButton = new QPushButton(QStringLiteral("确定(&O)"), this);
    closeButton = new QPushButton(QStringLiteral("退出(&C)"), this);
    // Without auto-default buttons, Enter in the list does not press one; eventFilter moves the
    // focus to OK instead.
    okButton->setAutoDefault(false);
    closeButton->setAutoDefault(false);
    grid->addWidget(captionLabel, 0, 0);
    grid->addWidget(valueBox, 1, 0);
    grid->addWidget(okButton, 0, 1);
    grid->addWidget(closeButton, 1, 1);
    grid->setColumnStretch(0, 1);
    connect(okButton, &QPushButton::clicked, this, &ItemBatchUpdateDialog::confirm);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ItemBatchUpdateDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    valueBox->clear();
    // Needs no query. The item data, 0 or 1, becomes chosenId, with 1 (停用) preselected.
    if (mode == StopFlagMode) {
        valueBox->addItem(QStringLiteral("启用"), 0);
        valueBox->addItem(QStringLiteral("停用"), 1);
        captionLabel->setText(QStringLiteral("更新项目停用标志为："));
        valueBox->setCurrentIndex(1);
        nameField.clear();
        return;
    }
    captionLabel->setText(QStringLiteral("更新项目单位为："));
    nameField = QStringLiteral("unit_name");
    // Set before the thread starts, as setBusy(true) runs later and the dialog could otherwise be
    // closed in between.
    loading_ = true;
    QPointer<ItemBatchUpdateDialog> self(this);
    StartBackgroundThread([self] {
        WindowStep1<bool>(self, &ItemBatchUpdateDialog::setBusy, true).Synchronize();
        const MemTable units = LoadActiveUnits();
        // The list is filled before setBusy(false) clears loading_, so confirm() cannot take a
        // half-filled list.
        WindowStep1<MemTable>(self, &ItemBatchUpdateDialog::fillUnits, units).Synchronize();
        WindowStep1<bool>(self, &ItemBatchUpdateDialog::setBusy, false).Synchronize();
    });
}

void ItemBatchUpdateDialog::setBusy(bool busy)
{
    ShowBusyState(this, busy, busy ? WaitTextLoading : QString());
    loading_ = busy;
}

void ItemBatchUpdateDialog::fillUnits(const MemTable &units)
{
    valueBox->clear();
    // The blank first entry is a valid choice: it confirms with chosenId 0 and an empty
    // chosenText.
    valueBox->addItem(QString(), 0);
    for (int r = 0; r < units.rowCount(); ++r)
        valueBox->addItem(units.text(r, QStringLiteral("name")),
                          units.intValue(r, QStringLiteral("unitid")));
    // If the units table was not opened, index -1 leaves nothing chosen and confirm() refuses.
    valueBox->setCurrentIndex(units.isActive() ? 0 : -1);
}

void ItemBatchUpdateDialog::confirm()
{
    if (loading_ || valueBox->currentIndex() < 0)
        return;
    chosenId = valueBox->currentData().toInt();
    chosenText = valueBox->currentText();
    confirmed = true;
    accept();
}

void ItemBatchUpdateDialog::reject()
{
    if (loading_)
        return; // the load's last steps still need the dialog
    QDialog::reject();
}

bool ItemBatchUpdateDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == valueBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            okButton->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
