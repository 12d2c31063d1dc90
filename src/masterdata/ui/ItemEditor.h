#pragma once
// "项目资料": the modal editor of one expense item, opened for a new item or for the opener's
// current row. It loads the item, the category tree and the label captions on workers, saves
// on a worker behind the busy state and writes each saved row into the opener's grid.

#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "common/MemTable.h"
#include "masterdata/ItemSave.h"

#include <array>

class GridView;
class OneColumnPicker;
class PickerBox;
class PopupBox;

class ItemEditor : public QDialog
{
    Q_OBJECT
  public:
    explicit ItemEditor(QWidget *parent = nullptr);

    // Set by the opener before showing.
    bool changeMode = false;        // false: a new item; true: the opener's current row
    GridView *openerGrid = nullptr; // its current row is changed, saved rows land in it
    int presetCategoryId = 0;
    QString presetCategoryName;
    QString presetItemName; // used once, for the first fill
    int changeKey = 0;      // the item to change when there is no opener grid
    // Called with each saved row (one row of the item query) and whether it was a change.
    std::function<void(const MemTable &saved, bool changed)> onSaved;

    QLineEdit *nameBox;
    QLineEdit *nameCodeBox;
    QLineEdit *codeBox;
    PopupBox *categoryBox;
    PickerBox *unitBox;
    OneColumnPicker *unitPicker;
    QDoubleSpinBox *priceBox;
    std::array<QLineEdit *, 6> userBoxes{};
    QPlainTextEdit *remarkBox;
    QCheckBox *stoppedBox;
    QLabel *updateLogLabel;
    QLabel *nameLabel;
    QLabel *codeLabel;
    QTreeWidget *categoryTree;
    QPushButton *clearCategoryButton;
    QPushButton *closeCategoryButton;
    QPushButton *saveNewButton;
    QPushButton *saveCloseButton;
    QPushButton *cancelButton;

    int itemKey() const { return itemKey_; }
    bool isSaving() const { return saving_; }

    // Main-thread steps of the workers.
    void setBusy(bool busy, const QString &text);
    void showItem(const MemTable &row);
    void showCategories(const MemTable &rows);
    void applyLabels(const MemTable &config);
    void finishSave(const ItemSaveResult &result, int action);

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildForm();
    void fillFields(bool fromRow);
    void submit(ItemSaveAction action);
    void chooseCategory();
    void fillNameCode(bool onlyWithName);
    void focusName();
    void focusAfter(QWidget *box);
    ItemInput input() const;
    int itemKey_ = 0;
    MemTable loaded_;
    double storedPrice_ = 0; // the price as loaded, with every decimal
    double shownPrice_ = 0;  // what the box showed for it
    bool saving_ = false;
    bool loading_ = false;
    bool shown_ = false;
    QWidget *basePanel_ = nullptr;
    QWidget *topPanel_ = nullptr;
};
