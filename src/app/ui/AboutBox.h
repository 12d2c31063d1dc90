#pragma once
// The about box "关于我们": the product's notice line, its version and the maker's contacts.

#include <QDialog>

class QLabel;

class AboutBox : public QDialog
{
    Q_OBJECT
  public:
    explicit AboutBox(QWidget *parent = nullptr);

    // The same version text as the login form shows.
    static QString VersionLabelText();

    QLabel *Image1 = nullptr;
    QLabel *copyrightLongLabel = nullptr;
    QLabel *versionLabel = nullptr;
    QLabel *phoneLabel = nullptr;
    QLabel *chatLabel = nullptr;
    QLabel *websiteLabel = nullptr;

    void chatLabelClicked();
    void websiteLabelClicked();

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void prepareOnShow();
};

// The maker's contacts shown in the box.
extern const char *const MakerPhoneText;
extern const char *const MakerChatNumber;
// The web address that opens a chat with the maker's contact number.
QString MakerChatAddress();
