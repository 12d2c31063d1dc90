/*
 * Runs the online upgrade from version check to hand-over. The first show starts a check on a
 * worker thread, whose result fills the labels and the change text and decides what the main
 * button does next. The download also runs on a worker, which reports each piece to the window and
 * ends either in a failure hint or in startUpdater(). The global ExitConfirmRequired doubles as
 * the download flag: it is lowered when a download starts and raised by the exit button, and both
 * the worker and the closing handlers read it. Workers hold the window through a QPointer, because
 * it may be destroyed while they run.
 */
#include "admin/ui/OnlineUpdateDialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"

namespace
{

// The short form stands in the window; a click on it shows the full one as a hint.
const QString ShortCopyright = QStringLiteral("版权所有 © Quorvane");
const QString FullCopyright = QStringLiteral("Copyright © 2026 Quorvane. 保留所有权利。");

// An empty colour sets no style sheet, so the label keeps the inherited text colour. The parent
// owns the label.
QLabel *boldLabel(const QString &text, QWidget *parent, const QString &colour = QString())
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    if (!colour.isEmpty())
        label->setStyleSheet(QStringLiteral("color: ") + colour);
    return label;
}

// Puts the build behind the program's own version text: with a version text of 1.2 and build 345
// the line reads V1.2(Build345). The same version text is used for the current and the latest
// line, so only the build tells them apart.
QString versionLine(const QString &build)
{
    return QStringLiteral("V") + VersionText() + QStringLiteral("(Build") + build +
           QLatin1Char(')');
}

} // namespace

OnlineUpdateDialog::OnlineUpdateDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("在线升级"));
    setFixedSize(394, 481);
    // Raised here so that a new window counts as not downloading, whatever an earlier one left in
    // the global; downloadStarted() is just its negation.
    ExitConfirmRequired = true;
    messageLabel = boldLabel(QStringLiteral("    发现新版本，请您及时升级......"), this);
    messageLabel->setWordWrap(true);
    messageLabel->setMinimumHeight(80);
    currentVersionLabel = boldLabel(QStringLiteral("当前版本："), this);
    latestVersionLabel = boldLabel(QStringLiteral("最新版本："), this, QStringLiteral("red"));
    titleLabel = boldLabel(QStringLiteral("升级内容："), this, QStringLiteral("red"));
    for (QLabel *l : {currentVersionLabel, latestVersionLabel})
        l->setAlignment(Qt::AlignCenter);
    contentBox = new QTextBrowser(this);
    // The browser must not follow links by itself; anchorClicked is still emitted and the handler
    // below decides.
    contentBox->setOpenLinks(false);
    progressBar = new QProgressBar(this);
    progressBar->hide();
    progressLabel = new QLabel(this);
    progressLabel->setStyleSheet(QStringLiteral("color: green"));
    progressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mainButton = new QPushButton(QStringLiteral("立即升级(&U)"), this);
    QFont bold = mainButton->font();
    bold.setBold(true);
    mainButton->setFont(bold);
    mainButton->setStyleSheet(QStringLiteral("color: red"));
    exitButton = new QPushButton(QStringLiteral("退出(&C)"), this);
    copyrightLabel = new QLabel(ShortCopyright, this);
    copyrightLabel->setStyleSheet(QStringLiteral("color: grey"));
    copyrightLabel->setCursor(Qt::PointingHandCursor);
    siteLabel = new QLabel(MakerSiteAddress, this);
    siteLabel->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline"));
    siteLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    siteLabel->setCursor(Qt::PointingHandCursor);
    siteLabel->setToolTip(QStringLiteral("点击打开官方网站"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(messageLabel, 0, 0, 1, 2);
    grid->addWidget(currentVersionLabel, 1, 0, 1, 2);
    grid->addWidget(latestVersionLabel, 2, 0, 1, 2);
    grid->addWidget(titleLabel, 3, 0, 1, 2);
    grid->addWidget(contentBox, 4, 0, 1, 2);
    grid->addWidget(progressBar, 5, 0);
    grid->addWidget(progressLabel, 5, 1);
    grid->addWidget(mainButton, 6, 0);
    grid->addWidget(exitButton, 6, 1);
    grid->addWidget(copyrightLabel, 7, 0);
    grid->addWidget(siteLabel, 7, 1);

    // The one button serves both steps: only state 2, a newer version found, downloads. In other
    // states, such as the initial 0 or an unknown result, a click checks again.
    connect(mainButton, &QPushButton::clicked, this, [this] {
        if (state_ == 2)
            startDownload();
        else
            startCheck();
    });
    connect(exitButton, &QPushButton::clicked, this, &OnlineUpdateDialog::exitWindow);
    connect(contentBox, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        // Only web addresses of the downloaded text are opened, nothing else it may name.
        if (IsWebLink(url.toString()) && OpenUpdateLink)
            OpenUpdateLink(url.toString());
    });
    // A plain QLabel has no clicked signal, so the mouse releases of both labels are caught in
    // eventFilter().
    siteLabel->installEventFilter(this);
    copyrightLabel->installEventFilter(this);
}

void OnlineUpdateDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Showing the window again after it was hidden neither moves it nor starts a second check.
    if (!checkStarted_) {
        checkStarted_ = true;
        // On the screen before the first login has ended, on the main window afterwards.
        CentreWindowOver(this,
                         FirstLoginPending || !parentWidget() ? nullptr : parentWidget()->window());
        startCheck();
    }
}

void OnlineUpdateDialog::keyPressEvent(QKeyEvent *event)
{
    // Alt+F4 is swallowed while a download runs or after it has ended.
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier) && downloadStarted())
        return;
    // QDialog turns Escape into reject(), so the key is stopped before it gets there.
    if (event->key() == Qt::Key_Escape && downloadStarted())
        return;
    QDialog::keyPressEvent(event);
}

void OnlineUpdateDialog::closeEvent(QCloseEvent *event)
{
    // A refused close leaves 退出 as the way out, also after a failed download, since the flag is
    // still lowered then. handedOver_ lifts the refusal for the hand-over to the updater.
    if (downloadStarted() && !handedOver_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void OnlineUpdateDialog::reject()
{
    // Escape and other standard ways of dismissing a dialog arrive here and not in closeEvent(),
    // so the same condition is tested again.
    if (downloadStarted() && !handedOver_)
        return;
    QDialog::reject();
}

void OnlineUpdateDialog::exitWindow()
{
    // Also stops a running download at its next piece; the worker leaves this window alone.
    ExitConfirmRequired = true;
    // The base version is called directly, so the refusal in this class's reject() cannot hold up
    // the exit button.
    QDialog::reject();
}

// The worker touches no widget itself: the busy display, its end and the result each go to the
// window as a separate step, in that order.
void OnlineUpdateDialog::startCheck()
{
    QPointer<OnlineUpdateDialog> self(this);
    StartBackgroundThread([self] {
        WindowStep2<bool, QString>(self, &OnlineUpdateDialog::showBusy, true,
                                   QStringLiteral("正在检测新版本，请稍候......"))
            .Synchronize();
        // Without a FetchPublishedVersion function the default-constructed value goes on to
        // showCheckResult().
        PublishedVersion published;
        if (FetchPublishedVersion)
            published = FetchPublishedVersion();
        WindowStep2<bool, QString>(self, &OnlineUpdateDialog::showBusy, false, QString())
            .Synchronize();
        WindowStep1<PublishedVersion>(self, &OnlineUpdateDialog::showCheckResult, published)
            .Synchronize();
    });
}

// A member with this signature is needed so that WindowStep2 can call it on the window.
void OnlineUpdateDialog::showBusy(bool on, const QString &text)
{
    ShowBusyState(this, on, text);
}

void OnlineUpdateDialog::setContentText(const QString &text)
{
    // A fresh text takes none of the emphasis of the one before it.
    contentBox->clear();
    contentBox->setCurrentCharFormat(QTextCharFormat());
    contentBox->setPlainText(text);
}

// State 1 means up to date and 2 means a newer version; other values are shown as unknown, with a
// button that offers another check. The text must be set before emphasise() and markLinks(),
// because both work out their positions from what the box holds.
void OnlineUpdateDialog::showCheckResult(const PublishedVersion &published)
{
    state_ = published.state;
    const bool known = state_ == 1 || state_ == 2;
    currentVersionLabel->setText(QStringLiteral("当前版本：") +
                                 versionLine(QString::number(BuildNumber)));
    if (known) {
        latestVersionLabel->setText(QStringLiteral("最新版本：") + versionLine(published.title));
        titleLabel->setText(published.title + QStringLiteral("升级内容："));
        QString content = published.content;
        content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        setContentText(content);
        messageLabel->setText(state_ == 1 ? QStringLiteral("    当前已经是最新版本！")
                                          : QStringLiteral("    发现新版本，请您及时升级......"));
        mainButton->setText(QStringLiteral("立即升级(&U)"));
        // With nothing to download the button is switched off, so a click cannot start another
        // check either.
        if (state_ == 1)
            mainButton->setEnabled(false);
    } else {
        latestVersionLabel->setText(QStringLiteral("最新版本：未知"));
        titleLabel->setText(QString::number(BuildNumber) + QStringLiteral("升级内容："));
        setContentText(QStringLiteral("未知"));
        messageLabel->setText(QStringLiteral("    网络错误或更新文件不存在！"));
        mainButton->setText(QStringLiteral("立即检测(&U)"));
    }
    emphasise();
    markLinks();
    // A cursor at position 0 makes the box show the beginning of the text, however long it is.
    QTextCursor start(contentBox->document());
    contentBox->setTextCursor(start);
}

void OnlineUpdateDialog::emphasise()
{
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // characterCount() includes the closing paragraph mark, so the last valid cursor position is
    // one less. For the text abc the count is 4 and end is 3; a range from 1 with length 5 is then
    // cut from 6 to 3.
    const int end = contentBox->document()->characterCount() - 1;
    for (const auto &[from, length] : ChangeTextEmphasis(contentBox->toPlainText())) {
        QTextCursor cursor(contentBox->document());
        cursor.setPosition(from);
        cursor.setPosition(std::min(from + length, end), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(bold);
    }
}

// Turns the web addresses of the plain text into anchors. A match runs up to the next white space,
// angle bracket or double quote, and its offsets in the plain text serve directly as document
// positions.
void OnlineUpdateDialog::markLinks()
{
    static const QRegularExpression web(QStringLiteral("https?://[^\\s<>\"]+"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString text = contentBox->toPlainText();
    for (auto it = web.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        QTextCursor cursor(contentBox->document());
        cursor.setPosition(int(match.capturedStart()));
        cursor.setPosition(int(match.capturedEnd()), QTextCursor::KeepAnchor);
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(match.captured());
        link.setForeground(Qt::blue);
        link.setFontUnderline(true);
        // Merging instead of setting keeps the bold type that emphasise() may have put on the same
        // characters.
        cursor.mergeCharFormat(link);
    }
}

bool OnlineUpdateDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == siteLabel && OpenUpdateLink)
            OpenUpdateLink(MakerSiteAddress);
        else if (watched == copyrightLabel)
            ShowHint(this, FullCopyright);
    }
    // The event is passed on even after a click was handled, so the labels still get it.
    return QDialog::eventFilter(watched, event);
}

void OnlineUpdateDialog::startDownload()
{
    downloadClock_.start();
    // Must be lowered before the worker starts: its callback reads the flag first and would stop
    // the download at the first piece.
    ExitConfirmRequired = false;
    QPointer<OnlineUpdateDialog> self(this);
    StartBackgroundThread([self] {
        WindowStep1<int>(self, &OnlineUpdateDialog::showDownloadStage, 0).Synchronize();
        // The callback's false asks for the download to stop. The flag is tested before the
        // progress step, to spare a window that is being left, and again after it, because 退出 may
        // have been pressed meanwhile.
        const QString result = DownloadUpdater([self](qint64 announced, qint64 received) {
            if (ExitConfirmRequired)
                return false;
            WindowStep2<qint64, qint64>(self, &OnlineUpdateDialog::showDownloadProgress, announced,
                                        received)
                .Synchronize();
            return !ExitConfirmRequired;
        });
        // After 退出 the window may be gone: nothing more reaches it.
        if (ExitConfirmRequired)
            return;
        WindowStep1<int>(self, &OnlineUpdateDialog::showDownloadStage, 1).Synchronize();
        // An empty result means success; a text is the failure to show. Stage 1 has run in both
        // cases, and showFailure() then moves on to stage 2.
        if (!result.isEmpty()) {
            WindowStep1<QString>(self, &OnlineUpdateDialog::showFailure, result).Synchronize();
            return;
        }
        WindowStep(self, &OnlineUpdateDialog::startUpdater).Synchronize();
    });
}

// Stage 0 prepares the display for a download and stage 1 clears it once the download has ended.
// Other values, such as the 2 from showFailure(), make the button ready for a new attempt.
void OnlineUpdateDialog::showDownloadStage(int stage)
{
    if (stage == 0) {
        progressLabel->clear();
        progressLabel->show();
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        progressBar->show();
        mainButton->setEnabled(false);
        mainButton->setText(QStringLiteral("正在下载(&U)"));
        return;
    }
    if (stage == 1) {
        if (ExitConfirmRequired)
            return;
        progressLabel->clear();
        progressLabel->hide();
        progressBar->hide();
        // The button is still disabled from stage 0, so this text only announces what follows.
        mainButton->setText(QStringLiteral("开始升级(&U)"));
        return;
    }
    progressLabel->clear();
    progressLabel->hide();
    progressBar->hide();
    mainButton->setEnabled(true);
    mainButton->setText(QStringLiteral("立即升级(&U)"));
}

void OnlineUpdateDialog::showDownloadProgress(qint64 announced, qint64 received)
{
    progressLabel->setText(DownloadProgressText(announced, received, downloadClock_.elapsed()));
    // Without an announced length no share can be computed: only the text moves and the bar stays
    // at 0. With 4000000 announced and 1000000 received the bar stands at 250 of 1000; more bytes
    // than announced stay at 1000.
    if (announced > 0) {
        // The bar counts per mille, so lengths past 2 GiB still fit it.
        progressBar->setRange(0, 1000);
        progressBar->setValue(int(std::min<qint64>(1000, received * 1000 / announced)));
    }
}

void OnlineUpdateDialog::showFailure(const QString &text)
{
    ShowHint(this, text);
    showDownloadStage(2);
}

void OnlineUpdateDialog::startUpdater()
{
    // 退出 may have been pressed after the worker's last test of the flag; the updater must not be
    // started then.
    if (ExitConfirmRequired)
        return;
    // Set before the window closes, so that closeEvent() and reject() no longer refuse.
    // ExitConfirmRequired stays lowered on this path.
    handedOver_ = true;
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    accept();
    // The main window's exit asks nothing now, and starts the verified updater at its end.
    if (owner)
        owner->close();
}
