#pragma once
// The main window: the frame of every other window. A ribbon of commands at the top, the child
// windows as tabs of an MDI area, a status bar of five panels, and the idle-lock timer. The
// commands live in RibbonCommands, the tools in MainTools, the exit in MainExit.

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class InputActivityRecorder;
class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class Ribbon;
class MainWindow;
struct MainCommand;
struct StatusBarTexts;

// Replacements of the main window's collaborators. Each is empty in the program, which then
// uses the start-up's own routines; tests and later areas set them.
struct MainWindowHooks {
    // Shows the login form modally in a mode (2 change of operator, 3 idle lock) and answers
    // whether an operator logged in. Empty: ShowLoginForm, whose 退出 in mode 3 starts the exit.
    std::function<bool(MainWindow &main, int loginMode)> showLogin;
    // Starts a start-up run. Empty: StartMainStartupRun with ReLogin == 0 as the first run,
    // which opens the navigation window, fills the status bar and arms the idle lock.
    std::function<void(MainWindow &main)> startStartupRun;
    // Runs the backup on exit on the exit thread when that backup is set (given the time);
    // answers "" or the failure text the operator is shown before the program ends.
    std::function<QString(const QDateTime &now)> backupOnExit;
    // Ends the event loop; QCoreApplication::exit(0) when empty. Unit tests replace it.
    std::function<void()> terminateApplication;
};
extern MainWindowHooks MainHooks;

class MainWindow : public QMainWindow
{
    Q_OBJECT
  public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // 0 until the first re-login (idle lock, change of operator, saved settings), then 1.
    int ReLogin = 0;
    // The mode the next maintenance run passes to the engine.
    int MaintenanceMode = 0;
    // True when the last run of 费用报销开单 found its window open and only brought it forward.
    bool NewBillWindowWasOpen = false;

    // --- child windows as tabs ---
    // Brings the open child window of a caption forward (a minimised one maximised).
    bool ActivateChildWindow(const QString &caption);
    // Adds a child window as a tab: it frees itself on close and its tab goes with it.
    QMdiSubWindow *AddChildTab(QWidget *child);
    // The child-window pattern: brings the window of the caption forward, or creates it and adds
    // its tab. Answers true when the window was open already.
    bool OpenChildWindow(const QString &caption, const std::function<QWidget *()> &create);
    // The open child windows in the order of their tabs.
    QList<QWidget *> ChildWindows() const;
    QWidget *ActiveChildWindow() const;
    QMdiArea *mdiArea() const { return mdiArea_; }
    // The navigation window, opened maximised in its tab unless it is open (first run only).
    void OpenNavigationWindow();

    // --- window commands ---
    void cascadeWindows();
    void tileWindows();
    void arrangeIcons();
    void closeAllTabs();
    void minimiseAllTabs();

    // --- commands of the ribbon, the application menu and the navigation page ---
    // Runs a command by its button name, as a click on it would: right test and all.
    void RunCommand(const QString &name);
    QAction *CommandAction(const QString &name) const;
    MainCommand *Command(const QString &name);
    // Enables each command whose window exists and whose right test passes.
    void RefreshCommandStates();
    // The bill query's copy: opens or restarts the new-bill window with the copy source.
    void CopyBillIntoNewBill(int billType);
    // The new-bill window's action that starts a copy in it ("复制单据"), kept by the window
    // that creates it; the copy triggers it while the window exists.
    void SetBillCopyAction(QAction *action);
    Ribbon *ribbon() const { return ribbon_; }

    // --- status bar ---
    // The caption and panels 1 to 4 of a start-up run.
    void ShowStatusBarTexts(const StatusBarTexts &texts);
    void SetStatusPanelText(int index, const QString &text);
    QString StatusPanelText(int index) const;
    QLabel *StatusPanel(int index) const;

    // --- idle lock, change of operator, start-up runs ---
    void SetIdleLockEnabled(bool enabled);
    bool IdleLockEnabled() const;
    QTimer *idleLockTimer() const { return lockTimer_; }
    InputActivityRecorder *InputRecorder() const { return inputRecorder_; }
    void idleLockTick();
    void lockScreen();
    void changeOperator();
    // Starts a start-up run (the start-up's hook, or the plain run).
    void StartStartupRun();
    // After a login in the lock or a change of operator, or saved company information or
    // system settings: ReLogin 1, the commands under the operator's rights, a start-up run.
    void StartReloginRun();

    // --- busy state over the window while a tool or the exit works ---
    void ShowBusy(bool on, const QString &text);
    bool IsBusy() const { return busy_; }

    // --- exit ---
    void StartExitWorker();
    bool ExitStarted() const { return exitStarted_; }
    void MarkExitStarted() { exitStarted_ = true; }

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void buildCommands();
    void buildStatusBar();
    void lockWorkstation();
    bool showLogin(int loginMode);
    QMdiSubWindow *subWindowOf(const QString &caption) const;

    Ribbon *ribbon_ = nullptr;
    QMdiArea *mdiArea_ = nullptr;
    QTimer *lockTimer_ = nullptr;
    InputActivityRecorder *inputRecorder_ = nullptr;
    QList<QLabel *> panels_;
    QHash<QString, QAction *> actions_;
    std::unique_ptr<QList<MainCommand>> commands_;
    QPointer<QAction> billCopyAction_;
    bool firstShowDone_ = false;
    bool busy_ = false;
    bool exitStarted_ = false;
};

// The main window of the process; set while it exists.
extern MainWindow *TheMainWindow;

// The caption of the navigation window, which is never closed from the tab strip.
inline const QString NavigatorCaption = QStringLiteral("导航窗口");
