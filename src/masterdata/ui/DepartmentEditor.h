#pragma once
// The department dialog "部门资料": enters a new department or changes the opener's current
// one, loads and saves on workers behind the busy state, and writes every saved row into its
// opener's grid (or the picker's list), so the opener never queries again.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "common/MemTable.h"
#include "masterdata/DepartmentSave.h"
#include "masterdata/ui/StaffGridRows.h"

class DepartmentEditor : public QDialog
{
    Q_OBJECT
  public:
    explicit DepartmentEditor(QWidget *parent = nullptr);
    ~DepartmentEditor() override;

    // Set by the opener before the dialog is shown.
    int FormMode = 0; // 0 new department, 1 change of the opener's current row
    EditorOpener Opener;
    QString ProposedName; // the picker's search text, used once

    int SaveMode = 0;
    int DepartmentId = 0;

    QLineEdit *nameBox, *namecodeBox, *controllerBox, *billmarkBox, *remarkBox;
    QCheckBox *stoppedBox;
    QPushButton *saveNewButton, *saveCloseButton, *cancelButton;

    // Steps the workers run on the main thread.
    void ShowBusyState(bool show, QString text);
    void ShowLoadedRow(MemTable row);
    void FillDepartmentBoxes(int mode);
    void FocusNameBox();
    void FinishSave(QString answer, MemTable saved);

    // True while a load or save worker runs: the dialog does not close meanwhile.
    bool isWorking() const { return working_ > 0; }

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void submit(int saveMode);
    void fillMnemonic(bool fromMnemonicBox);
    DepartmentBoxes boxes() const;

    MemTable loaded_;
    int working_ = 0;
    bool shownOnce_ = false;
};
