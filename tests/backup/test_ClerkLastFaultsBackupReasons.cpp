// The backup on exit that cannot write its archive names the cause as a clerk reads it, while
// the error log keeps the system's own text with the error's name and number.
#include "BackupFixtures.h"
#include "ModeOverride.h"

#include "backup/BackupRun.h"
#include "common/Clock.h"

#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace
{

class ClerkLastFaultsBackupReasons : public BackupTest
{
  protected:
    void TearDown() override
    {
        ::chmod(QFile::encodeName(locked.path()).constData(), 0755);
        SetFixedNow(QDateTime());
        BackupTest::TearDown();
    }

    QTemporaryDir locked; // a backup folder the program may read but not write into
};

TEST_F(ClerkLastFaultsBackupReasons, AnArchiveThatCannotBeMadeIsSaidInChineseAndLoggedAsIs)
{
    SetFixedNow(QDateTime(QDate(2025, 3, 14), QTime(17, 45)));
    changeSettings([&](BackupSettings &s) {
        s.BackupOnExit = 1;
        s.AutoBackupFolder = locked.path();
    });
    ASSERT_EQ(::chmod(QFile::encodeName(locked.path()).constData(), 0555), 0);
    const QString archive =
        locked.filePath(BackupNameStem(OperatorName, ExitBackupKind, Now()) + ".zip");
    ModeOverrideDropped modes;
    if (!modes.modesHold())
        GTEST_SKIP() << "the modes of folders cannot be made to hold here";
    EXPECT_EQ(RunExitBackup(Now(), OperatorName),
              "备份失败！\n写入备份文件失败：无法创建文件：" + archive + "（没有权限）");
    const QString log = folder.errorLogText();
    EXPECT_TRUE(
        log.contains("[File_10001] [0_-1_0] " + archive + "：Permission denied (EACCES, errno 13)"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("[S_10000] [0_-1_-1] 写入备份文件失败：无法创建文件：" + archive +
                             "（没有权限）"))
        << log.toStdString();
}

} // namespace
