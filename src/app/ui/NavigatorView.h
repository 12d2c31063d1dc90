#pragma once
// The navigation window: the first child window of the main window. It shows the navigation
// page (icon links to the main commands, the version notice, today's and this month's claim
// figures), rebuilt by a worker when the window opens and when "系统提醒" is clicked.

#include "app/NavigatorPage.h"

#include <QPointer>
#include <QWidget>

class QProgressBar;
class QTextBrowser;
class QUrl;
class MainWindow;

class NavigatorView : public QWidget
{
    Q_OBJECT
  public:
    explicit NavigatorView(MainWindow *main, QWidget *parent = nullptr);

    // Starts the page worker (figures, version check, page) unless one is running.
    void StartPageWorker();
    bool PageWorkerRunning() const { return workerRunning_; }
    // Main thread: fills the page, writes Navigator/index.html and shows it.
    void BuildNavigatorPage(int versionResult, const NavigatorFigures &figures);
    void ShowPageIndicator(bool on);
    // Runs the link of a name as a click on it does.
    void RunLink(const QString &linkName);

    QTextBrowser *pageBrowser = nullptr;
    QProgressBar *pageIndicator = nullptr;

    // The results of the last page built.
    int VersionCheckResult = 0;
    NavigatorFigures Figures;

  signals:
    void pageBuilt();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void linkClicked(const QUrl &url);

    QPointer<MainWindow> main_;
    bool workerRunning_ = false;
};
