#pragma once
// The camera as the capture window uses it, so that tests can put a fake camera in its place.

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

class CameraDevice : public QObject
{
    Q_OBJECT
  public:
    enum class State { Inactive, Initializing, Running, NoDevice, Failed };

    using QObject::QObject;
    ~CameraDevice() override = default;

    virtual QStringList deviceNames() const = 0;
    // Chooses the device used at the next start (an index out of range chooses the first).
    virtual void setDeviceIndex(int index) = 0;
    virtual int deviceIndex() const = 0;
    virtual void start() = 0;
    virtual bool isActive() const = 0;
    virtual State state() const = 0;
    // The frame sizes the open device offers.
    virtual QList<QSize> resolutions() const = 0;
    virtual void setResolutionIndex(int index) = 0;
    // Asks for the current frame; it arrives through captured.
    virtual void capture() = 0;
    // The live picture.
    virtual QWidget *view() = 0;

  signals:
    void stateChanged();
    void captured(const QImage &frame);
    // A capture that failed.
    void failed(const QString &message);
};

// Makes the camera of the capture window; tests replace it.
using CameraFactory = std::function<std::unique_ptr<CameraDevice>(QWidget *viewParent)>;
void SetCameraFactory(CameraFactory factory);
std::unique_ptr<CameraDevice> MakeCameraDevice(QWidget *viewParent);
