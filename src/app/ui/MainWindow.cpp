/*
 * Builds the program's frame and routes what the operator does in it. The constructor installs the
 * hooks, then creates the MDI area, the lock timer, the command actions and the status panels; the
 * first show queues the start-up run, whose steps open the navigation window, fill the panels and
 * arm the idle lock. Menu clicks and shortcuts reach RunCommand as command names, and child
 * windows are found again by their captions. A login after a lock or a change of operator leads
 * through StartReloginRun into another start-up run. Closing the window is refused and passed on
 * as an exit request.
 */
#include "app/ui/MainWindow.h"

#include "app/IdleLock.h"
#include "app/ui/AdminCommands.h"
#include "app/ui/ClaimEntryHooks.h"
#include "app/ui/MainExit.h"
#include "app/ui/MainStartupRun.h"
#include "app/ui/MasterDataHooks.h"
#include "app/ui/NavigatorView.h"
#include "app/ui/Ribbon.h"
#include "app/ui/RibbonCommands.h"
#include "bills/BillOperations.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataModule.h"
#include "printing/BillPrintFields.h"

#include "masterdata/ui/StaffPickerHooks.h"
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>

MainWindowHooks MainHooks;
MainWindow *TheMainWindow = nullptr;

namespace
{

// The idle time is checked at this interval, so the lock can come up to ten seconds after it is
// due.
constexpr int LockIntervalMs = 10000;
constexpr int PanelCount = 5;
// The shares add up to 1. Times 10 they are the stretch factors 1, 2, 3, 2, 2; times the window
// width they are the panels' maximum widths, so a width of 1000 gives 100, 200, 300, 200 and 200.
constexpr double PanelShares[PanelCount] = {0.1, 0.2, 0.3, 0.2, 0.2};
const char *const PanelIndexProperty = "statusPanelIndex";

QString childCaption(const QMdiSubWindow *sub)
{
    // A sub-window has no widget between its child's destruction and its own queued close (see
    // AddChildTab); its own title serves then.
    return sub->widget() ? sub->widget()->windowTitle() : sub->windowTitle();
}

// Opens panels 1 and 4 on a click.
class PanelClickFilter : public QObject
{
  public:
    explicit PanelClickFilter(MainWindow *main) : QObject(main), main_(main) {}

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // One filter serves all panels, so the index comes from the property that
            // buildStatusBar sets. The event is passed on afterwards, not consumed.
            const int index = watched->property(PanelIndexProperty).toInt();
            if (index == 1)
                openCalendarPanel(*main_);
            else if (index == 4)
                openWebsitePanel(*main_);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    MainWindow *main_;
};

// A status-bar panel. Panels keep their whole text; only the program folder, which can be any
// length, gives way: cut in the middle, with the whole path as its tooltip.
class StatusPanelLabel : public QLabel
{
  public:
    StatusPanelLabel(bool elides, QWidget *parent) : QLabel(parent), elides_(elides) {}

    void setPanelText(const QString &text)
    {
        fullText_ = text;
        setToolTip(elides_ ? text : QString());
        // A panel that shows its whole text may not shrink below it: 100 pixels of text with no
        // margin give a minimum of 104. The eliding panel gets no such minimum, or it could not
        // give way.
        if (!elides_)
            setMinimumWidth(fontMetrics().horizontalAdvance(text) + 2 * margin() + 4);
        refresh();
    }
    QString panelText() const { return fullText_; }

  protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        refresh();
    }

  private:
    void refresh()
    {
        // The cut depends on the current width, so it is made again from fullText_ on every
        // resize; starting from the shown text would lose characters for good.
        setText(elides_
                    ? fontMetrics().elidedText(fullText_, Qt::ElideMiddle, contentsRect().width())
                    : fullText_);
    }

    bool elides_;
    QString fullText_;
};

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    TheMainWindow = this;
    setObjectName(QStringLiteral("TheMainWindow"));
    setWindowTitle(AppName + VersionText());
    setMinimumSize(835, 500);
    resize(1025, 640);
    // Shown maximised; the size above is the one it takes when the operator restores it.
    setWindowState(Qt::WindowMaximized);
    BuildBillPrintFields();
    InstallMasterDataPickerHooks();
    InstallAdminHooks();
    InstallClaimEntryHooks();

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setViewMode(QMdiArea::TabbedView);
    mdiArea_->setTabPosition(QTabWidget::South);
    mdiArea_->setTabsClosable(true);
    mdiArea_->setDocumentMode(true);
    // A child window keeps its smallest size; in a smaller area it scrolls rather than clips.
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);
    SetMainTabHost(mdiArea_);

    lockTimer_ = new QTimer(this);
    lockTimer_->setInterval(LockIntervalMs);
    // The timer is connected but not started here; the armIdleLock step of the start-up run starts
    // it, so no lock can come up before then.
    connect(lockTimer_, &QTimer::timeout, this, &MainWindow::idleLockTick);
    inputRecorder_ = new InputActivityRecorder(this);

    InstallStaffPickerHooks();
    buildCommands();
    // resizeEvent indexes all five panels, so they must exist before the window is first shown,
    // which is when Qt delivers the resize held back while it was hidden.
    buildStatusBar();
    // Needs the actions and the command list that buildCommands has filled.
    RefreshCommandStates();
}

MainWindow::~MainWindow()
{
    // The children go first, while the window is still a main window for them.
    const QList<QMdiSubWindow *> subs = mdiArea_->subWindowList();
    // Deleting sends no close event, so a child that ignores its close, as the navigation window
    // does, cannot stay behind. The loop runs over a copy of the list, which the deletions do not
    // disturb.
    for (QMdiSubWindow *sub : subs)
        delete sub;
    if (exitStarted_ && TheDataModule)
        TheDataModule->CloseConnectionPool();
    if (TheMainWindow == this)
        TheMainWindow = nullptr;
}

void MainWindow::buildCommands()
{
    // Command() hands out pointers into this list, so adding or removing entries after this point
    // could leave them dangling.
    commands_ = std::make_unique<QList<MainCommand>>(MainCommandTable());
    for (const MainCommand &c : *commands_) {
        auto *action = new QAction(CommandIcon(c.name), c.caption, this);
        action->setObjectName(c.name);
        if (!c.shortcut.isEmpty())
            action->setShortcut(QKeySequence(c.shortcut));
        // The connection keeps a copy of the name and looks the command up at each trigger, so it
        // holds no reference into the list.
        const QString name = c.name;
        connect(action, &QAction::triggered, this, [this, name] { RunCommand(name); });
        addAction(action); // shortcuts work while the menus are closed
        actions_.insert(c.name, action);
    }
    ribbon_ = new Ribbon(this);
    auto *applicationMenu = new QMenu(this);
    // The ribbon asks for its actions by name, so actions_ must be full by now; an unknown name
    // yields a null action.
    BuildMainRibbon(*ribbon_, *applicationMenu,
                    [this](const QString &name) { return actions_.value(name); });
    setMenuWidget(ribbon_);
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->setCursor(Qt::PointingHandCursor);
    auto *clicks = new PanelClickFilter(this);
    for (int i = 0; i < PanelCount; ++i) {
        // Panel 1 is the one that elides, because ShowStatusBarTexts puts the program folder
        // there.
        auto *panel = new StatusPanelLabel(i == 1, bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setProperty(PanelIndexProperty, i);
        panel->setMinimumWidth(0);
        panel->installEventFilter(clicks);
        bar->addWidget(panel, int(PanelShares[i] * 10));
        panels_ << panel;
    }
    QFont webFont(QStringLiteral("Tahoma"));
    webFont.setUnderline(true);
    // Set before panel 4 gets its text, since setPanelText measures the minimum width with the
    // font of that moment.
    panels_[4]->setFont(webFont);
    SetStatusPanelText(0, QStringLiteral("就绪"));
}

// --- child windows ---

QMdiSubWindow *MainWindow::subWindowOf(const QString &caption) const
{
    // The window title is the key: of two children with the same title the older one is found, and
    // a child that changes its title is no longer found under the old one.
    for (QMdiSubWindow *sub : mdiArea_->subWindowList(QMdiArea::CreationOrder))
        if (childCaption(sub) == caption)
            return sub;
    return nullptr;
}

bool MainWindow::ActivateChildWindow(const QString &caption)
{
    QMdiSubWindow *sub = subWindowOf(caption);
    if (!sub)
        return false;
    if (sub->isMinimized())
        sub->showMaximized();
    else
        sub->show();
    mdiArea_->setActiveSubWindow(sub);
    return true;
}

QMdiSubWindow *MainWindow::AddChildTab(QWidget *child)
{
    child->setAttribute(Qt::WA_DeleteOnClose);
    // These sizes are 0 until the first resizeEvent has stored the area's size; the child then
    // keeps its own size.
    if (MainClientWidth > 0 && MainClientHeight > 0)
        child->resize(MainClientWidth, MainClientHeight);
    QMdiSubWindow *sub = mdiArea_->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A child with a smallest size of its own keeps it through cascade and tile too.
    if (!child->minimumSize().isNull())
        sub->setMinimumSize(sub->minimumSizeHint().expandedTo(child->minimumSize()));
    // A child that closes itself (its 退出, Esc) takes its sub-window, and so its tab, with it.
    // The sub-window is closed, not deleted: only a close lets the area hand the maximised state
    // on to the window that comes forward, as the tab's close button does. The child is still
    // being destroyed here, so the sub-window closes once the event loop gets back.
    connect(child, &QObject::destroyed, sub, [sub] {
        QMetaObject::invokeMethod(
            sub, [sub] { sub->close(); }, Qt::QueuedConnection);
    });
    sub->showMaximized();
    mdiArea_->setActiveSubWindow(sub);
    return sub;
}

// False covers two cases, a tab just added and a create() that returned null, so it does not prove
// that a new window exists.
bool MainWindow::OpenChildWindow(const QString &caption, const std::function<QWidget *()> &create)
{
    if (ActivateChildWindow(caption))
        return true;
    QWidget *child = create();
    if (!child)
        return false;
    // An untitled child takes the caption, without which the next call could not find it and would
    // create a second one.
    if (child->windowTitle().isEmpty())
        child->setWindowTitle(caption);
    AddChildTab(child);
    return false;
}

QList<QWidget *> MainWindow::ChildWindows() const
{
    QList<QWidget *> children;
    for (QMdiSubWindow *sub : mdiArea_->subWindowList(QMdiArea::CreationOrder))
        if (sub->widget())
            children << sub->widget();
    return children;
}

QWidget *MainWindow::ActiveChildWindow() const
{
    // currentSubWindow still answers while another application has the focus, when activeSubWindow
    // would be null.
    QMdiSubWindow *sub = mdiArea_->currentSubWindow();
    return sub ? sub->widget() : nullptr;
}

void MainWindow::OpenNavigationWindow()
{
    if (ActivateChildWindow(NavigatorCaption))
        return;
    AddChildTab(new NavigatorView(this));
}

// --- window commands ---

void MainWindow::cascadeWindows()
{
    mdiArea_->cascadeSubWindows();
}

void MainWindow::tileWindows()
{
    mdiArea_->tileSubWindows();
}

// Lines the minimised child windows up along the bottom of the area, left to right.
void MainWindow::arrangeIcons()
{
    int x = 0;
    const int bottom = mdiArea_->viewport()->height();
    for (QMdiSubWindow *sub : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized())
            continue;
        // In an area 600 high, icons of 160 by 30 land at y 570 and x 0, 160, 320; there is no
        // second row.
        sub->move(x, bottom - sub->height());
        x += sub->width();
    }
}

void MainWindow::closeAllTabs()
{
    if (!AskQuestion(this, QStringLiteral("是否确定全部关闭当前子窗口？")))
        return;
    // A copy of the list, as closing changes the area's own. It is walked from the newest window
    // to the oldest, and a child may still refuse its close.
    const QList<QMdiSubWindow *> subs = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.crbegin(); it != subs.crend(); ++it)
        if (childCaption(*it) != NavigatorCaption)
            (*it)->close();
}

void MainWindow::minimiseAllTabs()
{
    const QList<QMdiSubWindow *> subs = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.crbegin(); it != subs.crend(); ++it)
        if (!(*it)->isMinimized() && childCaption(*it) != NavigatorCaption)
            (*it)->showMinimized();
    // Comes last so that the navigation window ends up in front, whichever window was activated
    // while the others were minimised.
    if (QMdiSubWindow *navigator = subWindowOf(NavigatorCaption)) {
        navigator->showMaximized();
        mdiArea_->setActiveSubWindow(navigator);
    }
}

// --- commands ---

MainCommand *MainWindow::Command(const QString &name)
{
    for (MainCommand &c : *commands_)
        if (c.name == name)
            return &c;
    return nullptr;
}

void MainWindow::RunCommand(const QString &name)
{
    if (const MainCommand *c = Command(name))
        ExecuteCommand(*this, *c);
}

QAction *MainWindow::CommandAction(const QString &name) const
{
    return actions_.value(name);
}

void MainWindow::RefreshCommandStates()
{
    // A command the operator may not run stays clickable: the click shows its refusal.
    for (const MainCommand &c : *commands_) {
        QAction *action = actions_.value(c.name);
        const bool available = CommandAvailable(c);
        action->setEnabled(available);
        action->setToolTip(!available             ? NotAvailableText()
                           : !CommandPermitted(c) ? c.refusal
                                                  : c.caption);
    }
}

void MainWindow::CopyBillIntoNewBill(int billType)
{
    // Cleared first, so that a true value after the run below can only come from that run.
    NewBillWindowWasOpen = false;
    const MainCommand *command = Command(QStringLiteral("newClaim"));
    if (billType != 0 || !command || !CommandPermitted(*command)) {
        ClearBillCopySource(); // a refused copy leaves nothing for the next new bill
        if (billType == 0 && command)
            ExecuteCommand(*this, *command); // shows the refusal
        return;
    }
    RunCommand(QStringLiteral("newClaim"));
    // Only a window that was already open needs the copy action triggered; after creating one,
    // nothing more is done here.
    if (!NewBillWindowWasOpen)
        return;
    // billCopyAction_ is a QPointer and turns null when the action is destroyed with its window.
    if (billCopyAction_)
        billCopyAction_->trigger();
}

void MainWindow::SetBillCopyAction(QAction *action)
{
    billCopyAction_ = action;
}

// --- status bar ---

void MainWindow::SetStatusPanelText(int index, const QString &text)
{
    // An index outside the panels is ignored. The cast holds because buildStatusBar fills panels_
    // with StatusPanelLabel objects alone.
    if (index >= 0 && index < panels_.size())
        static_cast<StatusPanelLabel *>(panels_[index])->setPanelText(text);
}

QString MainWindow::StatusPanelText(int index) const
{
    return index >= 0 && index < panels_.size()
               ? static_cast<StatusPanelLabel *>(panels_[index])->panelText()
               : QString();
}

QLabel *MainWindow::StatusPanel(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index] : nullptr;
}

// --- idle lock, change of operator, start-up runs ---

void MainWindow::SetIdleLockEnabled(bool enabled)
{
    if (enabled)
        lockTimer_->start();
    else
        lockTimer_->stop();
}

bool MainWindow::IdleLockEnabled() const
{
    return lockTimer_->isActive();
}

void MainWindow::idleLockTick()
{
    if (IdleLockDue(OperatorIdleMinutes, inputRecorder_->lastInput(), Now()))
        lockWorkstation();
}

void MainWindow::lockScreen()
{
    lockWorkstation();
}

// The lock is left by the locked operator's password or not at all: however else its form
// ends (退出 or otherwise), the program ends, so the window never serves anyone unchecked.
void MainWindow::lockWorkstation()
{
    // The login form is modal and runs its own event loop, in which a running timer could tick and
    // open a second lock.
    SetIdleLockEnabled(false);
    const bool loggedIn = showLogin(3);
    // Counts as input, so the time spent at the login form is not taken for idleness once the
    // timer runs again.
    inputRecorder_->touch();
    if (loggedIn)
        StartReloginRun();
    else
        StartExitWorker(); // nothing more when the form's 退出 started it already
}

void MainWindow::changeOperator()
{
    // Only the count is tested: the navigation window alone gives 1 and passes, one more child
    // gives 2 and is refused.
    if (mdiArea_->subWindowList().size() >= 2) {
        ShowHint(this, QStringLiteral("请先关闭除【导航窗口】外的所有子窗口！"));
        return;
    }
    SetIdleLockEnabled(false);
    const bool loggedIn = showLogin(2);
    inputRecorder_->touch();
    if (loggedIn)
        StartReloginRun();
    else if (!exitStarted_)
        SetIdleLockEnabled(true); // the previous operator goes on, under the idle lock
}

void MainWindow::StartReloginRun()
{
    // Must come before the run, which passes ReLogin == 0 on as the mark of the first run. The
    // command states are refreshed in between for the operator now logged in.
    ReLogin = 1;
    RefreshCommandStates();
    StartStartupRun();
}

bool MainWindow::showLogin(int loginMode)
{
    if (MainHooks.showLogin)
        return MainHooks.showLogin(*this, loginMode);
    QPointer<MainWindow> self(this);
    return ShowLoginForm(this, loginMode, [self] {
        if (self)
            self->StartExitWorker();
    });
}

void MainWindow::StartStartupRun()
{
    if (MainHooks.startStartupRun) {
        MainHooks.startStartupRun(*this);
        return;
    }
    // The steps hold a guarded pointer, so one that is called after the window is gone does
    // nothing.
    QPointer<MainWindow> self(this);
    MainStartupRunSteps steps;
    steps.openNavigationWindow = [self] {
        if (self)
            self->OpenNavigationWindow();
    };
    steps.showStatusBar = [self](const StatusBarTexts &texts) {
        if (self)
            self->ShowStatusBarTexts(texts);
    };
    steps.armIdleLock = [self] {
        if (self)
            self->SetIdleLockEnabled(true);
    };
    StartMainStartupRun(this, ReLogin == 0, std::move(steps));
}

void MainWindow::ShowStatusBarTexts(const StatusBarTexts &texts)
{
    setWindowTitle(texts.caption);
    // Panel 0 is left alone and keeps the text from buildStatusBar.
    SetStatusPanelText(1, texts.folder);
    SetStatusPanelText(2, texts.today);
    SetStatusPanelText(3, texts.operatorText);
    SetStatusPanelText(4, texts.website);
}

// --- busy state ---

void MainWindow::ShowBusy(bool on, const QString &text)
{
    busy_ = on;
    ShowBusyState(this, on, text);
}

// --- exit ---

void MainWindow::StartExitWorker()
{
    ::StartExitWorker(*this);
}

// --- events ---

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (firstShowDone_)
        return;
    firstShowDone_ = true;
    // The zero timer lets the show finish before the run starts, and it is dropped if the window
    // is destroyed first. firstShowDone_ keeps later shows from starting another run.
    QTimer::singleShot(0, this, [this] { StartStartupRun(); });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window does not close by this event, whatever requestExit decides; the program ends by
    // way of the exit worker.
    event->ignore();
    requestExit(*this);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    const int w = width();
    for (int i = 0; i < PanelCount; ++i)
        panels_[i]->setMaximumWidth(int(PanelShares[i] * w));
    // Kept in globals because AddChildTab and NavigatorView size new children by them.
    MainClientWidth = mdiArea_->width();
    MainClientHeight = mdiArea_->height();
}
