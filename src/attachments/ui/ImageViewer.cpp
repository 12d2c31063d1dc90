/*
 * Shows picture attachments in a dialog, either the flagged rows of a table or one file given by
 * path. Each move to a row goes through moveTo(), which sets the position, labels and buttons and
 * then starts loadPicture(). The file is decoded on a background thread and handed back to the
 * main thread, where the view and the information panel are filled. Zooming and resizing rework
 * the decoded picture in picture_ without reading the file again.
 */
#include "attachments/ui/ImageViewer.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>

#include "attachments/AttachmentStore.h"
#include "attachments/ui/AttachmentDialogs.h"
#include "attachments/ui/AttachmentViewers.h"
#include "attachments/ui/AttachmentWindowParts.h"
#include "common/Closures.h"
#include "common/MemTable.h"
#include "common/RegularFile.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"

namespace
{

const QString NoPictureText = QStringLiteral("无图片或图片格式错误！");
constexpr double ZoomIncrement = 0.1;

// What the load of one picture found: the picture (none when it could not be decoded), or that
// no file is there, or why the file there cannot be read.
struct PictureRead {
    QImage image;
    bool missing = false;
    QString refusal;
};

// Only a regular file is read, opened without waiting: a pipe under the name would hold the
// worker for ever. The name's suffix still tells the format first, as for a file named.
PictureRead readPicture(const QString &path)
{
    QFile file(path);
    const FileOpening opening = OpenRegularFile(file);
    // errno is saved at once, since a later library call may overwrite it before the text is made.
    const int error = errno;
    if (opening != FileOpening::Opened)
        return {{}, opening == FileOpening::Missing, UnreadableFileText(path, opening, error)};
    QImageReader reader(&file, QFileInfo(path).suffix().toLatin1());
    // Applies the rotation kept in the picture's metadata, so the width and height compared later
    // are those of the turned picture.
    reader.setAutoTransform(true);
    return {reader.read(), false, {}};
}

} // namespace

ImageViewer::ImageViewer(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("原始图片"));
    setMinimumSize(835, 500);
    buildWindow();
    SizeToMostOfScreen(this);
}

void ImageViewer::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto tool = [&](const QString &caption, auto slot) {
        return AddToolButton(bar, caption, this, slot);
    };
    firstButton_ = tool(QStringLiteral("首张(&F)"), &ImageViewer::First);
    priorButton_ = tool(QStringLiteral("上一张(&P)"), &ImageViewer::Prior);
    nextButton_ = tool(QStringLiteral("下一张(&N)"), &ImageViewer::Next);
    lastButton_ = tool(QStringLiteral("尾张(&E)"), &ImageViewer::Last);
    fitButton_ = tool(QStringLiteral("原图"), &ImageViewer::FitToWindow);
    zoomInButton_ = tool(QStringLiteral("放大"), &ImageViewer::ZoomIn);
    zoomOutButton_ = tool(QStringLiteral("缩小"), &ImageViewer::ZoomOut);
    exportButton_ = tool(QStringLiteral("导出"), &ImageViewer::Export);
    exitButton_ = tool(QStringLiteral("退出"), &ImageViewer::reject);
    layout->addWidget(bar);

    auto *body = new QHBoxLayout;
    info_ = MakeInfoPanel(this);
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Mid);
    image_ = new QLabel(scroll_);
    image_->setAlignment(Qt::AlignCenter);
    image_->setCursor(Qt::PointingHandCursor);
    // Widget resizing is left off in the scroll area, so the label keeps its own size and
    // applyView() must set it.
    scroll_->setWidget(image_);
    body->addWidget(info_);
    body->addWidget(scroll_, 1);
    layout->addLayout(body, 1);

    // A widget rather than a bare layout, so that showFile() can hide both labels in one step.
    statusBar_ = new QWidget(this);
    auto *status = new QHBoxLayout(statusBar_);
    status->setContentsMargins(0, 0, 0, 0);
    countLabel_ = new QLabel(QStringLiteral("总张数：1"), statusBar_);
    positionLabel_ = new QLabel(QStringLiteral("当前张：1"), statusBar_);
    countLabel_->setFixedWidth(105);
    positionLabel_->setFixedWidth(105);
    status->addWidget(countLabel_);
    status->addWidget(positionLabel_);
    status->addStretch(1);
    layout->addWidget(statusBar_);
    InstallPagingKeys(this, priorButton_, nextButton_);
}

// pictureRows_ holds row numbers of the table and position_ indexes into that list. The numbers
// are taken once, here, so they hold only while the table's rows keep their places. The table is
// not owned and must outlive its use. A null table gives position -1.
void ImageViewer::showRows(MemTable *rows, qint64 key)
{
    rows_ = rows;
    pictureRows_.clear();
    int start = 0;
    for (int row = 0; rows && row < rows->rowCount(); ++row) {
        if (rows->intValue(row, "showflag") != 1)
            continue;
        // The size before the append is the index this row will get. With showflag 1, 0, 1 the
        // list becomes {0, 2}, and the key of row 2 gives start 1. An unknown key leaves start at
        // 0.
        if (rows->value(row, "picfileid").toLongLong() == key)
            start = int(pictureRows_.size());
        pictureRows_ << row;
    }
    moveTo(pictureRows_.isEmpty() ? -1 : start);
}

void ImageViewer::showFile(const QString &path)
{
    singleFile_ = path;
    for (QWidget *w :
         {static_cast<QWidget *>(firstButton_), static_cast<QWidget *>(priorButton_),
          static_cast<QWidget *>(nextButton_), static_cast<QWidget *>(lastButton_),
          static_cast<QWidget *>(exportButton_), static_cast<QWidget *>(info_), statusBar_})
        w->hide();
    loadPicture();
}

QString ImageViewer::statusText() const
{
    return countLabel_->text() + " " + positionLabel_->text();
}

QString ImageViewer::infoText() const
{
    return info_->toPlainText();
}

qint64 ImageViewer::shownKey() const
{
    return position_ < 0 ? 0 : rows_->value(pictureRows_[position_], "picfileid").toLongLong();
}

QString ImageViewer::imageCaption() const
{
    return image_->text();
}

// Position -1 means no picture, and both labels then show 0. position_ is set first because the
// buttons and the load read it.
void ImageViewer::moveTo(int position)
{
    position_ = position;
    countLabel_->setText(QStringLiteral("总张数：") + QString::number(pictureRows_.size()));
    positionLabel_->setText(QStringLiteral("当前张：") + QString::number(position_ + 1));
    updateButtons();
    loadPicture();
}

void ImageViewer::updateButtons()
{
    EnablePagingButtons(int(pictureRows_.size()), position_, firstButton_, priorButton_,
                        nextButton_, lastButton_);
}

void ImageViewer::First()
{
    page(PageStep::First);
}

void ImageViewer::Prior()
{
    page(PageStep::Prior);
}

void ImageViewer::Next()
{
    page(PageStep::Next);
}

void ImageViewer::Last()
{
    page(PageStep::Last);
}

void ImageViewer::page(PageStep step)
{
    if (const auto target = PageTarget(step, int(pictureRows_.size()), position_))
        moveTo(*target);
}

// The picture is read beside the window; a result that arrives after a newer load, or after the
// window has gone, is dropped.
void ImageViewer::loadPicture()
{
    // The old picture goes before the new one is read, so it cannot stand under the new row's
    // number; while picture_ is null, zooming and export do nothing.
    zoomRate_ = fitZoomRate_ = 1.0;
    fitted_ = true;
    picture_ = QImage();
    image_->clear();
    info_->clear();
    QString path = singleFile_;
    if (path.isEmpty()) {
        if (position_ < 0)
            return;
        const QString stored = rows_->text(pictureRows_[position_], "filename");
        RefuseInvalidFileName(this, stored);
        path = StoredAttachmentPath(stored);
    }
    // Numbers the loads: if 5 and 6 start in quick succession, the result of 5 finds loadSerial_
    // at 6 and is dropped. The worker gets copies of path and number and so does not touch the
    // table.
    const int serial = ++loadSerial_;
    QPointer<ImageViewer> self(this);
    StartBackgroundThread([self, path, serial] {
        WindowStep1<bool>(self, &ImageViewer::setLoading, true).Synchronize();
        const PictureRead read = readPicture(path);
        WindowStep1<bool>(self, &ImageViewer::setLoading, false).Synchronize();
        RunOnMainThread([self, read, serial] {
            if (!self || serial != self->loadSerial_)
                return;
            // A stored picture that is gone shows nothing; a file named for the viewer alone
            // shows that there is no picture.
            if (!read.refusal.isEmpty())
                ShowHint(self, read.refusal);
            else if (!read.missing || !self->singleFile_.isEmpty())
                self->setPicture(read.image);
            self->fillInfo();
        });
    });
}

void ImageViewer::setLoading(bool on)
{
    ShowBusyState(this, on, QStringLiteral("正在加载数据，请稍候......"));
}

void ImageViewer::setPicture(const QImage &image)
{
    picture_ = image;
    if (image.isNull()) {
        image_->setPixmap({});
        image_->setText(NoPictureText);
        return;
    }
    const QSize area = scroll_->viewport()->size();
    // A picture larger than the area in either direction gets rate 0.5 to zoom from, though it is
    // first shown fitted. In an area of 800 by 600, one of 1600 by 500 goes to 0.6 on the first
    // ZoomIn(), 960 by 300.
    if (area.width() < image.width() || area.height() < image.height())
        zoomRate_ = fitZoomRate_ = 0.5;
    applyView();
}

void ImageViewer::fillInfo()
{
    if (!singleFile_.isEmpty() || position_ < 0)
        return;
    ShowAttachmentInfo(info_, *rows_, pictureRows_[position_], QStringLiteral("图片名称："));
}

// Fitted: the whole picture inside the viewing area; zoomed: its natural size times the rate.
void ImageViewer::applyView()
{
    if (picture_.isNull())
        return;
    QSize size;
    if (fitted_) {
        // In a viewport of 802 by 602, a picture of 1600 by 1200 becomes 800 by 600. One of 100 by
        // 50 would grow to 800 by 400, so the test below restores its own size: fitting never
        // enlarges.
        size =
            picture_.size().scaled(scroll_->viewport()->size() - QSize(2, 2), Qt::KeepAspectRatio);
        if (picture_.width() <= size.width() && picture_.height() <= size.height())
            size = picture_.size();
    } else {
        size = QSize(int(picture_.width() * zoomRate_), int(picture_.height() * zoomRate_));
    }
    // Scaled from picture_ each time, so losses do not add up. At least 1 by 1 is asked for,
    // because 5 pixels at rate 0.1 truncate to 0.
    image_->setPixmap(QPixmap::fromImage(picture_.scaled(
        size.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    image_->resize(image_->pixmap().size());
}

void ImageViewer::ZoomIn()
{
    if (picture_.isNull())
        return;
    const double next = zoomRate_ + ZoomIncrement;
    // A step that would reach 3.0 is ignored, so from 1.0 the last rate is about 2.9.
    if (next < 3.0) {
        zoomRate_ = next;
        fitted_ = false;
        applyView();
    }
}

void ImageViewer::ZoomOut()
{
    if (picture_.isNull() || zoomRate_ <= ZoomIncrement + 1e-9)
        return;
    // Rounded to two decimals, so steps down gather no floating-point error: 1.0 gives
    // floor(90.500000001) / 100, which is 0.9. The lowest rate is 0.1.
    zoomRate_ = std::floor((zoomRate_ - ZoomIncrement) * 100 + 0.500000001) / 100;
    fitted_ = false;
    applyView();
}

void ImageViewer::FitToWindow()
{
    if (picture_.isNull())
        return;
    // The rate goes back too, so the next zoom step counts from 1.0 or 0.5 again.
    zoomRate_ = fitZoomRate_;
    fitted_ = true;
    applyView();
}

void ImageViewer::Export()
{
    if (picture_.isNull() || position_ < 0)
        return;
    if (ReferBillType == 2 && !HasRight(QStringLiteral("0101806"))) {
        ShowHint(this, AttachmentExportRefusal());
        return;
    }
    // The stored file itself goes out, at its natural size and in its own format.
    const int row = pictureRows_[position_];
    const QString stored = rows_->text(row, "filename");
    if (RefuseInvalidFileName(this, stored))
        return;
    ExportAttachmentFile(this, StoredAttachmentPath(stored), rows_->text(row, "username"));
}

void ImageViewer::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A zoomed picture does not depend on the window's size and is left alone.
    if (fitted_)
        applyView();
}
