#pragma once
// 初始化数据: empties the basic data, the business data or both; after a full success the key
// counters are renewed and the data file compacted.

#include <QDialog>

class QCheckBox;
class QPushButton;

class InitialiseDataDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit InitialiseDataDialog(QWidget *parent = nullptr);

    QCheckBox *basicBox;
    QCheckBox *businessBox;
    QPushButton *initialiseButton;
    QPushButton *exitButton;

    // True while the worker runs; closing waits for it.
    bool working() const { return working_; }

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

  private:
    void startInitialise();
    void showBusy(bool on, const QString &text);
    void finish(const QString &failures);

    bool working_ = false;
};
