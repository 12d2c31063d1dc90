/*
 * Builds the condition widgets and turns their state into a StatisticsConditions value. The page
 * builders fill three arrays: checks_ and texts_, indexed by Condition, and dates_, indexed 0 to
 * 3; tickAll(), resetDates() and conditions() later work on these arrays without looking at the
 * layout. The arrays must therefore be filled before anything reads them. Clicks on the run button
 * and on a key leave the panel as signals, while ticks and edited values wait until conditions()
 * is called.
 */
#include "statistics/ui/StatisticsConditionPanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "grids/ui/OneColumnPicker.h"
#include "grids/ui/TwoColumnPicker.h"

StatisticsConditionPanel::StatisticsConditionPanel(int keyCount, QWidget *parent)
    : QWidget(parent), onePicker_(new OneColumnPicker(this)), twoPicker_(new TwoColumnPicker(this))
{
    setFixedWidth(220);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    pages_ = new QTabWidget(this);
    pages_->addTab(scrolling(buildFirstPage()), QStringLiteral("统计条件1"));
    pages_->addTab(scrolling(buildSecondPage()), QStringLiteral("统计条件2"));
    layout->addWidget(pages_, 1);
    layout->addWidget(buildKeys(keyCount));

    auto *buttons = new QHBoxLayout;
    tickAll_ = new QPushButton(QStringLiteral("全勾"), this);
    clearAll_ = new QPushButton(QStringLiteral("全清"), this);
    run_ = new QPushButton(QStringLiteral("统计"), this);
    QFont bold = run_->font();
    bold.setBold(true);
    run_->setFont(bold);
    buttons->addWidget(tickAll_);
    buttons->addWidget(clearAll_);
    buttons->addWidget(run_);
    layout->addLayout(buttons);

    connect(tickAll_, &QPushButton::clicked, this, [this] { tickAll(true); });
    connect(clearAll_, &QPushButton::clicked, this, [this] { tickAll(false); });
    connect(run_, &QPushButton::clicked, this, &StatisticsConditionPanel::statisticsRequested);
    // idClicked follows clicks, not setChecked(), so checking a key from code starts no run.
    connect(keys_, &QButtonGroup::idClicked, this, &StatisticsConditionPanel::keyChanged);
    // Has to come after both pages are built: nameBox() finds the boxes through texts_, which
    // addNameBox() fills.
    attachPickers();
}

// The condition pages scroll when the window is short (a 768 pixel screen holds neither page
// whole above the statistics types), so the window never grows past the main window.
QWidget *StatisticsConditionPanel::scrolling(QWidget *page)
{
    auto *area = new QScrollArea;
    // The area takes ownership of the page, and the tab widget in turn takes the area, so neither
    // needs a parent at creation.
    area->setWidget(page);
    // Lets the page follow the area's width; with the horizontal bar off, a page of fixed size
    // could be cut at the right with no way to scroll there.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

void StatisticsConditionPanel::addRow(QGridLayout *grid, Condition c, const QString &caption,
                                      QWidget *value)
{
    // Each condition takes two rows, the check box above its value. An empty QGridLayout already
    // counts one row, so the first condition lands on rows 1 and 2, the next on 3 and 4.
    const int row = grid->rowCount();
    checks_[c] = new QCheckBox(caption, grid->parentWidget());
    grid->addWidget(checks_[c], row, 0, 1, 2);
    grid->addWidget(value, row + 1, 0, 1, 2);
}

void StatisticsConditionPanel::addDateRow(QGridLayout *grid, Condition c, const QString &caption,
                                          int firstDate)
{
    // The two dates one above the other: side by side they would not fit the panel's width.
    QWidget *page = grid->parentWidget();
    auto *range = new QWidget(page);
    auto *rows = new QGridLayout(range);
    rows->setContentsMargins(0, 0, 0, 0);
    // firstDate is the index of the range's start, and its end follows directly: 2 fills dates_[2]
    // on row 0 and dates_[3] on row 1, beside the label.
    for (int i = firstDate; i < firstDate + 2; ++i) {
        dates_[i] = new QDateEdit(range);
        dates_[i]->setCalendarPopup(true);
        dates_[i]->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        rows->addWidget(dates_[i], i - firstDate, 1);
    }
    rows->addWidget(new QLabel(QStringLiteral("至"), range), 1, 0);
    rows->setColumnStretch(1, 1);
    addRow(grid, c, caption, range);
}

PickerBox *StatisticsConditionPanel::addNameBox(QGridLayout *grid, Condition c,
                                                const QString &caption)
{
    auto *box = new PickerBox(grid->parentWidget());
    // Kept as a plain QLineEdit, so conditions() reads name boxes and text edits alike; nameBox()
    // casts back to the picker type.
    texts_[c] = box;
    addRow(grid, c, caption, box);
    return box;
}

QLineEdit *StatisticsConditionPanel::addTextEdit(QGridLayout *grid, Condition c,
                                                 const QString &caption, int maxLength)
{
    auto *edit = new QLineEdit(grid->parentWidget());
    // A maxLength of 0 keeps QLineEdit's own default limit.
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    texts_[c] = edit;
    addRow(grid, c, caption, edit);
    return edit;
}

QWidget *StatisticsConditionPanel::buildFirstPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    addDateRow(grid, BillDate, QStringLiteral("开单日期："), 0);
    addDateRow(grid, VoidDate, QStringLiteral("作废日期："), 2);
    addTextEdit(grid, BillCode, QStringLiteral("单据编号："), 0);
    addNameBox(grid, Issuer, QStringLiteral("开单人："));
    state_ = new QComboBox(page);
    state_->addItems({QStringLiteral("全部"), QStringLiteral("未作废"), QStringLiteral("已作废")});
    // conditions() passes the combo box index on as billState, so the order of the items must
    // agree with the state constants in StatisticsConditions.
    state_->setCurrentIndex(StatisticsConditions::NotVoided);
    addRow(grid, BillState, QStringLiteral("单据状态："), state_);
    // The stretch goes to the row after the last one, which takes up the spare height and keeps
    // the conditions together at the top.
    grid->setRowStretch(grid->rowCount(), 1);
    checks_[BillDate]->setChecked(true);
    checks_[BillState]->setChecked(true);
    return page;
}

QWidget *StatisticsConditionPanel::buildSecondPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    addNameBox(grid, Supervisor, QStringLiteral("主管："));
    addNameBox(grid, Accountant, QStringLiteral("会计："));
    addNameBox(grid, Cashier, QStringLiteral("出纳："));
    addNameBox(grid, Claimant, QStringLiteral("报销人："));
    addNameBox(grid, Department, QStringLiteral("业务部门："));
    addNameBox(grid, Payment, QStringLiteral("支付方式："));
    addTextEdit(grid, Remark, QStringLiteral("单据备注："), 100);
    addTextEdit(grid, ItemCode, QStringLiteral("项目编号："), 100);
    addTextEdit(grid, ItemName, QStringLiteral("项目名称："), 100);
    addTextEdit(grid, LineRemark, QStringLiteral("单据说明："), 100);
    grid->setRowStretch(grid->rowCount(), 1);
    return page;
}

QWidget *StatisticsConditionPanel::buildKeys(int keyCount)
{
    auto *box = new QGroupBox(QStringLiteral("统计类型"), this);
    auto *grid = new QGridLayout(box);
    keys_ = new QButtonGroup(this);
    const auto &keys = StatisticsKeys();
    // The button id is the key's index in StatisticsKeys(), and keyIndex() returns it, so the
    // buttons must keep the list's order. Two stand in a row: i = 5 goes to row 2, column 1.
    for (int i = 0; i < keyCount && i < keys.size(); ++i) {
        auto *button = new QRadioButton(keys[i].caption, box);
        keys_->addButton(button, i);
        grid->addWidget(button, i / 2, i % 2);
    }
    // Needs a keyCount of at least 1, or there is no button 0. As the group is exclusive, one key
    // stays checked from here on.
    keys_->button(0)->setChecked(true);
    return box;
}

void StatisticsConditionPanel::attachPickers()
{
    const QString staff = QStringLiteral("aa_staff");
    const QString staffKey = QStringLiteral("staffid");
    // The five staff boxes share one table, key and field list; only the flag condition differs
    // from box to box.
    twoPicker_->attach(nameBox(Supervisor), {staff, staffKey, StaffPickerFields, "zg_flag=1"});
    twoPicker_->attach(nameBox(Accountant), {staff, staffKey, StaffPickerFields, "kj_flag=1"});
    twoPicker_->attach(nameBox(Cashier), {staff, staffKey, StaffPickerFields, "sk_flag=1"});
    twoPicker_->attach(nameBox(Claimant), {staff, staffKey, StaffPickerFields, "ywy_flag=1"});
    twoPicker_->attach(nameBox(Issuer), {staff, staffKey, StaffPickerFields, "loginflag=1"});
    onePicker_->attach(nameBox(Department), {"aa_department", "departmentid"});
    onePicker_->attach(nameBox(Payment), {"aa_chargetype", "chargetypeid"});
}

void StatisticsConditionPanel::tickAll(bool ticked)
{
    // Relies on every Condition having had its addRow() call: a new enum value without a row would
    // leave a null entry here.
    for (QCheckBox *box : checks_)
        box->setChecked(ticked);
}

// Both ranges get the same dates, and the ticks stay as they are. With today at 2024-03-15, dates
// 0 and 2 become 2024-03-01, dates 1 and 3 become 2024-03-15.
void StatisticsConditionPanel::resetDates(const QDate &today)
{
    const QDate first(today.year(), today.month(), 1);
    dates_[0]->setDate(first);
    dates_[2]->setDate(first);
    dates_[1]->setDate(today);
    dates_[3]->setDate(today);
}

StatisticsConditions StatisticsConditionPanel::conditions() const
{
    // Values are copied whether or not their box is ticked; the Ticked flag beside each one tells
    // the reader of the result if it counts.
    StatisticsConditions c;
    auto ticked = [this](Condition k) { return checks_[k]->isChecked(); };
    // Valid only for conditions with a text edit or name box: texts_ is null for the two date
    // ranges and the bill state.
    auto text = [this](Condition k) { return texts_[k]->text(); };
    c.billDateTicked = ticked(BillDate);
    c.billDateFrom = dates_[0]->date();
    c.billDateTo = dates_[1]->date();
    c.voidDateTicked = ticked(VoidDate);
    c.voidDateFrom = dates_[2]->date();
    c.voidDateTo = dates_[3]->date();
    c.billCodeTicked = ticked(BillCode);
    c.billCode = text(BillCode);
    c.issuerTicked = ticked(Issuer);
    c.issuer = text(Issuer);
    c.billStateTicked = ticked(BillState);
    c.billState = state_->currentIndex();
    c.supervisorTicked = ticked(Supervisor);
    c.supervisor = text(Supervisor);
    c.accountantTicked = ticked(Accountant);
    c.accountant = text(Accountant);
    c.cashierTicked = ticked(Cashier);
    c.cashier = text(Cashier);
    c.claimantTicked = ticked(Claimant);
    c.claimant = text(Claimant);
    c.departmentTicked = ticked(Department);
    c.department = text(Department);
    c.paymentTicked = ticked(Payment);
    c.payment = text(Payment);
    c.remarkTicked = ticked(Remark);
    c.remark = text(Remark);
    c.itemCodeTicked = ticked(ItemCode);
    c.itemCode = text(ItemCode);
    c.itemNameTicked = ticked(ItemName);
    c.itemName = text(ItemName);
    c.lineRemarkTicked = ticked(LineRemark);
    c.lineRemark = text(LineRemark);
    return c;
}
