#pragma once
// 编辑图文: the batch editor of an owner's attachment rows. In list mode it edits the pending
// rows of a bill not saved yet and hands them back on 确定; in save mode it adds attachments to
// a stored owner, or changes chosen ones, and stores them on 确定 while staying open.

#include <QDialog>

#include "common/MemTable.h"

class AttachmentRowsModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

class AttachmentEditor : public QDialog
{
    Q_OBJECT
  public:
    explicit AttachmentEditor(QWidget *parent = nullptr);
    ~AttachmentEditor() override;

    // Set by the opener before the window is shown.
    int ReferBillType = 2;
    qint64 ReferMasterId = 0;
    qint64 ReferDetailId = 0;
    bool EditExisting = false; // change chosen stored rows: no rows added or removed
    bool SaveOnConfirm = false;
    QString LoadCondition = QStringLiteral("picfileid<0");

    // The pending rows; the opener of the list mode copies its rows in and takes them back.
    MemTable &rows() { return rows_; }
    // True after 确定 in list mode, or once the save has stored a row.
    bool confirmed() const { return confirmed_; }
    QTableView *grid() const { return grid_; }
    int currentRow() const;

    // The commands, as the buttons run them.
    void SelectFiles();
    void SelectFolder();
    void PasteFromClipboard();
    void TakeCameraShots();
    void CopyCurrentRow();
    void DeleteCurrentRow();
    void ClearRows();
    void PreviewCurrentRow();
    void Confirm();

    // Adds one pending row per path, advancing the progress per file.
    void AddFiles(const QStringList &paths);

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildWindow();
    void wireCommands();
    void startLoad();
    void setLoadedRows(const MemTable &rows);
    void startSave();
    void showBusy(bool on, const QString &text);
    void showProgress(int step);
    void markRow(int row, int state, qint64 key);
    void rowEdited(int row);

    MemTable rows_;
    AttachmentRowsModel *model_ = nullptr;
    bool confirmed_ = false;
    bool shown_ = false;
    int progressTotal_ = 0;

    QLabel *explanation_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QTableView *grid_ = nullptr;
    QPushButton *filesButton_, *folderButton_, *pasteButton_, *cameraButton_, *copyButton_,
        *deleteButton_, *clearButton_, *previewButton_, *okButton_, *exitButton_;
};
