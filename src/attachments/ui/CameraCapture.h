#pragma once
// 图像采集: takes pictures with a camera and saves them into "T_Camera" for the batch editor,
// which adds each saved picture as a pending attachment.

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <memory>

class CameraDevice;
class QComboBox;
class QLabel;
class QPushButton;

class CameraCapture : public QDialog
{
    Q_OBJECT
  public:
    explicit CameraCapture(QWidget *parent = nullptr);
    ~CameraCapture() override;

    // The snapshots saved in this opening, in saving order (at most 100).
    const QStringList &snapshotPaths() const { return snapshotPaths_; }
    bool snapshotsSaved() const { return !snapshotPaths_.isEmpty(); }
    const QImage &snapshot() const { return snapshot_; }
    QComboBox *resolutionBox() const { return resolutions_; }
    QString stateText() const;

    void StartCamera();
    void TakeSnapshot();
    void SaveSnapshot();

  protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

  private:
    void cameraStateChanged();
    void resolutionChosen(int position);
    void showSnapshot(const QImage &frame);
    void writeSettings();

    std::unique_ptr<CameraDevice> camera_;
    int configuredDevice_ = 0;
    int configuredResolution_ = 0;
    bool settingsStored_ = false; // config.ini held both values when the window opened
    bool listReady_ = false;
    bool started_ = false;
    bool shown_ = false;
    bool settingsWritten_ = false;
    QImage snapshot_;
    QStringList snapshotPaths_;

    QComboBox *resolutions_ = nullptr;
    QLabel *snapshotView_ = nullptr;
    QLabel *stateLabel_ = nullptr;
};
