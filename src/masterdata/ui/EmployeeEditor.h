#pragma once
// The employee dialog "员工资料": the employee's data, role flags and login flag on
// "基本信息", his rights on "权限设置" (RightsGrid). It loads on workers, saves the employee
// with his rights in one save request behind the busy state, and writes every saved row into
// its opener's grid (or the picker's list). The login password is never part of it.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "common/MemTable.h"
#include "grids/ui/PickerBox.h"
#include "masterdata/StaffSave.h"
#include "masterdata/ui/RightsGrid.h"
#include "masterdata/ui/StaffGridRows.h"

class OneColumnPicker;

inline const QString StaffGridName = QStringLiteral("员工目录主项");

class ActivityIndicator;

class EmployeeEditor : public QDialog
{
    Q_OBJECT
  public:
    explicit EmployeeEditor(QWidget *parent = nullptr);
    ~EmployeeEditor() override;

    // Set by the opener before the dialog is shown.
    int EditMode = 0; // 0 new employee, 1 change of the opener's current row
    EditorOpener Opener;
    QString DefaultDepartment; // each new entry's department
    QString DefaultName;       // the first new entry's name, used once

    int SaveMode = 0;
    int StaffId = 0;

    // The boxes by column of aa_staff, and their labels.
    QHash<QString, QLineEdit *> textBoxes;
    QHash<QString, QLabel *> labels;
    QComboBox *sexBox, *educationBox;
    PickerBox *departmentBox;
    QPlainTextEdit *remarkBox;
    QHash<QString, QCheckBox *> flagBoxes;
    QLabel *updateLog;
    QTabWidget *pages;
    QWidget *rightsPage;
    RightsGrid *rightsGrid;
    OneColumnPicker *departmentPicker;
    // Turn while the label captions and the rights load beside the form.
    ActivityIndicator *labelIndicator, *rightsIndicator;
    QPushButton *saveNewButton, *saveCloseButton, *cancelButton;

    QLineEdit *box(const char *column) const { return textBoxes.value(QLatin1String(column)); }
    QCheckBox *flag(const char *column) const { return flagBoxes.value(QLatin1String(column)); }
    const MemTable &rightsRows() const { return rights_; }
    bool isWorking() const { return working_ > 0; }

    // The birth date of an identity-card number of 15 or 18 characters; null otherwise.
    static QDate BirthDateOfIdNumber(const QString &idNumber);

    // Steps the workers run on the main thread.
    void ShowBusyState(bool show, QString text);
    void ShowLoadedRow(MemTable row);
    void ShowRights(MemTable rows);
    void ShowLabelCaptions(MemTable config);
    void FillStaffBoxes(int mode);
    void FocusStaffName();
    void FinishSave(StaffSaveResult result, MemTable saved);

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildBoxes();
    void submit(int saveMode);
    bool refuseEmpty(const char *column, bool trimmedEmpty);
    bool refuseBadDates();
    StaffBoxes currentBoxes() const;
    void fillMnemonic(bool fromMnemonicBox);
    void fillBirthDate();

    MemTable loaded_;
    MemTable rights_;
    QVector<QWidget *> enterChain_;
    int working_ = 0;
    bool shownOnce_ = false;
};
