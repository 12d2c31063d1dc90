/*
 * Plays the audio and video rows of a table in a dialog, one at a time. Each move to a row goes
 * through moveTo(), which sets position, labels and buttons and then runs load() on the same
 * thread. load() copies the stored file to a scratch folder, writes an HTML page for it and starts
 * the player, or puts up a notice where playing is not possible. Export() hands on that same copy,
 * so it works only after the copy has succeeded.
 */
#include "attachments/ui/MediaPlayer.h"

#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "attachments/AttachmentNames.h"
#include "attachments/AttachmentStore.h"
#include "attachments/MediaPage.h"
#include "attachments/ui/AttachmentDialogs.h"
#include "attachments/ui/AttachmentWindowParts.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "common/PrivateFiles.h"
#include "common/WholeFile.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"

namespace
{

const QString RightsFooter = QStringLiteral("Quorvane 版权所有");

// Qt's GStreamer player cannot even be made without the playback elements of GStreamer's base
// plugins; without them the files are still copied and offered for export.
bool PlaybackPluginsPresent()
{
    // Folders from the environment are looked in first. Empty parts are skipped, since one would
    // make the path "/libgstplayback.so", at the root.
    QStringList folders = qEnvironmentVariable("GST_PLUGIN_SYSTEM_PATH_1_0")
                              .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QStringLiteral("/usr/lib/x86_64-linux-gnu/gstreamer-1.0")
            << QStringLiteral("/usr/lib/aarch64-linux-gnu/gstreamer-1.0")
            << QStringLiteral("/usr/lib/gstreamer-1.0");
    for (const QString &folder : folders)
        if (QFileInfo(folder + QStringLiteral("/libgstplayback.so")).isFile())
            return true;
    return false;
}

} // namespace

MediaPlayer::MediaPlayer(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("在线播放视频/音频/Flash"));
    setMinimumSize(835, 500);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    auto tool = [&](const QString &caption, auto slot) {
        return AddToolButton(bar, caption, this, slot);
    };
    firstButton_ = tool(QStringLiteral("首条(&F)"), &MediaPlayer::First);
    priorButton_ = tool(QStringLiteral("上一条(&P)"), &MediaPlayer::Prior);
    nextButton_ = tool(QStringLiteral("下一条(&N)"), &MediaPlayer::Next);
    lastButton_ = tool(QStringLiteral("尾条(&E)"), &MediaPlayer::Last);
    bar->addSeparator();
    tool(QStringLiteral("导出"), &MediaPlayer::Export);
    bar->addSeparator();
    tool(QStringLiteral("    退出    "), &MediaPlayer::reject);
    layout->addWidget(bar);

    auto *body = new QHBoxLayout;
    info_ = MakeInfoPanel(this);
    // The panel of the player, whose height the page takes.
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("playerPanel"));
    auto *stage = new QVBoxLayout(panel_);
    stage->setContentsMargins(3, 3, 3, 3);
    video_ = new QVideoWidget(panel_);
    notice_ = new QLabel(panel_);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setStyleSheet("color:red");
    auto *exportLink = new QPushButton(
        QStringLiteral("若该视频/音频/Flash不能正常在线播放，请导出后再播放！！！"), panel_);
    exportLink->setFlat(true);
    exportLink->setToolTip(QStringLiteral("点击导出"));
    connect(exportLink, &QPushButton::clicked, this, &MediaPlayer::Export);
    stage->addWidget(video_, 1);
    stage->addWidget(notice_);
    stage->addWidget(exportLink);
    body->addWidget(info_);
    body->addWidget(panel_, 1);
    layout->addLayout(body, 1);

    auto *status = new QHBoxLayout;
    countLabel_ = new QLabel(this);
    positionLabel_ = new QLabel(this);
    countLabel_->setFixedWidth(105);
    positionLabel_->setFixedWidth(105);
    status->addWidget(countLabel_);
    status->addWidget(positionLabel_);
    status->addStretch(1);
    layout->addLayout(status);

    // player_ stays null without the plugins, so code that uses it must test it first. The video
    // widget has to exist by now, as it becomes the player's output.
    if (PlaybackPluginsPresent()) {
        player_ = new QMediaPlayer(this);
        audio_ = new QAudioOutput(this);
        player_->setAudioOutput(audio_);
        player_->setVideoOutput(video_);
    }
    SizeToMostOfScreen(this);
    InstallPagingKeys(this, priorButton_, nextButton_);
}

MediaPlayer::~MediaPlayer()
{
    // Child objects are destroyed after this body, so playback ends while the player and its video
    // widget both still exist.
    if (player_) {
        player_->stop();
        player_->setSource(QUrl());
    }
}

// mediaRows_ holds the table's row numbers and position_ indexes into it, so both hold only while
// the rows keep their places. The table is not owned. Without a media row, or with a null table,
// the position is -1.
void MediaPlayer::showRows(MemTable *rows, qint64 key)
{
    rows_ = rows;
    mediaRows_.clear();
    int start = 0;
    for (int row = 0; rows && row < rows->rowCount(); ++row) {
        if (!IsMediaFileType(rows->text(row, "filetype")))
            continue;
        // The size before the append is the index this row will get: if rows 1 and 3 are media,
        // the key of row 3 gives start 1. An unknown key leaves the first media row.
        if (rows->value(row, "picfileid").toLongLong() == key)
            start = int(mediaRows_.size());
        mediaRows_ << row;
    }
    moveTo(mediaRows_.isEmpty() ? -1 : start);
}

QString MediaPlayer::statusText() const
{
    return countLabel_->text() + " " + positionLabel_->text();
}

QString MediaPlayer::infoText() const
{
    return info_->toPlainText();
}

QString MediaPlayer::noticeText() const
{
    return notice_->text();
}

void MediaPlayer::moveTo(int position)
{
    position_ = position;
    const int count = int(mediaRows_.size());
    countLabel_->setText(QStringLiteral("总条数：") + QString::number(count));
    positionLabel_->setText(QStringLiteral("当前条：") + QString::number(position_ + 1));
    EnablePagingButtons(count, position_, firstButton_, priorButton_, nextButton_, lastButton_);
    load();
}

void MediaPlayer::First()
{
    page(PageStep::First);
}

void MediaPlayer::Prior()
{
    page(PageStep::Prior);
}

void MediaPlayer::Next()
{
    page(PageStep::Next);
}

void MediaPlayer::Last()
{
    page(PageStep::Last);
}

void MediaPlayer::page(PageStep step)
{
    if (const auto target = PageTarget(step, int(mediaRows_.size()), position_))
        moveTo(*target);
}

// The stored file is copied to a working copy named after the row shown, which the player plays
// and the export copies; the page is written for it as well.
void MediaPlayer::load()
{
    // The player lets go of the old copy first, because the new one may be written to the same
    // path when a row is loaded again.
    if (player_) {
        player_->stop();
        player_->setSource(QUrl());
    }
    notice_->clear();
    info_->clear();
    // Empty until the copy has succeeded, so that Export() cannot hand out the previous row's
    // file.
    workingCopy_.clear();
    if (position_ < 0)
        return;
    const int row = mediaRows_[position_];
    const QString stored = rows_->text(row, "filename");
    // The working copy takes the stored name too: a name that is no plain file name is refused
    // before it names anything.
    RefuseInvalidFileName(this, stored);
    const QString source = StoredAttachmentPath(stored);
    if (QFileInfo(source).isFile()) {
        ShowBusyState(this, true, QStringLiteral("正在加载数据，请稍候......"));
        const QString work = ScratchFolder(QStringLiteral("T_Video"));
        const QString copy = work + "/" + stored;
        // The folder is tested first: with an empty one the path would be "/" and the name, at the
        // root. A copy that fails leaves workingCopy_ empty.
        if (!work.isEmpty() &&
            CopyFileWhole(source, copy, {.access = FileAccess::Private, .sync = false}).ok()) {
            workingCopy_ = copy;
            // Playback does not depend on this page, as the player opens the copy itself.
            const QString pages = AppPath(QStringLiteral("MyWeb"));
            MakeOwnFolder(pages);
            WriteMediaPage(pages + "/video.html",
                           MediaPageText(copy, playerPanelHeight(), RightsFooter));
            // workingCopy_ is set by now, so export works in both of the cases that only give a
            // notice. The file type is tested first, so Flash gets its own notice even without a
            // player.
            if (IsUnplayableMediaType(rows_->text(row, "filetype"))) {
                notice_->setText(QStringLiteral("Flash文件无法在此播放，请导出后再播放！"));
            } else if (!player_) {
                notice_->setText(QStringLiteral("本机缺少播放组件，请导出后再播放！"));
            } else {
                player_->setSource(QUrl::fromLocalFile(copy));
                player_->play();
            }
        } else {
            notice_->setText(QStringLiteral("无法准备播放文件，请导出后再播放！"));
        }
        ShowBusyState(this, false, QString());
    }
    // Reached also when the stored file is gone: the row's details are shown, without a notice.
    fillInfo();
}

// The first row loads before the window is shown: its layout is settled first, so that the
// panel has the height it will be shown with.
int MediaPlayer::playerPanelHeight() const
{
    if (layout())
        layout()->activate();
    return panel_->height();
}

void MediaPlayer::fillInfo()
{
    ShowAttachmentInfo(info_, *rows_, mediaRows_[position_], QStringLiteral("图片名称："));
}

qint64 MediaPlayer::shownKey() const
{
    return position_ < 0 ? 0 : rows_->value(mediaRows_[position_], "picfileid").toLongLong();
}

void MediaPlayer::Export()
{
    // The copy may have been removed from the scratch folder since the load, so the disk is asked
    // again. A copy that is set also means position_ is 0 or more, as load() clears it for -1.
    if (workingCopy_.isEmpty() || !QFileInfo(workingCopy_).isFile()) {
        ShowHint(this, QStringLiteral("视频不存在！"));
        return;
    }
    const int row = mediaRows_[position_];
    ExportAttachmentFile(this, workingCopy_, rows_->text(row, "username"),
                         MediaExportFilter(rows_->text(row, "filetype")));
}

// Esc does not close this window.
void MediaPlayer::keyPressEvent(QKeyEvent *event)
{
    // Not passed on, since QDialog would close the window on Esc; the exit button calls reject()
    // directly.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}
