/*
 * Keeps the boxes public and the saving private: save() hands their values to a worker, which
 * comes back through showBusy() and finish().
 */
#pragma once
// 我的设置: the operator's idle-lock minutes and print preferences, and the context-menu entry
// of this PC.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class PreferencesDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit PreferencesDialog(QWidget *parent = nullptr);
    ~PreferencesDialog() override;

    QLineEdit *minutesBox;
    QCheckBox *previewBox;
    QCheckBox *printAfterSaveBox;
    QCheckBox *contextMenuBox;
    QPushButton *saveButton;
    QPushButton *exitButton;

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

  private:
    void correctMinutes();
    void save();
    void showBusy(bool on, const QString &text);
    void finish(const QString &answer);
    void focusMinutes();

    // True from save() until finish(); in between a further save() and reject() do nothing.
    bool saving_ = false;
};
