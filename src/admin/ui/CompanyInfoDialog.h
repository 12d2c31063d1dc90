#pragma once
// 公司信息: the company's name, contact, telephone, fax, postcode, address and profile. Also
// shown at the first administrator login while the name still holds the shipped brand word.

#include <QDialog>

#include <functional>

#include "admin/CompanyInfo.h"

class QLineEdit;
class QPushButton;
class QTextEdit;

class CompanyInfoDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit CompanyInfoDialog(QWidget *parent = nullptr);

    // The start-up's form: its own caption, "下次再说(&C)", and no close box.
    void usePromptForm();

    QLineEdit *nameBox;
    QLineEdit *contactBox;
    QLineEdit *phoneBox;
    QLineEdit *faxBox;
    QLineEdit *zipBox;
    QLineEdit *addressBox;
    QTextEdit *profileBox;
    QPushButton *saveButton;
    QPushButton *exitButton;

    // Set by the opener: 1 confirms a successful save with "保存成功！".
    int ShowSavedMessage = 0;
    // 1 after a successful save.
    int SavedFlag = 0;

    // Seam of the load, called on the worker: LoadCompanyInfo unless a test holds it.
    static std::function<CompanyInfo()> LoadInfo;

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

  private:
    void check();
    void showBusy(bool on, const QString &text, int focus);
    void showRow(const CompanyInfo &info);
    void saved(const QString &answer);
    void workerEnded();

    int loadedId_ = 0;
    bool loaded_ = false;
    int workers_ = 0;
    bool closeWhenIdle_ = false; // 退出 (下次再说) was pressed while a worker ran
};
