#pragma once
// The about box "关于我们": the product's notice line, its version and the maker's contacts.

#include <QDialog>

class QLabel;

class TFrm_About : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_About(QWidget *parent = nullptr);

    // The same version text as the login form shows.
    static QString VersionLabelText();

    QLabel *Image1 = nullptr;
    QLabel *LB_CopyRight_L = nullptr;
    QLabel *LB_Ver = nullptr;
    QLabel *LB_Phone = nullptr;
    QLabel *LB_QQ = nullptr;
    QLabel *LB_OfficialURL = nullptr;

    void LB_QQClick();
    void LB_OfficialURLClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
};

// The maker's contacts shown in the box.
extern const char *const MakerPhoneText;
extern const char *const MakerChatNumber;
// The web address that opens a chat with the maker's contact number.
QString MakerChatAddress();
