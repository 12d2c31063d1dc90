/*
 * Shows one item's fields for a new entry or a change and saves them on a worker thread. The first
 * show starts three workers, for the category tree, the item's row and the label captions, and
 * their results come back to the main thread as steps. loaded_ and itemKey_ keep the row being
 * changed; submit() copies them with the input for the save, and finishSave() writes the saved row
 * to the opener's grid, then closes the editor or clears the form for the next item. loading_ and
 * saving_ keep the editor open while the row loads or a save runs.
 */
#include "masterdata/ui/ItemEditor.h"

#include "common/Closures.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/Pinyin.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "data/LabelConfig.h"
#include "data/ui/LabelCaptions.h"
#include "grids/ui/GridView.h"
#include "grids/ui/OneColumnPicker.h"
#include "grids/ui/PickerBox.h"
#include "masterdata/CategoryTree.h"
#include "masterdata/ui/ButtonBar.h"
#include "masterdata/ui/CategoryTreeFill.h"
#include "masterdata/ui/GridWriteBack.h"
#include "masterdata/ui/PopupBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

const QString ItemGridName = QStringLiteral("项目目录主项");

QLabel *fieldLabel(const char *text, QWidget *parent)
{
    auto *label = new QLabel(QString::fromUtf8(text), parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLineEdit *lineBox(int maxLength, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setMaxLength(maxLength);
    return box;
}

} // namespace

ItemEditor::ItemEditor(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("项目资料"));
    setFixedSize(918, 521);
    buildForm();
    // The price box follows the price settings as they stand now.
    const int decimals = NumberDisplaySettings.point_price;
    // The C locale leaves out group separators unless told otherwise.
    QLocale plain = QLocale::c();
    plain.setNumberOptions(plain.numberOptions() & ~QLocale::OmitGroupSeparator);
    priceBox->setLocale(plain);
    // Settings outside 0 to 10 count as 10: both -1 and 12 give 10, while 2 stays 2.
    priceBox->setDecimals(decimals < 0 || decimals > 10 ? 10 : decimals);
    priceBox->setGroupSeparatorShown(NumberDisplaySettings.comma_price == 1);
    // The spin box's own default range runs from 0 to 99.99, so it would cut larger or negative
    // prices.
    priceBox->setRange(-1e12, 1e12);
    priceBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
}

void ItemEditor::buildForm()
{
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    outer->addLayout(left, 1);
    topPanel_ = new QWidget(this);
    auto *top = new QGridLayout(topPanel_);
    nameLabel = fieldLabel("项目名称：", topPanel_);
    nameLabel->setStyleSheet(QStringLiteral("color: red"));
    nameBox = lineBox(200, topPanel_);
    nameBox->setStyleSheet(QStringLiteral("color: red"));
    nameCodeBox = lineBox(200, topPanel_);
    codeLabel = fieldLabel("项目编号：", topPanel_);
    codeLabel->setStyleSheet(QStringLiteral("color: red"));
    codeBox = lineBox(50, topPanel_);
    codeBox->setStyleSheet(QStringLiteral("color: red"));
    codeBox->setPlaceholderText(QStringLiteral("项目编号为空，保存新增时系统自动编号"));
    top->addWidget(nameLabel, 0, 0);
    top->addWidget(nameBox, 0, 1, 1, 3);
    top->addWidget(fieldLabel("助记码：", topPanel_), 1, 0);
    top->addWidget(nameCodeBox, 1, 1);
    top->addWidget(codeLabel, 1, 2);
    top->addWidget(codeBox, 1, 3);
    left->addWidget(topPanel_);

    auto *tabs = new QTabWidget(this);
    basePanel_ = new QWidget(tabs);
    tabs->addTab(basePanel_, QStringLiteral("基本信息"));
    auto *base = new QGridLayout(basePanel_);
    categoryBox = new PopupBox(basePanel_);
    unitBox = new PickerBox(basePanel_);
    unitPicker = new OneColumnPicker(this);
    unitPicker->attach(unitBox, {QStringLiteral("aa_unit"), QStringLiteral("unitid")});
    priceBox = new QDoubleSpinBox(basePanel_);
    QFont bold = priceBox->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    priceBox->setFont(bold);
    base->addWidget(fieldLabel("类别：", basePanel_), 0, 0);
    base->addWidget(categoryBox, 0, 1);
    base->addWidget(fieldLabel("单位：", basePanel_), 0, 2);
    base->addWidget(unitBox, 0, 3);
    base->addWidget(fieldLabel("单价：", basePanel_), 0, 4);
    base->addWidget(priceBox, 0, 5);
    const char *userCaptions[] = {"自定义1：", "自定义2：", "自定义3：",
                                  "自定义4：", "自定义5：", "自定义6："};
    for (int i = 0; i < 6; ++i) {
        userBoxes[i] = lineBox(50, basePanel_);
        base->addWidget(fieldLabel(userCaptions[i], basePanel_), 1 + i / 3, (i % 3) * 2);
        base->addWidget(userBoxes[i], 1 + i / 3, (i % 3) * 2 + 1);
    }
    remarkBox = new QPlainTextEdit(basePanel_);
    // QPlainTextEdit has no length limit of its own, so longer text is cut to 500 here.
    // setPlainText fires textChanged again, but the text is then 500 long and the second call does
    // nothing.
    connect(remarkBox, &QPlainTextEdit::textChanged, this, [this] {
        if (remarkBox->toPlainText().size() > 500)
            remarkBox->setPlainText(remarkBox->toPlainText().left(500));
    });
    base->addWidget(fieldLabel("备注：", basePanel_), 3, 0, Qt::AlignTop | Qt::AlignRight);
    base->addWidget(remarkBox, 3, 1, 3, 5);
    stoppedBox = new QCheckBox(QStringLiteral("停用标志："), basePanel_);
    stoppedBox->setLayoutDirection(Qt::RightToLeft);
    updateLogLabel = new QLabel(QStringLiteral("最后更新于"), basePanel_);
    updateLogLabel->setObjectName(QStringLiteral("LB_UpdateLog"));
    updateLogLabel->setStyleSheet(QStringLiteral("color: maroon"));
    updateLogLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    base->addWidget(stoppedBox, 6, 0, 1, 2);
    base->addWidget(updateLogLabel, 6, 4, 1, 2);
    left->addWidget(tabs, 1);

    auto *right = new QVBoxLayout;
    right->addStretch(1);
    AddEntryDialogButtons(right, this, saveNewButton, saveCloseButton, cancelButton);
    for (QPushButton *b : {saveNewButton, saveCloseButton, cancelButton})
        b->setMinimumHeight(40);
    outer->addLayout(right);

    // The category panel: the tree, 清空数据 and 退出.
    auto *panel = new QWidget;
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    categoryTree = new QTreeWidget(panel);
    categoryTree->setHeaderHidden(true);
    categoryTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    categoryTree->setToolTip(QStringLiteral("双击或回车选择类别......"));
    categoryTree->installEventFilter(this);
    panelColumn->addWidget(categoryTree, 1);
    auto *panelBar = new QHBoxLayout;
    clearCategoryButton = new QPushButton(QStringLiteral("清空数据"), panel);
    clearCategoryButton->setToolTip(QStringLiteral("清空已选数据"));
    closeCategoryButton = new QPushButton(QStringLiteral("退出"), panel);
    panelBar->addWidget(clearCategoryButton);
    panelBar->addStretch(1);
    panelBar->addWidget(closeCategoryButton);
    panelColumn->addLayout(panelBar);
    categoryBox->setPanel(panel);

    // These boxes and the user boxes report their keys to eventFilter. The category box is missing
    // because it reports Enter through enterPressed, connected below; the remark box is missing so
    // that Enter starts a new line in it.
    for (QWidget *w : {static_cast<QWidget *>(nameBox), static_cast<QWidget *>(nameCodeBox),
                       static_cast<QWidget *>(codeBox), static_cast<QWidget *>(unitBox),
                       static_cast<QWidget *>(priceBox)})
        w->installEventFilter(this);
    for (QLineEdit *box : userBoxes)
        box->installEventFilter(this);
    connect(categoryBox, &PopupBox::enterPressed, this, [this] { unitBox->setFocus(); });
    connect(categoryTree, &QTreeWidget::itemDoubleClicked, this, &ItemEditor::chooseCategory);
    connect(clearCategoryButton, &QPushButton::clicked, this, [this] {
        categoryBox->setValue(0, QString());
        closeCategoryButton->click();
    });
    connect(closeCategoryButton, &QPushButton::clicked, this, [this] {
        categoryBox->hidePopup();
        categoryBox->setFocus();
        categoryBox->edit()->setCursorPosition(categoryBox->text().size());
    });
    connect(saveNewButton, &QPushButton::clicked, this,
            [this] { submit(ItemSaveAction::SaveAndNew); });
    // changeMode is read at the click, not here, since finishSave() turns a change into a new
    // entry after a save-and-new.
    connect(saveCloseButton, &QPushButton::clicked, this, [this] {
        submit(changeMode ? ItemSaveAction::SaveChangeAndClose : ItemSaveAction::SaveNewAndClose);
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ItemEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    saveNewButton->setEnabled(HasRight(QStringLiteral("0100503")));
    saveCloseButton->setEnabled(HasRight(QStringLiteral("0100504")));
    itemKey_ = changeMode ? changeKey : 0;
    // The grid's current row wins over changeKey, which is used when there is no grid or no
    // current row. A new entry keeps key 0.
    if (changeMode && openerGrid) {
        const int row = CurrentGridRow(openerGrid);
        if (row >= 0)
            itemKey_ = openerGrid->gridModel()->table().intValue(row, QStringLiteral("goodsid"));
    }
    // The workers hold a QPointer, which turns null if the editor is destroyed, and reach the
    // widgets through steps run on the main thread.
    QPointer<ItemEditor> self(this);
    StartBackgroundThread([self] {
        const MemTable rows = LoadCategoryRows();
        WindowStep1<MemTable>(self, &ItemEditor::showCategories, rows).Synchronize();
    });
    const int key = itemKey_;
    loading_ = true;
    // The steps must keep this order: showItem() fills the fields before setBusy(false) ends the
    // load and puts the cursor behind the name. This worker runs for a new entry too, with key 0,
    // and showItem() then fills in the presets.
    StartBackgroundThread([self, key] {
        WindowStep2<bool, QString>(self, &ItemEditor::setBusy, true, WaitTextLoading).Synchronize();
        const MemTable row = LoadItemRow(key);
        WindowStep1<MemTable>(self, &ItemEditor::showItem, row).Synchronize();
        WindowStep2<bool, QString>(self, &ItemEditor::setBusy, false, QString()).Synchronize();
    });
    StartBackgroundThread([self] {
        const MemTable config = LoadLabelConfig(ItemGridName);
        WindowStep1<MemTable>(self, &ItemEditor::applyLabels, config).Synchronize();
    });
}

void ItemEditor::setBusy(bool busy, const QString &text)
{
    ShowBusyState(this, busy, text);
    if (!busy && loading_) {
        loading_ = false;
        focusName();
    }
}

void ItemEditor::showItem(const MemTable &row)
{
    loaded_ = row;
    fillFields(changeMode);
}

void ItemEditor::showCategories(const MemTable &rows)
{
    FillCategoryTree(categoryTree, BuildCategoryForest(rows, true));
}

void ItemEditor::applyLabels(const MemTable &config)
{
    ApplyLabelCaptions(topPanel_, config);
    ApplyLabelCaptions(basePanel_, config);
}

// Fills the form from loaded_, or with the presets for a new entry. The preset name is cleared
// after its first use, while the preset category comes back with each new entry. A change whose
// row was not found shows blank text and zeros.
void ItemEditor::fillFields(bool fromRow)
{
    if (!fromRow) {
        nameBox->setText(presetItemName);
        presetItemName.clear();
        for (QLineEdit *box : {nameCodeBox, codeBox})
            box->clear();
        unitBox->setText(QString());
        for (QLineEdit *box : userBoxes)
            box->clear();
        priceBox->setValue(0);
        storedPrice_ = shownPrice_ = 0;
        remarkBox->clear();
        stoppedBox->setChecked(false);
        categoryBox->setValue(presetCategoryId, presetCategoryName);
        updateLogLabel->hide();
        return;
    }
    const bool has = loaded_.rowCount() > 0;
    auto text = [&](const char *field) {
        return has ? loaded_.text(0, QString::fromLatin1(field)) : QString();
    };
    nameBox->setText(text("name"));
    nameCodeBox->setText(text("namecode"));
    codeBox->setText(text("tablecode"));
    categoryBox->setValue(has ? loaded_.intValue(0, "goodstypeid") : 0, text("by_goodstype"));
    unitBox->setText(text("unit_name"));
    storedPrice_ = has ? loaded_.floatValue(0, "price") : 0;
    priceBox->setValue(storedPrice_);
    // Read back because the spin box rounds: with 2 decimals, a stored 3.14159 gives shownPrice_
    // 3.14. If the box still shows 3.14 at the save, input() returns 3.14159; after typing 3.15 it
    // returns 3.15.
    shownPrice_ = priceBox->value();
    remarkBox->setPlainText(text("remark"));
    for (int i = 0; i < 6; ++i)
        userBoxes[i]->setText(text(QStringLiteral("suserdef%1").arg(i + 1).toLatin1().constData()));
    stoppedBox->setChecked(has && loaded_.intValue(0, "useflag") != 0);
    updateLogLabel->setText(text("updateop") + QStringLiteral("最后更新于") + text("updatetime"));
}

ItemInput ItemEditor::input() const
{
    ItemInput in;
    in.name = nameBox->text();
    in.nameCode = nameCodeBox->text();
    in.code = codeBox->text();
    in.categoryId = categoryBox->key();
    in.unitName = unitBox->text();
    // The box shows the price to the decimals of the settings; an untouched box keeps the
    // stored value with all its decimals.
    in.price = priceBox->value() == shownPrice_ ? storedPrice_ : priceBox->value();
    for (int i = 0; i < 6; ++i)
        in.userDefined[i] = userBoxes[i]->text();
    in.remark = remarkBox->toPlainText();
    in.stopped = stoppedBox->isChecked();
    return in;
}

// Checks the input, then copies the fields, the key and the loaded row for the worker, so that
// SaveItem gets plain values and no widgets. The result comes back through finishSave(), which
// clears saving_.
void ItemEditor::submit(ItemSaveAction action)
{
    if (saving_)
        return; // a second press while saving does nothing
    // The message reuses the label without its last character, the colon: 项目名称： becomes
    // 项目名称不能为空，请重新输入！ The qMin covers an empty label.
    auto refuse = [this](QLabel *label, QLineEdit *box) {
        ShowHint(this, label->text().chopped(qMin<qsizetype>(1, label->text().size())) +
                           QStringLiteral("不能为空，请重新输入！"));
        box->setFocus();
    };
    if (nameBox->text().trimmed().isEmpty())
        return refuse(nameLabel, nameBox);
    // A new entry may leave the code empty, but a change may not.
    if (action == ItemSaveAction::SaveChangeAndClose && codeBox->text().trimmed().isEmpty())
        return refuse(codeLabel, codeBox);
    const double price = input().price;
    const double clamped = ClampItemPrice(price, AllowNegativeTotal);
    // Both remembered prices are replaced along with the box. Otherwise, if the limited price
    // showed the same digits as the old one, input() would return the stored price from before the
    // limit.
    if (clamped != price) {
        priceBox->setValue(clamped);
        storedPrice_ = shownPrice_ = priceBox->value();
    }
    saving_ = true;
    QPointer<ItemEditor> self(this);
    const ItemInput in = input();
    const int key = itemKey_;
    const MemTable loaded = loaded_;
    StartBackgroundThread([self, in, action, key, loaded] {
        WindowStep2<bool, QString>(self, &ItemEditor::setBusy, true, WaitTextSaving).Synchronize();
        ItemSaveResult result;
        // A std::exception becomes an answer, so finishSave() still runs; without it saving_ would
        // stay set and the editor could not be closed.
        try {
            result = SaveItem(in, action, key, loaded);
        } catch (const std::exception &e) {
            ErrorLogWriter(QStringLiteral("A_10001"), QString::fromUtf8(e.what()), -1, 0);
            result.answer = QStringLiteral("保存失败！");
        }
        WindowStep2<ItemSaveResult, int>(self, &ItemEditor::finishSave, result, int(action))
            .Synchronize();
    });
}

void ItemEditor::finishSave(const ItemSaveResult &result, int action)
{
    ShowBusyState(this, false, QString());
    saving_ = false;
    // A non-empty answer means the save failed. The fields, itemKey_ and loaded_ stay as they are,
    // so the user can correct the input and save again.
    if (!result.answer.isEmpty()) {
        ShowHint(this, result.answer);
        focusName();
        return;
    }
    const bool changed = action == int(ItemSaveAction::SaveChangeAndClose);
    // Without an opener grid this does nothing, and onSaved can still pass the row on.
    WriteSavedRowToGrid(openerGrid, result.saved, changed);
    if (onSaved)
        onSaved(result.saved, changed);
    if (action != int(ItemSaveAction::SaveAndNew)) {
        accept();
        return;
    }
    // After save-and-new the form stands for a new item. With the old key and row left in place,
    // the next save would carry the identity of the item just saved.
    changeMode = false;
    itemKey_ = 0;
    loaded_ = MemTable();
    fillFields(false);
    focusName();
}

// The cancel button, Esc and closing the window lead here, as QDialog routes them through
// reject().
void ItemEditor::reject()
{
    if (saving_ || loading_)
        return; // the worker's last steps still need the editor
    QDialog::reject();
}

void ItemEditor::chooseCategory()
{
    if (QTreeWidgetItem *item = categoryTree->currentItem()) {
        const CategoryNodeData node = CategoryNodeOf(item);
        // An id below 1 stands for no category and clears the choice. With no current item the old
        // choice stays; either way the panel closes and the focus moves to the unit.
        if (node.id < 1)
            categoryBox->setValue(0, QString());
        else
            categoryBox->setValue(node.id, node.name);
    }
    categoryBox->hidePopup();
    unitBox->setFocus();
}

// Derives the code from the name only while the code box is empty, so a typed code is kept. When
// the code box itself is left, onlyWithName skips the work if there is no name yet.
void ItemEditor::fillNameCode(bool onlyWithName)
{
    if (!nameCodeBox->text().isEmpty() || (onlyWithName && nameBox->text().isEmpty()))
        return;
    nameCodeBox->setText(PinyinInitials(nameBox->text()));
}

void ItemEditor::focusName()
{
    nameBox->setFocus();
    nameBox->setCursorPosition(nameBox->text().size());
}

// Enter moves from the name through the two code boxes to the category, and from the unit through
// the price and the six user boxes to a button. The category box has no successor here, as its
// enterPressed signal moves on to the unit. A box not listed leaves the focus where it is.
void ItemEditor::focusAfter(QWidget *box)
{
    QWidget *next = nullptr;
    if (box == nameBox)
        next = nameCodeBox;
    else if (box == nameCodeBox)
        next = codeBox;
    else if (box == codeBox)
        next = categoryBox;
    else if (box == unitBox)
        next = priceBox;
    else if (box == priceBox)
        next = userBoxes[0];
    for (int i = 0; i < 5; ++i) {
        if (box == userBoxes[i])
            next = userBoxes[i + 1];
    }
    if (box == userBoxes[5]) {
        // Takes the first button that can be used, as showEvent() may have disabled the save
        // buttons for lack of a right.
        if (saveNewButton->isVisible() && saveNewButton->isEnabled())
            next = saveNewButton;
        else if (saveCloseButton->isVisible() && saveCloseButton->isEnabled())
            next = saveCloseButton;
        else
            next = cancelButton;
    }
    if (next)
        next->setFocus();
}

bool ItemEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Must come before the general Enter branch, where focusAfter() knows no successor for the
        // tree and the key would be swallowed without a choice.
        if (enter && watched == categoryTree) {
            chooseCategory();
            return true;
        }
        if (enter && watched != remarkBox) {
            focusAfter(static_cast<QWidget *>(watched));
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving the name or code box fills an empty code. The event is passed on afterwards,
        // because the box itself still has to handle losing the focus.
        if (watched == nameBox)
            fillNameCode(false);
        else if (watched == nameCodeBox)
            fillNameCode(true);
    }
    return QDialog::eventFilter(watched, event);
}
