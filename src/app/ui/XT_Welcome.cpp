/*
 * Shows a local HTML page in a text browser and turns clicks on its links into main-window
 * commands. The constructor starts a worker thread that counts bills and fetches the version
 * result; both then go to the main thread, where the page is filled, written, loaded and announced
 * with pageBuilt. The link ShowForm_XTTX starts the same round again, and workerRunning_ keeps
 * rounds from overlapping.
 */
#include "app/ui/XT_Welcome.h"

#include "app/VersionInfo.h"
#include "app/ui/Main.h"
#include "common/Closures.h"
#include "common/Globals.h"

#include <QCloseEvent>
#include <QHash>
#include <QProgressBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The page's links and the main-window commands they run.
const QHash<QString, QString> &linkCommands()
{
    static const QHash<QString, QString> links = {
        {"ShowForm_XMML", "B_B_GoodsList"},   {"ShowForm_DRXM", "B_B_Input_Goods"},
        {"ShowForm_PLDRBXD", "B_Y_Input_Bill"}, {"ShowForm_DJCX", "B_Y_BillCx"},
        {"ShowForm_FYBXKD", "B_Y_NewYmx"},   {"ShowForm_HZTJ", "B_Y_BillHzTj"},
        {"ShowForm_MXTJ", "B_Y_BillMxTj"},   {"ShowForm_XTSZ", "B_S_SysSet"},
        {"ShowForm_WDSZ", "B_T_Wdsz"},       {"ShowForm_DYPZ", "B_T_Dypz"},
        {"ShowForm_CheckNewVer", "B_M_Update"},
    };
    return links;
}

} // namespace

TFrm_XT_Welcome::TFrm_XT_Welcome(TFrm_Main *main, QWidget *parent)
    : QWidget(parent), main_(main)
{
    setObjectName(QStringLiteral("Frm_XT_Welcome"));
    setWindowTitle(NavigatorCaption);
    if (MainClientWidth > 0 && MainClientHeight > 0)
        resize(MainClientWidth, MainClientHeight);
    else
        resize(900, 457);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // Without this the browser would open a clicked link itself; anchorClicked is still emitted.
    WebBrowser1->setOpenLinks(false);
    WebBrowser1->setFrameShape(QFrame::NoFrame);
    layout->addWidget(WebBrowser1);
    connect(WebBrowser1, &QTextBrowser::anchorClicked, this, &TFrm_XT_Welcome::linkClicked);

    AID_Tree = new QProgressBar(this);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    // An empty range makes the bar a busy indicator. It is not in the layout, so it floats over
    // the browser at a fixed place.
    AID_Tree->setRange(0, 0);
    AID_Tree->setTextVisible(false);
    AID_Tree->setFixedSize(80, 12);
    AID_Tree->move(6, 6);
    AID_Tree->hide();

    StartPageWorker();
}

void TFrm_XT_Welcome::StartPageWorker()
{
    // A request made during a round is dropped, not queued.
    if (workerRunning_)
        return;
    workerRunning_ = true;
    ShowPageIndicator(true);
    // Becomes null when the window is destroyed. It is tested on the main thread, where widgets
    // live, so the window cannot vanish between test and use.
    QPointer<TFrm_XT_Welcome> self(this);
    StartBackgroundThread([self] {
        NavigatorFigures figures;
        int versionResult = VersionUnknown;
        try {
            figures = CountTodayAndMonthBills();
            versionResult = FetchVersionInfo();
        } catch (...) {
            // A failure of either call marks the figures invalid, even if the counting had
            // succeeded; the round still goes on, so the flag is cleared and the bar hidden.
            figures.valid = false;
        }
        // The closure refers to the worker's local variables, so it relies on RunOnMainThread
        // returning only after it has run.
        RunOnMainThread([&] {
            if (!self)
                return;
            self->workerRunning_ = false;
            self->BuildNavigatorPage(versionResult, figures);
            self->ShowPageIndicator(false);
        });
    });
}

void TFrm_XT_Welcome::BuildNavigatorPage(int versionResult, const NavigatorFigures &figures)
{
    VersionCheckResult = versionResult;
    Figures = figures;
    const QString page = FillNavigatorPage(versionResult, figures);
    WebBrowser1->setSearchPaths({AppPath(QStringLiteral("Navigator"))});
    if (WriteNavigatorPage(page)) {
        WebBrowser1->clear();
        WebBrowser1->setSource(QUrl::fromLocalFile(NavigatorPagePath()));
        // The address is the same in each round, so setSource alone could keep the old content;
        // reload reads the file just written.
        WebBrowser1->reload();
    } else {
        WebBrowser1->setHtml(page); // the folder is not writable: show the text all the same
    }
    emit pageBuilt();
}

void TFrm_XT_Welcome::ShowPageIndicator(bool on)
{
    AID_Tree->setVisible(on);
    if (on)
        AID_Tree->raise();
}

void TFrm_XT_Welcome::linkClicked(const QUrl &url)
{
    // Every navigation of the page stops here: a link only runs its command.
    RunLink(url.fileName());
}

void TFrm_XT_Welcome::RunLink(const QString &linkName)
{
    if (linkName == QLatin1String("ShowForm_XTTX")) {
        StartPageWorker();
        return;
    }
    const QString command = linkCommands().value(linkName);
    if (command.isEmpty() || !main_)
        return;
    // Set before RunCommand, so that the command already finds the mode. For example,
    // ShowForm_CheckNewVer gives B_M_Update and comes through here, while ShowForm_DJCX gives
    // B_Y_BillCx and leaves the mode alone.
    if (command == QLatin1String("B_M_Update"))
        UpdateStartMode = 1;
    main_->RunCommand(command);
}

void TFrm_XT_Welcome::closeEvent(QCloseEvent *event)
{
    // The navigation window stays open for the whole run.
    event->ignore();
}

void TFrm_XT_Welcome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    AID_Tree->move(6, 6);
}
