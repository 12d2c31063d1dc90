#pragma once
// The entry editor of the system dictionaries: one unit, approval advice, payment method, bill
// remark or bill note. Opened by the dictionary list and by the pickers' 新增; every saved
// entry is written straight into the opener's grid.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/MemTable.h"
#include "masterdata/Dictionaries.h"

class GridView;

class DictionaryEntryEditor : public QDialog
{
    Q_OBJECT
  public:
    explicit DictionaryEntryEditor(const DictionaryKind &kind, QWidget *parent = nullptr);
    ~DictionaryEntryEditor() override;

    // Set by the opener before showing.
    bool changeMode = false;        // false: a new entry; true: the opener's current row
    GridView *openerGrid = nullptr; // receives each saved entry (may be null)
    QString initialName;            // the first text of the name box of a new entry
    // Called with each saved row and whether it was a change.
    std::function<void(const MemTable &saved, bool changed)> onSaved;

    QLabel *nameLabel;
    QLineEdit *nameBox;
    QLineEdit *codeBox;
    QCheckBox *defaultBox;
    QCheckBox *stoppedBox;
    QPushButton *saveNewButton;
    QPushButton *saveCloseButton;
    QPushButton *cancelButton;

    int recordKey() const { return recordKey_; }

    // Main-thread steps of the workers.
    void setBusy(bool busy, const QString &text);
    void showEntry(const MemTable &row);
    void finishSave(const DictionarySaveResult &result, int saveMode);

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void fillFields(bool fromRow);
    void submit(int saveMode);
    void focusName();
    DictionaryKind kind_;
    int recordKey_ = 0;
    MemTable loaded_;
    bool busy_ = false;
    bool shown_ = false;
};
