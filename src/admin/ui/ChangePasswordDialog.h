/*
 * Declares a dialog whose saves run on a worker thread: save or resetToNone leads to startSave,
 * and the worker reports back through showBusy and finally finish.
 */
#pragma once
// 更改登录密码: the logged-in operator changes their login password or resets it to none.

#include <QDialog>

class QLineEdit;
class QPushButton;

class ChangePasswordDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit ChangePasswordDialog(QWidget *parent = nullptr);

    // Created in the constructor as children of the dialog, which deletes them with itself.
    QLineEdit *operatorBox;
    QLineEdit *oldPasswordBox;
    QLineEdit *newPasswordBox;
    QLineEdit *repeatPasswordBox;
    QPushButton *resetButton;
    QPushButton *saveButton;
    QPushButton *exitButton;

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void save();
    void resetToNone();
    void startSave(int mode);
    void showBusy(bool on, const QString &text);
    void finish(const QString &result);
};
