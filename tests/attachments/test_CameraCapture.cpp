/*
 * Drives the camera window with a fake device, so that no hardware is needed. The fixture installs
 * a factory through which the window gets its FakeCamera, and the tests then watch both ends: what
 * the window shows and what it set on the fake. They cover the device and size kept in config.ini,
 * the snapshots saved as files and handed to the attachment editor, and the messages when a folder
 * or the settings cannot be written. Settings are written when the window closes, so tests call
 * reject() before they read them back.
 */
#include "AttachmentFixture.h"
#include "FileModes.h"
#include "UnwritableSettings.h"

#include <QComboBox>

#include <unistd.h>

#include "attachments/ui/AttachmentEditor.h"
#include "attachments/ui/CameraCapture.h"
#include "attachments/ui/CameraDevice.h"
#include "common/IniFile.h"

namespace
{

// A camera with two devices and three frame sizes that runs as soon as it starts.
class FakeCamera : public CameraDevice
{
  public:
    // The parent widget owns view_ and deletes it; the camera keeps just the pointer.
    explicit FakeCamera(QWidget *parent) : view_(new QWidget(parent)) {}
    QStringList deviceNames() const override { return devices; }
    void setDeviceIndex(int index) override { device = index; }
    int deviceIndex() const override { return device; }
    // Without devices the camera stays inactive and emits nothing, which is how the window meets a
    // computer that has no camera.
    void start() override
    {
        ++starts;
        if (devices.isEmpty())
            return;
        running = true;
        emit stateChanged();
    }
    bool isActive() const override { return running; }
    State state() const override { return running ? State::Running : State::Inactive; }
    QList<QSize> resolutions() const override { return sizes; }
    void setResolutionIndex(int index) override { resolution = index; }
    // The frame is emitted before capture() returns, so tests need not wait for it. It is emitted
    // even when the camera is not running, so a window without a camera must not get as far as
    // this call.
    void capture() override
    {
        QImage frame(32, 24, QImage::Format_RGB32);
        frame.fill(Qt::magenta);
        emit captured(frame);
    }
    QWidget *view() override { return view_; }

    QStringList devices = {"cam0", "cam1"};
    QList<QSize> sizes = {{640, 480}, {1280, 720}, {1920, 1080}};
    int device = -1, resolution = -1, starts = 0;
    bool running = false;
    QWidget *view_;
};

class CameraTest : public AttachmentWindowTest
{
  protected:
    // The camera of the window made last. The window's side owns it through the unique_ptr, so
    // this pointer must not be used once that window is gone.
    FakeCamera *fake = nullptr;
    // Copied into each camera as the factory makes it, so a test has to change the list before it
    // creates the window.
    QStringList devices = {"cam0", "cam1"};
    void SetUp() override
    {
        AttachmentWindowTest::SetUp();
        SetCameraFactory([this](QWidget *parent) {
            auto camera = std::make_unique<FakeCamera>(parent);
            camera->devices = devices;
            fake = camera.get();
            return camera;
        });
    }
    void TearDown() override
    {
        // The factory captures this fixture; left installed, it would be called with a dangling
        // pointer by a later window.
        SetCameraFactory({});
        AttachmentWindowTest::TearDown();
    }
    IniFile ini() const { return IniFile(folder.file("config.ini")); }
};

TEST_F(CameraTest, StoredSettingsChooseDeviceAndResolutionAndAreWrittenBack)
{
    ini().writeInteger("Camera_Cfg", "DeviceIndex", 1);
    ini().writeInteger("Camera_Cfg", "ResolutionIndex", 3);
    {
        CameraCapture camera;
        camera.show();
        EXPECT_EQ(fake->device, 1);
        // The box has one entry ahead of the three sizes, so entry n above 0 means size n - 1: the
        // stored 3 selects 1920 x 1080, index 2 on the fake.
        EXPECT_EQ(camera.resolutionBox()->count(), 4);
        EXPECT_EQ(camera.resolutionBox()->currentIndex(), 3);
        EXPECT_EQ(camera.resolutionBox()->itemText(1), "640 x 480");
        EXPECT_EQ(fake->resolution, 2);
        camera.resolutionBox()->setCurrentIndex(1);
        EXPECT_EQ(fake->resolution, 0); // entries 0 and 1 both mean the first size
        camera.reject();
    }
    EXPECT_EQ(ini().readInteger("Camera_Cfg", "DeviceIndex", -1), 1); // the device in use
    EXPECT_EQ(ini().readInteger("Camera_Cfg", "ResolutionIndex", -1), 1);

    ini().writeInteger("Camera_Cfg", "ResolutionIndex", 9); // beyond the list: entry 0
    CameraCapture again;
    again.show();
    EXPECT_EQ(again.resolutionBox()->currentIndex(), 0);
    EXPECT_EQ(fake->resolution, 0);
}

// With no device there is no choice to keep, so closing must leave the stored 1 and 2 as they are
// for the day a camera is connected again.
TEST_F(CameraTest, WithoutCameraShowsMessageAndKeepsStoredSettings)
{
    devices.clear();
    ini().writeInteger("Camera_Cfg", "DeviceIndex", 1);
    ini().writeInteger("Camera_Cfg", "ResolutionIndex", 2);
    {
        CameraCapture camera;
        camera.show();
        EXPECT_TRUE(camera.stateText().contains("未检测到摄像头"));
        EXPECT_FALSE(camera.resolutionBox()->isVisible());
        camera.TakeSnapshot(); // nothing to take
        BoxRecorder boxes;
        camera.SaveSnapshot();
        EXPECT_EQ(boxes.texts, QStringList({"当前无图像！"}));
        camera.reject();
    }
    EXPECT_EQ(ini().readInteger("Camera_Cfg", "DeviceIndex", -1), 1);
    EXPECT_EQ(ini().readInteger("Camera_Cfg", "ResolutionIndex", -1), 2);
}

TEST_F(CameraTest, SavedSnapshotsBecomePendingRowsOfTheEditor)
{
    // Under mask 022 files and folders made with default modes come out as 0644 and 0755, so the
    // 0600 and 0700 below show that the program narrows them itself.
    ScopedUmask umask(022);
    AttachmentEditor editor;
    editor.show();
    settle();
    BoxRecorder boxes;
    // Stands in for the operator while TakeCameraShots() has the window open. Three snapshots are
    // saved and one file is removed, so two rows are expected; they are added although the dialog
    // ends as Rejected.
    SetModalDialogHandler([&](QDialog *d) {
        auto *camera = qobject_cast<CameraCapture *>(d);
        camera->show();
        for (int i = 0; i < 3; ++i) {
            camera->TakeSnapshot();
            camera->SaveSnapshot();
        }
        QFile::remove(camera->snapshotPaths().at(1)); // gone before the editor adds it
        camera->reject();
        return int(QDialog::Rejected);
    });
    editor.TakeCameraShots();
    EXPECT_EQ(boxes.texts, QStringList({"保存成功！", "保存成功！", "保存成功！"}));
    ASSERT_EQ(editor.rows().rowCount(), 2);
    EXPECT_EQ(editor.rows().text(0, "filetype"), ".png");
    EXPECT_TRUE(editor.rows().text(0, "filepath").startsWith(folder.file("T_Camera/")));
    EXPECT_EQ(ModeOf(editor.rows().text(0, "filepath")), 0600);
    EXPECT_EQ(ModeOf(folder.file("T_Camera")), 0700);
}

TEST_F(CameraTest, UnwritableSnapshotIsReportedAndCountsNothing)
{
    CameraCapture camera;
    camera.show();
    camera.TakeSnapshot();
    ASSERT_FALSE(camera.snapshot().isNull());
    // Files where the folder and the user's own beside it should be.
    const QString own = folder.file("T_Camera-" + QString::number(::geteuid()));
    // Both names are taken by plain files, so neither can become a folder. The message names the
    // second, the one tried last.
    for (const QString &name : {folder.file("T_Camera"), own}) {
        QFile block(name);
        ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    }
    BoxRecorder boxes;
    camera.SaveSnapshot();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0].toStdString(),
              ("保存失败！无法创建目录：" + own + "（不是文件夹）").toStdString());
    EXPECT_FALSE(camera.snapshotsSaved());
    EXPECT_FALSE(camera.snapshot().isNull()); // still shown, can be saved later
    camera.reject();
}

// The device and size in use that config.ini cannot take (links in a loop, a link into a folder
// that may not be written): closing the window says so with the file and the reason. Values the
// file holds already are not written again, so a window closed unchanged says nothing.
using SettingWriteFailuresCamera = CameraTest;

TEST_F(SettingWriteFailuresCamera, ClosingSaysWhyTheChoiceWasNotKept)
{
    for (const UnwritableKind kind :
         {UnwritableKind::LinkLoop, UnwritableKind::FolderNotWritable}) {
        SCOPED_TRACE(UnwritableSettings::name(kind));
        // Made before the window and destroyed after it, so config.ini stays unwritable for as
        // long as the window might write.
        UnwritableSettings unwritable(folder.file("config.ini"), kind);
        ASSERT_TRUE(unwritable.ready());
        BoxRecorder boxes;
        CameraCapture camera;
        camera.show();
        camera.resolutionBox()->setCurrentIndex(2);
        camera.reject();
        EXPECT_EQ(boxes.texts, QStringList{"设置失败！详细信息：" + unwritable.failureText()});
    }

    // These values have to be written while the file still accepts them, before UnwritableSettings
    // is set up. The window then opens with device 1 and entry 2 and has nothing new to write on
    // closing.
    ini().writeInteger("Camera_Cfg", "DeviceIndex", 1);
    ini().writeInteger("Camera_Cfg", "ResolutionIndex", 2);
    UnwritableSettings unwritable(folder.file("config.ini"), UnwritableKind::FolderNotWritable);
    BoxRecorder boxes;
    CameraCapture camera;
    camera.show();
    camera.reject();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    EXPECT_EQ(ini().readInteger("Camera_Cfg", "ResolutionIndex", -1), 2);
}

} // namespace
