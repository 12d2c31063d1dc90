#pragma once
// The import wizard: step 1 chooses the workbook and its sheet, step 2 matches the system
// fields to the sheet's columns, step 3 runs the import on a worker thread and lists its
// results, which can be exported to text files of the program folder.
#include <QDialog>
#include <QPointer>
#include <functional>

#include "import/ImportMapping.h"
#include "import/WorkbookReader.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;

class ImportWizard : public QDialog
{
    Q_OBJECT
  public:
    // openDocument opens a file or an address with the desktop (the main window passes its
    // shell routine); without it nothing is opened.
    ImportWizard(QWidget *parent, ImportKind kind,
                 std::function<bool(const QString &)> openDocument = {});
    ~ImportWizard() override;

    // Seam of the open dialog: answers the chosen path, or an empty text when cancelled.
    static std::function<QString(QWidget *parent)> ChooseWorkbookFile;

    static QString TemplatePath(ImportKind kind);

    // The controls, for the tests.
    QComboBox *kindBox() const { return kindBox_; }
    QLineEdit *fileEdit() const { return fileEdit_; }
    QComboBox *sheetBox() const { return sheetBox_; }
    QTableWidget *mappingGrid() const { return mappingGrid_; }
    QListWidget *successList() const { return successList_; }
    QListWidget *failureList() const { return failureList_; }
    QProgressBar *progressBar() const { return progressBar_; }
    QPushButton *backButton() const { return backButton_; }
    QPushButton *nextButton() const { return nextButton_; }
    QLabel *templateLink() const { return templateLink_; }
    int step() const;
    bool importRunning() const { return running_; }
    FieldMapping mapping() const;
    void setMappingColumn(int line, const QString &column);

  public slots:
    void chooseWorkbook();
    void goBack();
    void goNext();
    void exportSuccessList();
    void exportFailureList();
    void openTemplate();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

  private:
    QWidget *buildFilePage();
    QWidget *buildMappingPage();
    QWidget *buildResultPage();
    void showStep(int step);
    void prepareMapping();
    void startImport();
    void exportList(QListWidget *list, const QString &fileName);
    // Steps of the worker, run on the main thread.
    void setBusy(bool on);
    void showProgress(int kind, int maximum);
    void addResultLine(bool failed, int number, const QString &text);
    void finishRun(const QString &unexpectedError);

    ImportKind kind_;
    std::function<bool(const QString &)> openDocument_;
    SheetTable sheet_;
    bool running_ = false;
    QStackedWidget *pages_ = nullptr;
    QComboBox *kindBox_ = nullptr;
    QLineEdit *fileEdit_ = nullptr;
    QComboBox *sheetBox_ = nullptr;
    QLabel *templateLink_ = nullptr;
    QTableWidget *mappingGrid_ = nullptr;
    QListWidget *successList_ = nullptr;
    QListWidget *failureList_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QPushButton *backButton_ = nullptr;
    QPushButton *nextButton_ = nullptr;
};
