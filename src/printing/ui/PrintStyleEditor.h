#pragma once
// The style editor "打印资料": a new style from the sample template or an imported style file,
// or a change of a style's name, custom header, remark and default mark. Loads and saves on
// workers behind the busy state; after a save it writes the saved row into its opener's list
// (appended for a new style, over the current row for a change) and closes.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "common/MemTable.h"
#include "printing/PrintStyles.h"

class GridView;

class PrintStyleEditor : public QDialog
{
    Q_OBJECT
  public:
    explicit PrintStyleEditor(QWidget *parent = nullptr);

    // Set by the opener before the dialog is shown.
    QString ImportFile;
    int EditMode = 0; // 0 new style, 1 change of the list's current style
    int StyleType = 0;
    GridView *StyleListView = nullptr;

    QComboBox *typeBox;
    QLineEdit *styleNameEdit, *headerEdit, *remarkEdit, *fileNameEdit;
    QCheckBox *defaultCheck;
    QPushButton *saveButton, *closeButton;

    void save();

    // Steps the workers run on the main thread.
    void ShowBusyState(bool show, QString text);
    void FillStyleControls(MemTable row, int nextCurNo);
    void FocusStyleName();
    void ShowSaveFailure(QString text);
    void FinishSave(MemTable savedRow);

  protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  public slots:
    void reject() override;

  private:
    void startLoad();
    PrintStyleSaveRequest request() const;
    void copyRowToList(const MemTable &savedRow);

    int printCfgId_ = 0;
    int nextCurNo_ = 1;
    QString templateFile_;
    MemTable loadedRow_;
    int working_ = 0;
    bool shownOnce_ = false;
};
