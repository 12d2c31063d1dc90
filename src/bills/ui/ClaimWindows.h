#pragma once
// The two windows that hold the bill frame: the MDI child 费用报销开单, in which new claims are
// entered one after the other, and the modal dialog in which one stored bill is changed.

#include <QDialog>
#include <QWidget>

class ClaimBillFrame;
class QAction;
class QMenu;

inline const QString NewClaimCaption = QStringLiteral("费用报销开单");

class NewClaimWindow : public QWidget
{
    Q_OBJECT
  public:
    explicit NewClaimWindow(QWidget *parent = nullptr);

    ClaimBillFrame *BillFrame = nullptr;
    // Holds the single item "复制单据" (copyAction), which the main window's copy command
    // triggers.
    QMenu *copyMenu;
    QAction *copyAction;
    // Starts a new bill that takes the copy sources, if any; asks first when the bill on the
    // frame holds input not saved.
    void CopyBill();

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

class EditClaimDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit EditClaimDialog(QWidget *parent = nullptr);

    // Set by the opener.
    int SaleId = 0;
    int BillType = 0;
    int ReadOnlyFlag = 0;
    // 1 when the bill was saved (read by the opener after the dialog closed).
    int Saved = 0;
    ClaimBillFrame *BillFrame = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;
};
