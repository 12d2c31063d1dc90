#pragma once
// The failure-list dialog of batch operations: "以下为" "失败" "的记录：" above a read-only list
// of the failure lines, and "退出(&C)".

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class FailureListDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit FailureListDialog(QWidget *parent = nullptr);
    // Fills the list from a failure text (FailureLines).
    void setFailureText(const QString &failureText);

    QLabel *Label3 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *closeButton = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
};

// Shows the failure text modally over the window (ExecModal) and frees the dialog afterwards.
// An empty text shows nothing. Main thread only.
void ShowFailureList(QWidget *window, const QString &failureText);
