#pragma once
// The dialog "导出打印图片": the print style, the file type and the folder for the print output
// of the selected bills; and the run of that export behind the main window's busy state.

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

#include "common/MemTable.h"
#include "data/ReadFailure.h"
#include "printing/PrintExport.h"

class PrintExportDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit PrintExportDialog(QWidget *parent = nullptr);

    QComboBox *styleBox, *typeBox;
    QLineEdit *folderEdit;
    QPushButton *folderButton, *okButton, *cancelButton;

    // The folder picker (tests answer it): an empty answer is a cancel.
    std::function<QString(QWidget *)> chooseFolder;

    // After the dialog: true once 确定 accepted a style, a type and a folder.
    bool confirmed() const { return confirmed_; }
    int styleId() const { return styleId_; }
    ReportFileKind fileKind() const { return ReportFileKind(fileType_); }
    QString folder() const { return folderEdit->text(); }

    void pickFolder();
    void confirm();

    // Steps of the style loader on the main thread.
    void ShowBusyState(bool show, QString text);
    void ShowStyles(MemTable rows);
    void ShowLoadFailure(ReadFailure failure);

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    bool confirmed_ = false;
    int styleId_ = 0;
    int fileType_ = 0;
    bool shownOnce_ = false;
};

// Exports the bills behind the main window's busy state on a worker; finished runs on the GUI
// thread with the outcome (to raise the counts in the caller's list) before the failures, if
// any, are listed.
void StartPrintImageExport(QWidget *mainWindow, const PrintExportRequest &request,
                           std::function<void(const PrintExportOutcome &)> finished);
