#pragma once
// "分类资料": the modal dialog for one item category: a new one beside or under the chosen
// category, or a change of it. Its saves run in the click; it tells its opener by savedFlag.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class CategoryEditor : public QDialog
{
    Q_OBJECT
  public:
    enum Mode { AddBeside = 0, AddBelow = 1, Change = 2 };
    explicit CategoryEditor(QWidget *parent = nullptr);

    // Set by the opener before showing.
    int editMode = AddBeside;
    int recordKey = 0;
    int parentKey = -1;
    // True after any save that wrote to the database.
    bool savedFlag = false;

    QLineEdit *nameBox;
    QLineEdit *codeBox;
    QPushButton *saveNewButton;
    QPushButton *saveCloseButton;
    QPushButton *cancelButton;

    // Refuses an empty name, makes the mnemonic code and adds or changes; false when refused or
    // failed (the reason has been shown).
    bool saveCategory();

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    bool mayClose();
    bool saveAdd(const QString &nameCode);
    bool saveChange(const QString &nameCode);
    QString baselineName_;
    QString baselineCode_;
    bool cancelled_ = false;
    bool saving_ = false;
};
