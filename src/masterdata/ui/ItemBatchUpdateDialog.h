#pragma once
// "批量更新": the modal dialog in which the item list's batch update chooses one value, a unit
// of measure or the stop flag. The opener sets the mode, shows it and reads the choice.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "common/MemTable.h"

class ItemBatchUpdateDialog : public QDialog
{
    Q_OBJECT
  public:
    enum Mode { UnitMode = 2, StopFlagMode = -10 };
    explicit ItemBatchUpdateDialog(QWidget *parent = nullptr);

    // Set by the opener before showing.
    int mode = UnitMode;
    // The answer, read after the dialog has closed.
    bool confirmed = false;
    int chosenId = 0;
    QString chosenText;
    QString nameField; // "unit_name" in unit mode, empty in stop-flag mode

    QLabel *captionLabel;
    QComboBox *valueBox;
    QPushButton *okButton;
    QPushButton *closeButton;

    // Main-thread steps of the unit load.
    void setBusy(bool busy);
    void fillUnits(const MemTable &units);

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void confirm();
    bool loading_ = false;
    bool shown_ = false;
};

// The units in use (useflag 0), by name: every column "name,unitid".
MemTable LoadActiveUnits();
