#pragma once
// The import wizard: step 1 chooses the workbook and its sheet (the workbook's sheets are listed,
// and the sheet is read, on a worker thread), step 2 matches the system fields to the sheet's
// columns, step 3 runs the import on a worker thread and lists its results, which can be exported
// to text files of the program folder. The busy state lies over the window while the workbook is
// read or the import runs.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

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
class QTimer;
class ImportReportQueue;
class ResultLineList;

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

    // Seam of the sheet read, called on the worker through the workbook its listing opened:
    // OpenedWorkbook::readSheet unless a test holds it.
    static std::function<SheetTable(OpenedWorkbook &workbook, const QString &sheetName)> ReadSheet;
    // Seam of the listing of a chosen workbook's sheets, called on the worker: the workbook
    // opened (OpenedWorkbook), which keeps what the listing parsed for the read, unless a test
    // holds it.
    static std::function<std::shared_ptr<OpenedWorkbook>(const QString &path)> ListSheets;

    static QString TemplatePath(ImportKind kind);

    // The controls, for the tests.
    QComboBox *kindBox() const { return kindBox_; }
    QLineEdit *fileEdit() const { return fileEdit_; }
    QComboBox *sheetBox() const { return sheetBox_; }
    QTableWidget *mappingGrid() const { return mappingGrid_; }
    QListWidget *successList() const;
    QListWidget *failureList() const;
    QProgressBar *progressBar() const { return progressBar_; }
    QPushButton *backButton() const { return backButton_; }
    QPushButton *nextButton() const { return nextButton_; }
    QLabel *templateLink() const { return templateLink_; }
    int step() const;
    bool importRunning() const { return running_; }
    // Whether the workbook chosen is read on a worker: its sheets listed, or the sheet read.
    bool readingWorkbook() const { return readingWorkbook_; }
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
    // Runs read() on a worker under the busy state; its result, or the reason it failed, goes to
    // finish(wizard, result, failure) on the window's thread unless the window is gone or was
    // closed meanwhile. No second read starts meanwhile.
    template <class Read, class Finish> void startWorkbookRead(Read read, Finish finish);
    // The end of a read, before its result is taken: the busy state goes, and a close pressed
    // meanwhile closes the window. False when the window closed: the result is dropped.
    bool endWorkbookRead();
    void listSheets();
    // The ends of the reads, posted by their worker: the workbook opened with its sheets listed,
    // or the sheet, or the reason the workbook was refused. What was chosen away meanwhile is
    // dropped.
    void finishSheetList(const QString &path, const std::shared_ptr<OpenedWorkbook> &workbook,
                         const std::optional<QString> &failure);
    void finishSheetRead(const QString &path, const QString &sheetName, const SheetTable &sheet,
                         const std::optional<QString> &failure);
    // "您要导入的文件错误，请重新选择！详细信息：" with the reason the file named was refused.
    void showRefusal();
    // After a read: lists the sheets of a workbook chosen meanwhile, else goes on with a 下一步
    // pressed meanwhile.
    void goOnAfterRead();
    void showMapping();
    void startImport();
    void exportList(QListWidget *list, const QString &fileName);
    void setBusy(bool on);
    // Moves what the run reported since the last time into the lists and the progress bar.
    void showReports();
    // The end of the run, posted by the worker once it has reported everything.
    void finishRun(const QString &unexpectedError);

    ImportKind kind_;
    std::function<bool(const QString &)> openDocument_;
    SheetTable sheet_;
    bool readingWorkbook_ = false;
    // 退出 or the title bar's close box was pressed while the workbook was read.
    bool closeAfterRead_ = false;
    bool nextAfterRead_ = false; // 下一步 was pressed while the workbook was read
    QString listedPath_;         // the file whose listing ended last, listed or refused
    // The workbook whose sheets the sheet box lists, opened for the read of a sheet, and its
    // path; kept until another workbook has been read.
    std::shared_ptr<OpenedWorkbook> workbook_;
    QString workbookPath_;
    QString refusal_; // why the file named last was refused, while it stays named
    bool running_ = false;
    std::shared_ptr<ImportReportQueue> reports_; // the running import's, shared with its worker
    QTimer *reportTimer_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    QComboBox *kindBox_ = nullptr;
    QLineEdit *fileEdit_ = nullptr;
    QComboBox *sheetBox_ = nullptr;
    QLabel *templateLink_ = nullptr;
    QTableWidget *mappingGrid_ = nullptr;
    ResultLineList *successList_ = nullptr;
    ResultLineList *failureList_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QPushButton *backButton_ = nullptr;
    QPushButton *nextButton_ = nullptr;
};
