#include "app/ui/NavigatorView.h"

#include "app/VersionInfo.h"
#include "app/ui/MainWindow.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/RegularFile.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProgressBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

// The navigation window is never smaller than this, whatever arranges it.
constexpr QSize NavigatorMinimumSize(835, 500);

// The page's links and the main-window commands they run.
const QHash<QString, QString> &linkCommands()
{
    static const QHash<QString, QString> links = {
        {"ShowForm_XMML", "itemList"},
        {"ShowForm_DRXM", "importItems"},
        {"ShowForm_PLDRBXD", "importClaims"},
        {"ShowForm_DJCX", "billQuery"},
        {"ShowForm_FYBXKD", "newClaim"},
        {"ShowForm_HZTJ", "summaryStatistics"},
        {"ShowForm_MXTJ", "detailStatistics"},
        {"ShowForm_XTSZ", "systemSettings"},
        {"ShowForm_WDSZ", "preferences"},
        {"ShowForm_DYPZ", "printStyles"},
        {"ShowForm_CheckNewVer", "onlineUpdate"},
    };
    return links;
}

// The page, its style sheet and its pictures are files of the program folder, read only when
// they are regular files: a pipe of one of their names would hold the window for ever.
class PageBrowser : public QTextBrowser
{
  public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl &name) override
    {
        QString path;
        if (!localFile(name, path))
            return QTextBrowser::loadResource(type, name);
        QFile file(path);
        // Empty rather than null: the document would read a null answer's file itself.
        if (OpenRegularFile(file) != FileOpening::Opened)
            return QByteArray("");
        return file.readAll();
    }

  private:
    // The file a name of the page stands for, found where QTextBrowser looks: beside the page,
    // else in the search paths. False for names of no file (resources, other schemes).
    bool localFile(const QUrl &name, QString &path) const
    {
        const QUrl url = name.isRelative() && source().isValid() ? source().resolved(name) : name;
        if (!url.isLocalFile() && !url.scheme().isEmpty())
            return false;
        path = url.isLocalFile() ? url.toLocalFile() : url.path();
        if (path.isEmpty() || QFileInfo(path).isAbsolute())
            return true;
        for (const QString &folder : searchPaths()) {
            const QString candidate = QDir(folder).filePath(path);
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        return true;
    }
};

} // namespace

NavigatorView::NavigatorView(MainWindow *main, QWidget *parent) : QWidget(parent), main_(main)
{
    setObjectName(QStringLiteral("NavigatorView"));
    setWindowTitle(NavigatorCaption);
    setMinimumSize(NavigatorMinimumSize);
    if (MainClientWidth > 0 && MainClientHeight > 0)
        resize(MainClientWidth, MainClientHeight);
    else
        resize(900, 457);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pageBrowser = new PageBrowser(this);
    pageBrowser->setObjectName(QStringLiteral("pageBrowser"));
    pageBrowser->setOpenLinks(false);
    pageBrowser->setFrameShape(QFrame::NoFrame);
    layout->addWidget(pageBrowser);
    connect(pageBrowser, &QTextBrowser::anchorClicked, this, &NavigatorView::linkClicked);

    pageIndicator = new QProgressBar(this);
    pageIndicator->setObjectName(QStringLiteral("pageIndicator"));
    pageIndicator->setRange(0, 0);
    pageIndicator->setTextVisible(false);
    pageIndicator->setFixedSize(80, 12);
    pageIndicator->move(6, 6);
    pageIndicator->hide();

    StartPageWorker();
}

void NavigatorView::StartPageWorker()
{
    if (workerRunning_)
        return;
    workerRunning_ = true;
    ShowPageIndicator(true);
    QPointer<NavigatorView> self(this);
    StartBackgroundThread([self] {
        NavigatorFigures figures;
        int versionResult = VersionUnknown;
        try {
            figures = CountTodayAndMonthBills();
            versionResult = FetchVersionInfo();
        } catch (...) {
            figures.valid = false;
        }
        RunOnMainThread([&] {
            if (!self)
                return;
            self->workerRunning_ = false;
            self->BuildNavigatorPage(versionResult, figures);
            self->ShowPageIndicator(false);
        });
    });
}

void NavigatorView::BuildNavigatorPage(int versionResult, const NavigatorFigures &figures)
{
    VersionCheckResult = versionResult;
    Figures = figures;
    const QString page = FillNavigatorPage(versionResult, figures);
    pageBrowser->setSearchPaths({AppPath(QStringLiteral("Navigator"))});
    if (WriteNavigatorPage(page)) {
        pageBrowser->clear();
        pageBrowser->setSource(QUrl::fromLocalFile(NavigatorPagePath()));
        pageBrowser->reload();
    } else {
        pageBrowser->setHtml(page); // the folder is not writable: show the text all the same
    }
    emit pageBuilt();
}

void NavigatorView::ShowPageIndicator(bool on)
{
    pageIndicator->setVisible(on);
    if (on)
        pageIndicator->raise();
}

void NavigatorView::linkClicked(const QUrl &url)
{
    // Every navigation of the page stops here: a link only runs its command.
    RunLink(url.fileName());
}

void NavigatorView::RunLink(const QString &linkName)
{
    if (linkName == QLatin1String("ShowForm_XTTX")) {
        StartPageWorker();
        return;
    }
    const QString command = linkCommands().value(linkName);
    if (command.isEmpty() || !main_)
        return;
    if (command == QLatin1String("onlineUpdate"))
        UpdateStartMode = 1;
    main_->RunCommand(command);
}

void NavigatorView::closeEvent(QCloseEvent *event)
{
    // The navigation window stays open for the whole run.
    event->ignore();
}

void NavigatorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    pageIndicator->move(6, 6);
}
