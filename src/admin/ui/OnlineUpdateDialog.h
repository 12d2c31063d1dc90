#pragma once
// 在线升级: checks the published version, shows what it changes, downloads the signed updater
// and hands over to it through the main window's exit.

#include <QDialog>
#include <QElapsedTimer>

#include "admin/OnlineUpdate.h"
#include "common/Globals.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;

class OnlineUpdateDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit OnlineUpdateDialog(QWidget *parent = nullptr);

    QLabel *messageLabel;
    QLabel *currentVersionLabel;
    QLabel *latestVersionLabel;
    QLabel *titleLabel;
    QTextBrowser *contentBox;
    QProgressBar *progressBar;
    QLabel *progressLabel;
    QPushButton *mainButton;
    QPushButton *exitButton;
    QLabel *copyrightLabel;
    QLabel *siteLabel;

    int versionCheckState() const { return state_; }
    // True once the updater has been received and the hand-over started.
    bool handedOver() const { return handedOver_; }

  protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void startCheck();
    void showBusy(bool on, const QString &text);
    void showCheckResult(const PublishedVersion &published);
    void setContentText(const QString &text);
    void emphasise();
    void markLinks();
    void startDownload();
    void showDownloadStage(int stage);
    void showDownloadProgress(qint64 announced, qint64 received);
    void showFailure(const QString &text);
    void startUpdater();
    void exitWindow();
    bool downloadStarted() const { return !ExitConfirmRequired; }

    int state_ = 0;
    bool checkStarted_ = false;
    bool handedOver_ = false;
    QElapsedTimer downloadClock_;
};
