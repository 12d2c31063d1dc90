#pragma once
// The login form: the start-up login (mode 1, with the database upgrade, the remembered login
// and the desktop shortcut), the change of operator (mode 2, with the remembered login) and the
// idle lock (mode 3: the logged-in operator only; 退出 ends the program).
//
// Opening: create, set LoginMode, ExecModal, delete, read LoginSucceeded. In mode 3 connect
// exitProgramRequested to the main window's exit.

#include "app/OperatorSession.h"
#include "app/RememberedLogin.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QWidget;

class LoginForm : public QDialog
{
    Q_OBJECT
  public:
    explicit LoginForm(QWidget *parent = nullptr);
    ~LoginForm() override;

    int LoginMode = 0; // 1 start-up, 2 change of operator, 3 idle lock

    QLabel *versionLabel = nullptr;
    QLabel *titleLabel = nullptr;      // "系统登录", in the lock "离开锁定"
    QLabel *lockNoticeLabel = nullptr; // the lock only: who locked the screen
    QComboBox *operatorBox = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QPushButton *loginButton = nullptr; // 登录(&O)
    QPushButton *exitButton = nullptr;  // 退出(&C)
    QCheckBox *rememberBox = nullptr;   // 记住密码
    QLabel *websiteLabel = nullptr;
    QLabel *copyrightLabel = nullptr;
    QLabel *manualLabel = nullptr;
    QLabel *shortcutLabel = nullptr;

    // True while the start worker or a login worker runs.
    bool isBusy() const { return busy_ || startRunning_ || loginRunning_; }
    // The version label's text: "V16.1(Build2026103001)[A4-S1]" and the platform.
    static QString VersionLabelText();
    // Selects the operator with this staff id in the operator box; false when not listed.
    bool selectOperator(int staffId);

  signals:
    // Mode 3: 退出 was confirmed; the main window runs its exit.
    void exitProgramRequested();

  public slots:
    void loginClicked();
    void exitClicked();

  protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  public:
    void done(int result) override;

  private:
    struct StartResult {
        LoginOperatorList operators;
        RememberedLoginT remembered;
    };

    QWidget *buildPicturePanel();
    QWidget *buildLoginPanel();
    void prepareOnShow();
    void LoginStartWorker();
    void applyStartResult(const StartResult &result);
    void ApplyRememberedLogin(const RememberedLoginT &remembered);
    void fillOperators(const QVector<LoginOperator> &operators);
    void applyLoginResult(const LoginCheckResult &result);
    void ShowLoginBusyState(bool show, const QString &text, int focusRequest);
    void versionLabelClicked();
    void manualLabelClicked();
    void copyrightLabelClicked();
    void shortcutLabelClicked();
    void websiteLabelClicked();
    void endStartWorker();

    QWidget *contentPanel = nullptr;
    QStandardItemModel *operatorModel_ = nullptr;
    QString RememberedName;
    QString RememberedPassword;
    bool shown_ = false;
    bool busy_ = false;
    bool startRunning_ = false;
    QString operatorsFailure_; // why the operators could not be read, told once the wait is over
    bool loginRunning_ = false;
};
