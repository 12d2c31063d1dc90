#pragma once
// 图文管理: the attachments of one stored owner as a gallery: the small picture of a picture
// attachment, the type icon of any other file. Adds and changes them through the batch editor,
// deletes them with their files, copies one out and opens each in its viewer.

#include <QDialog>

#include "common/MemTable.h"
#include "data/ReadFailure.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QToolButton;

class AttachmentGallery : public QDialog
{
    Q_OBJECT
  public:
    explicit AttachmentGallery(QWidget *parent = nullptr);

    // Set by the opener before the window is shown.
    int ReferBillType = 2;
    qint64 ReferMasterId = 0;
    qint64 ReferDetailId = 0;

    const MemTable &rows() const { return rows_; }
    QListWidget *gallery() const { return gallery_; }
    QString ownerCondition() const { return ownerCondition_; }
    QString statusText() const;

    // The commands, as the tool bar, the pop-up menu and the gallery run them.
    void AddAttachments();
    void ChangeChecked();
    void DeleteChecked();
    void Refresh();
    void CheckAll(bool checked);
    void ExportFirstChecked();
    void OpenFirstChecked();

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildWindow();
    void startLoad();
    void runEditor(bool editExisting, const QString &loadCondition);
    void fillGallery(const MemTable &rows);
    void showLoadFailure(const ReadFailure &failure);
    void showBusy(bool on, const QString &text);
    void finishDeletion(const QString &failures);
    void finishCopy(const QString &failure);
    void saveAttachmentCopy(const QString &storedName, const QString &proposedName);
    void standOn(qint64 key);
    QListWidgetItem *firstChecked() const;
    QList<QListWidgetItem *> checkedItems() const;
    bool refused(const QString &right, const QString &operation);

    MemTable rows_;
    QString ownerCondition_;
    bool shown_ = false;

    QListWidget *gallery_ = nullptr;
    QMenu *menu_ = nullptr;
    QLabel *totalLabel_ = nullptr;
    QLabel *currentLabel_ = nullptr;
    QProgressBar *progress_ = nullptr;
};
