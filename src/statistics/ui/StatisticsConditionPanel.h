#pragma once
// The condition panel on the left of both statistics windows: two pages of conditions
// ("统计条件1", "统计条件2"), each a check box beside its value, the choice "统计类型" and the
// buttons 全勾, 全清 and 统计. Seven name boxes take their names from the pop-up pickers. The
// panel only builds conditions; its window stores the text and runs the statistics.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "grids/ui/PickerBox.h"
#include "statistics/StatisticsQuery.h"

class OneColumnPicker;
class TwoColumnPicker;

class StatisticsConditionPanel : public QWidget
{
    Q_OBJECT
  public:
    // The conditions in the order of the pages.
    enum Condition {
        BillDate,
        VoidDate,
        BillCode,
        Issuer,
        BillState,
        Supervisor,
        Accountant,
        Cashier,
        Claimant,
        Department,
        Payment,
        Remark,
        ItemCode,
        ItemName,
        LineRemark,
        ConditionCount
    };

    // keyCount: how many of the grouping keys "统计类型" offers.
    StatisticsConditionPanel(int keyCount, QWidget *parent = nullptr);

    // The four dates as at the start: first day of today's month to today.
    void resetDates(const QDate &today);
    // The ticks and values as they stand.
    StatisticsConditions conditions() const;
    int keyIndex() const { return keys_->checkedId(); }

    QCheckBox *checkBox(Condition c) const { return checks_[c]; }
    // 0 and 1: the bill-date range; 2 and 3: the void-date range.
    QDateEdit *dateEdit(int i) const { return dates_[i]; }
    // The text edit or name box of a condition (nullptr for dates and the state).
    QLineEdit *textEdit(Condition c) const { return texts_[c]; }
    PickerBox *nameBox(Condition c) const { return qobject_cast<PickerBox *>(texts_[c]); }
    QComboBox *billStateBox() const { return state_; }
    QTabWidget *pages() const { return pages_; }
    QButtonGroup *keyGroup() const { return keys_; }
    QPushButton *tickAllButton() const { return tickAll_; }
    QPushButton *clearAllButton() const { return clearAll_; }
    QPushButton *runButton() const { return run_; }
    OneColumnPicker *namePicker() const { return onePicker_; }
    TwoColumnPicker *staffPicker() const { return twoPicker_; }

  signals:
    // "统计" was pressed.
    void statisticsRequested();
    // Another "统计类型" was chosen.
    void keyChanged(int index);

  private:
    QWidget *buildFirstPage();
    QWidget *buildSecondPage();
    QWidget *buildKeys(int keyCount);
    static QWidget *scrolling(QWidget *page);
    void addRow(class QGridLayout *grid, Condition c, const QString &caption, QWidget *value);
    void addDateRow(QGridLayout *grid, Condition c, const QString &caption, int firstDate);
    PickerBox *addNameBox(QGridLayout *grid, Condition c, const QString &caption);
    QLineEdit *addTextEdit(QGridLayout *grid, Condition c, const QString &caption, int maxLength);
    void tickAll(bool ticked);
    void attachPickers();

    QCheckBox *checks_[ConditionCount] = {};
    QLineEdit *texts_[ConditionCount] = {};
    QDateEdit *dates_[4] = {};
    QComboBox *state_ = nullptr;
    QTabWidget *pages_;
    QButtonGroup *keys_;
    QPushButton *tickAll_, *clearAll_, *run_;
    OneColumnPicker *onePicker_;
    TwoColumnPicker *twoPicker_;
};
