// Refused file work names its cause as a clerk reads it: each cause made for real (a folder the
// user may not write into, a name that is not there, a folder where a file was meant, a name too
// long, a read-only disk, a full one) is said in Chinese.
#include "ModeOverride.h"
#include "SmallDisk.h"

#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace
{

bool MakeReadOnly(const SmallDisk &disk)
{
    return disk.mounted() && ::mount(nullptr, QFile::encodeName(disk.path()).constData(), nullptr,
                                     MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

class ClerkLastFaultsFileReasons : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath("locked"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("folder"));
        ASSERT_EQ(::chmod(QFile::encodeName(locked()).constData(), 0555), 0);
    }
    void TearDown() override { ::chmod(QFile::encodeName(locked()).constData(), 0755); }
    QString locked() const { return dir.filePath("locked"); }

    QTemporaryDir dir;
};

TEST_F(ClerkLastFaultsFileReasons, RefusedFileWorkNamesItsCauseInChinese)
{
    SmallDisk readOnly(64 << 10);
    const bool readOnlyMounted = MakeReadOnly(readOnly);
    SmallDisk full(64 << 10);
    const bool fullMounted = full.leaveRoom(0);
    struct Case {
        const char *label;
        std::function<QString()> refusal;
        QString reason;
        bool needs = true; // what the case needs could be had here
        bool needsModes = false;
    };
    const Case cases[] = {
        {"a folder the user may not write into",
         [&] { return WriteWholeFile(locked() + "/报销.txt", "x"); }, "没有权限", true, true},
        {"a copy of a file that is not there",
         [&] {
             return CopyFileWhole(dir.filePath("没有的.pdf"), dir.filePath("副本.pdf")).failure;
         },
         "文件或文件夹不存在"},
        {"a copy of a folder",
         [&] { return CopyFileWhole(dir.filePath("folder"), dir.filePath("副本.pdf")).failure; },
         "是文件夹，不是文件"},
        {"a name too long for the file system",
         [&] { return WriteWholeFile(dir.filePath(QString(300, 's') + ".txt"), "x"); },
         "文件名过长"},
        {"a read-only disk", [&] { return WriteWholeFile(readOnly.file("报销.txt"), "x"); },
         "磁盘只读，不能写入", readOnlyMounted},
        {"a full disk",
         [&] { return WriteWholeFile(full.file("报销.txt"), QByteArray(256 << 10, 'x')); },
         "磁盘空间不足", fullMounted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.needs)
            continue; // no disk of its own can be mounted here
        std::unique_ptr<ModeOverrideDropped> modes;
        if (c.needsModes) {
            modes = std::make_unique<ModeOverrideDropped>();
            if (!modes->modesHold())
                continue; // the modes of folders cannot be made to hold here
        }
        EXPECT_EQ(c.refusal(), c.reason);
    }
}

} // namespace
