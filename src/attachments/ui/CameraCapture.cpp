/*
 * Takes pictures from a CameraDevice and keeps those the operator saves. The first showing reads
 * the configured device and resolution and starts the camera; after that the device's signals
 * lead: a running camera fills the resolution list, and a captured frame replaces the current
 * snapshot. Saving turns that snapshot into a file whose path is collected for the opener. When
 * the dialog finishes, the settings in use go back to config.ini.
 */
#include "attachments/ui/CameraCapture.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "attachments/ui/AttachmentWindowParts.h"
#include "attachments/ui/CameraDevice.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"

namespace
{

const QString Section = QStringLiteral("Camera_Cfg");
constexpr int MaxSnapshots = 100;

// List positions 0 and 1 both stand for the camera's first resolution.
int resolutionIndexOf(int position)
{
    // The list begins with an empty entry, so later positions run one ahead of the camera's
    // indexes: position 3 is index 2.
    return position < 2 ? 0 : position - 1;
}

} // namespace

CameraCapture::CameraCapture(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("图像采集"));
    setMinimumSize(835, 500);
    auto *layout = new QVBoxLayout(this);
    auto *band = new QHBoxLayout;
    stateLabel_ = new QLabel(this);
    auto *exit = new QPushButton(QStringLiteral("退出"), this);
    // Buttons in a dialog are auto-default, so without this Enter could press one of them.
    exit->setAutoDefault(false);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    band->addWidget(stateLabel_, 1);
    band->addWidget(exit);
    layout->addLayout(band);

    auto *grid = new QGridLayout;
    // The unique_ptr owns the device, which is therefore destroyed with the members, before the
    // dialog deletes its child widgets.
    camera_ = MakeCameraDevice(this);
    grid->addWidget(camera_->view(), 0, 0, 3, 1);
    resolutions_ = new QComboBox(this);
    resolutions_->hide();
    auto *start = new QPushButton(QStringLiteral("1、开启摄像头"), this);
    auto *shoot = new QPushButton(QStringLiteral("2、截图>>"), this);
    auto *save = new QPushButton(QStringLiteral("3、保存当前截图"), this);
    for (QPushButton *b : {start, shoot, save})
        b->setAutoDefault(false);
    auto *middle = new QVBoxLayout;
    middle->addWidget(resolutions_);
    middle->addStretch(1);
    middle->addWidget(start);
    middle->addWidget(shoot);
    middle->addWidget(save);
    middle->addStretch(2);
    grid->addLayout(middle, 0, 1, 3, 1);
    snapshotView_ = new QLabel(this);
    snapshotView_->setAlignment(Qt::AlignCenter);
    snapshotView_->setCursor(Qt::PointingHandCursor);
    grid->addWidget(snapshotView_, 0, 2, 3, 1);
    grid->setColumnStretch(0, 40);
    grid->setColumnStretch(1, 20);
    grid->setColumnStretch(2, 40);
    layout->addLayout(grid, 1);

    connect(start, &QPushButton::clicked, this, &CameraCapture::StartCamera);
    connect(shoot, &QPushButton::clicked, this, &CameraCapture::TakeSnapshot);
    connect(save, &QPushButton::clicked, this, &CameraCapture::SaveSnapshot);
    connect(camera_.get(), &CameraDevice::stateChanged, this, &CameraCapture::cameraStateChanged);
    connect(camera_.get(), &CameraDevice::captured, this, &CameraCapture::showSnapshot);
    connect(camera_.get(), &CameraDevice::failed, this, [this](const QString &message) {
        ShowHint(this, QStringLiteral("截图失败！详细信息：") + message);
    });
    connect(resolutions_, &QComboBox::currentIndexChanged, this, &CameraCapture::resolutionChosen);
}

// Defined here because the unique_ptr needs the complete CameraDevice to delete it, and the header
// only declares that class.
CameraCapture::~CameraCapture() = default;

QString CameraCapture::stateText() const
{
    return stateLabel_->text();
}

void CameraCapture::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window shown again after being hidden must not read the settings or start the camera a
    // second time.
    if (shown_)
        return;
    shown_ = true;
    SizeToMostOfScreen(this);
    IniFile ini(AppPath(QStringLiteral("config.ini")));
    configuredDevice_ = ini.readInteger(Section, QStringLiteral("DeviceIndex"), 0);
    configuredResolution_ = ini.readInteger(Section, QStringLiteral("ResolutionIndex"), 0);
    // A missing key reads as 0, just like a stored 0, so the keys themselves are looked up. With
    // either one missing, writeSettings does not skip the write.
    settingsStored_ = ini.hasKey(Section, QStringLiteral("DeviceIndex")) &&
                      ini.hasKey(Section, QStringLiteral("ResolutionIndex"));
    // Must come before StartCamera, as the device index takes effect at the next start.
    camera_->setDeviceIndex(configuredDevice_);
    StartCamera();
}

void CameraCapture::StartCamera()
{
    if (camera_->isActive())
        return;
    if (camera_->deviceNames().isEmpty()) {
        stateLabel_->setText(QStringLiteral("未检测到摄像头，请连接摄像头后再开启！"));
        return;
    }
    // The outcome is not known from this call; cameraStateChanged shows it.
    camera_->start();
}

void CameraCapture::cameraStateChanged()
{
    switch (camera_->state()) {
    case CameraDevice::State::NoDevice:
        stateLabel_->setText(QStringLiteral("未检测到摄像头，请连接摄像头后再开启！"));
        return;
    case CameraDevice::State::Failed:
        stateLabel_->setText(QStringLiteral("开启摄像头失败！"));
        return;
    case CameraDevice::State::Initializing:
        stateLabel_->setText(QStringLiteral("正在开启摄像头......"));
        return;
    case CameraDevice::State::Inactive:
        stateLabel_->clear();
        return;
    case CameraDevice::State::Running:
        break;
    }
    // From now on writeSettings takes the device and list position in use; a later stop or failure
    // does not reset this.
    started_ = true;
    stateLabel_->clear();
    // Every start rebuilds the list: an empty first entry, then one per frame size.
    const QSignalBlocker block(resolutions_);
    // Without the blocker, clearing and filling the list would run resolutionChosen and send the
    // camera sizes nobody picked.
    resolutions_->clear();
    resolutions_->addItem(QString(), 0);
    const QList<QSize> sizes = camera_->resolutions();
    for (int i = 0; i < sizes.size(); ++i)
        resolutions_->addItem(
            QString::number(sizes[i].width()) + " x " + QString::number(sizes[i].height()), i + 1);
    if (resolutions_->count() >= 2) {
        // Each entry carries its own position as data, so this tests whether the configured
        // position still exists. With three sizes the data run from 0 to 3; a configured 5 is not
        // found and falls back to 0.
        int position = resolutions_->findData(configuredResolution_);
        if (position < 0)
            position = 0;
        resolutions_->setCurrentIndex(position);
        // Signals are still blocked, so the camera has to be told here.
        camera_->setResolutionIndex(resolutionIndexOf(position));
    } else {
        resolutions_->setCurrentIndex(0);
    }
    resolutions_->show();
    listReady_ = true;
}

void CameraCapture::resolutionChosen(int position)
{
    if (!listReady_ || resolutions_->count() < 2)
        return;
    if (position < 0) {
        // Moving from -1 to 0 emits the signal and runs this slot again inside the call, so the
        // camera gets index 0 twice.
        resolutions_->setCurrentIndex(0);
        position = 0;
    }
    camera_->setResolutionIndex(resolutionIndexOf(position));
}

void CameraCapture::TakeSnapshot()
{
    // In any other state the press does nothing. The frame arrives through captured and ends in
    // showSnapshot.
    if (camera_->state() == CameraDevice::State::Running)
        camera_->capture();
}

void CameraCapture::showSnapshot(const QImage &frame)
{
    // The full-size frame is kept for saving; the label gets a scaled copy.
    snapshot_ = frame;
    // The minimum keeps a very small label from shrinking the picture to nothing: a label of 10 x
    // 10 counts as 64 x 48.
    snapshotView_->setPixmap(
        QPixmap::fromImage(frame).scaled(snapshotView_->size().expandedTo(QSize(64, 48)),
                                         Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void CameraCapture::SaveSnapshot()
{
    if (snapshotPaths_.size() >= MaxSnapshots) {
        ShowHint(this, QStringLiteral("不能超过100张图像！"));
        return;
    }
    if (snapshot_.isNull()) {
        ShowHint(this, QStringLiteral("当前无图像！"));
        return;
    }
    const QString path =
        SaveWorkPicture(this, snapshot_, QStringLiteral("T_Camera"), "png", QStringLiteral(".png"));
    // SaveWorkPicture has already told the operator why. The snapshot stays, so saving can be
    // tried again.
    if (path.isEmpty())
        return;
    snapshotPaths_ << path;
    // Emptied once saved, so a second press reports that there is no image instead of storing the
    // same picture twice.
    snapshot_ = QImage();
    snapshotView_->clear();
    ShowHint(this, QStringLiteral("保存成功！"));
}

// The device and resolution in use are written back; a camera that never ran keeps the stored
// ones. Values the file holds already are not written again; a write that fails says why.
void CameraCapture::writeSettings()
{
    if (settingsWritten_)
        return;
    // Set before writing, so a failed write is reported once and not repeated if the dialog
    // finishes again.
    settingsWritten_ = true;
    const int device = started_ ? camera_->deviceIndex() : configuredDevice_;
    // The list position is stored, not the camera's index, because cameraStateChanged looks it up
    // among the positions. No selection (-1) is stored as 0.
    const int resolution = started_ ? qMax(0, resolutions_->currentIndex()) : configuredResolution_;
    if (settingsStored_ && device == configuredDevice_ && resolution == configuredResolution_)
        return;
    IniFile ini(AppPath(QStringLiteral("config.ini")));
    // A failed first write skips the second, so the failure text belongs to the write that failed.
    if (!ini.writeInteger(Section, QStringLiteral("DeviceIndex"), device) ||
        !ini.writeInteger(Section, QStringLiteral("ResolutionIndex"), resolution))
        ShowHint(this, QStringLiteral("设置失败！详细信息：") + ini.failureText());
}

void CameraCapture::done(int result)
{
    // The exit button, Escape and closing the window all arrive here through reject. A dialog that
    // was never shown has read no settings, and writing then would put the default zeros into
    // config.ini.
    if (shown_)
        writeSettings();
    QDialog::done(result);
}
