// The camera through Qt Multimedia: QCamera in a capture session with QImageCapture, shown in a
// QVideoWidget.

#include "attachments/ui/CameraDevice.h"
#include "common/FailureReasons.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoWidget>

#include <cerrno>

namespace
{

// Why a snapshot failed, in the words a clerk reads; Qt's own text only for what is left.
QString CaptureErrorText(QImageCapture::Error error, const QString &text)
{
    switch (error) {
    case QImageCapture::NotReadyError:
        return QStringLiteral("摄像头尚未就绪");
    case QImageCapture::ResourceError:
        return QStringLiteral("摄像头无法使用或正被其他程序使用");
    case QImageCapture::OutOfSpaceError:
        // ENOSPC borrows the wording that file errors use for a full disk.
        return FileErrorText(ENOSPC);
    case QImageCapture::NotSupportedFeatureError:
        return QStringLiteral("摄像头不支持拍照");
    case QImageCapture::FormatError:
        return QStringLiteral("不支持此图片格式");
    default:
        return QStringLiteral("摄像头出错：") + text;
    }
}

// Wraps one QCamera, made by the first start() that finds a device, in a session that already has
// its view and its image capture. Changes of the camera arrive as Qt signals, are kept in state_
// and passed on with stateChanged; snapshots are reported through captured or failed.
class QtCameraDevice : public CameraDevice
{
  public:
    // The view belongs to viewParent through Qt's parent link; the plain pointer here does not own
    // it.
    explicit QtCameraDevice(QWidget *viewParent) : view_(new QVideoWidget(viewParent))
    {
        session_.setVideoOutput(view_);
        session_.setImageCapture(&capture_);
        connect(&capture_, &QImageCapture::imageCaptured, this,
                [this](int, const QImage &frame) { emit captured(frame); });
        connect(&capture_, &QImageCapture::errorOccurred, this,
                [this](int, QImageCapture::Error error, const QString &text) {
                    emit failed(CaptureErrorText(error, text));
                });
    }

    QStringList deviceNames() const override
    {
        QStringList names;
        for (const QCameraDevice &d : QMediaDevices::videoInputs())
            names << d.description();
        return names;
    }
    void setDeviceIndex(int index) override
    {
        const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
        // An index out of range becomes 0: with three devices 2 stays and 3 gives 0. Before the
        // camera is made the index is only kept, for start() to use.
        index_ = index >= 0 && index < devices.size() ? index : 0;
        if (camera_)
            camera_->setCameraDevice(devices.value(index_));
    }
    int deviceIndex() const override { return index_; }
    void start() override
    {
        const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
        if (devices.isEmpty()) {
            state_ = State::NoDevice;
            emit stateChanged();
            return;
        }
        // Made and connected once; connecting at each start() would make one change arrive several
        // times.
        if (!camera_) {
            camera_ = std::make_unique<QCamera>(devices.value(index_));
            session_.setCamera(camera_.get());
            connect(camera_.get(), &QCamera::activeChanged, this, [this](bool active) {
                state_ = active ? State::Running : State::Inactive;
                emit stateChanged();
            });
            connect(camera_.get(), &QCamera::errorOccurred, this,
                    [this](QCamera::Error, const QString &text) {
                        Q_UNUSED(text);
                        state_ = State::Failed;
                        emit stateChanged();
                    });
        }
        // Set before start(), because activeChanged may come from within that call and its state
        // must be the one that stays.
        state_ = State::Initializing;
        camera_->start();
    }
    bool isActive() const override { return camera_ && camera_->isActive(); }
    State state() const override { return state_; }
    // Several formats may share one size, so each size is listed once: 640x480 twice and 1280x720
    // give two entries, and index 1 is 1280x720 for setResolutionIndex(). Empty until start() has
    // made the camera.
    QList<QSize> resolutions() const override
    {
        QList<QSize> sizes;
        if (camera_)
            for (const QCameraFormat &f : camera_->cameraDevice().videoFormats())
                if (!sizes.contains(f.resolution()))
                    sizes << f.resolution();
        return sizes;
    }
    void setResolutionIndex(int index) override
    {
        if (!camera_)
            return;
        const QList<QSize> sizes = resolutions();
        if (index < 0 || index >= sizes.size())
            return;
        // Takes the first format of that size in the device's order, whatever its pixel format or
        // frame rate.
        for (const QCameraFormat &f : camera_->cameraDevice().videoFormats())
            if (f.resolution() == sizes[index]) {
                camera_->setCameraFormat(f);
                return;
            }
    }
    void capture() override { capture_.capture(); }
    QWidget *view() override { return view_; }

  private:
    QVideoWidget *view_;
    QMediaCaptureSession session_;
    QImageCapture capture_;
    // Declared after the capture and the session, so it is destroyed before them.
    std::unique_ptr<QCamera> camera_;
    int index_ = 0;
    State state_ = State::Inactive;
};

CameraFactory &factory()
{
    // Built on the first call, so it exists even when another file's static initialiser sets a
    // factory.
    static CameraFactory f;
    return f;
}

} // namespace

void SetCameraFactory(CameraFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<CameraDevice> MakeCameraDevice(QWidget *viewParent)
{
    // A factory that has been set takes the place of the Qt camera; the caller owns the device
    // either way.
    if (factory())
        return factory()(viewParent);
    return std::make_unique<QtCameraDevice>(viewParent);
}
