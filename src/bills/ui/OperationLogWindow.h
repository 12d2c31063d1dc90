#pragma once
// The operation log of one bill, "操作日志": the xt_log rows of the bill, oldest first, read once
// on a worker when the dialog is shown, with "导出" and "退出". The opener sets BillId and
// LogFlag, shows the dialog modally and frees it.

#include <QDialog>

#include "common/MemTable.h"
#include "data/ReadFailure.h"

class GridView;
class QPushButton;

class OperationLogWindow : public QDialog
{
    Q_OBJECT
  public:
    explicit OperationLogWindow(QWidget *parent = nullptr);
    ~OperationLogWindow() override;

    int BillId = 0;
    int LogFlag = 0;

    GridView *grid = nullptr;
    QPushButton *exportButton = nullptr;
    QPushButton *closeButton = nullptr;
    bool loading() const { return loading_; }

    // The worker's step on the main thread: the rows read (a failed read: a closed table).
    void ShowLogRows(quint64 sequence, MemTable rows, ReadFailure failure);

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void startLoad();

    quint64 loadSequence_ = 0;
    bool loading_ = false;
    bool shownOnce_ = false;
};
