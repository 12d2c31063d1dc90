// 压缩数据 and the backup on exit that fail say which file or folder failed and why: in a 提示
// box of the main window under "压缩失败！" / "备份失败！" and in the error log; with the error log
// itself unwritable the box still says why.
#include "FileContents.h"
#include "MainWindowFixture.h"
#include "ModeOverride.h"
#include "SmallDisk.h"

#include "admin/DataCompaction.h"
#include "app/ui/MainExit.h"
#include "app/ui/MainTools.h"
#include "backup/BackupRun.h"
#include "common/WholeFile.h"
#include "data/Connections.h"
#include "data/DataModule.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cerrno>

namespace
{

class InstallsAsSetUpRefusals : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        main->show();
        ASSERT_TRUE(locked.isValid());
    }
    void TearDown() override
    {
        ::chmod(QFile::encodeName(locked.path()).constData(), 0755);
        MainWindowTest::TearDown();
        CompactDataFileEngine = nullptr;
    }
    // The error log made unwritable: a regular file where its folder goes.
    void makeErrorLogUnwritable()
    {
        QDir(folder.file("ErrorLog")).removeRecursively();
        WriteFile(folder.file("ErrorLog"), "not a folder");
    }
    void lockFolder() { ASSERT_EQ(::chmod(QFile::encodeName(locked.path()).constData(), 0555), 0); }
    void expectLogged(bool logWritable, const QString &entry)
    {
        if (logWritable) {
            EXPECT_TRUE(folder.errorLogText().contains(entry))
                << folder.errorLogText().toStdString();
        } else {
            EXPECT_TRUE(QFileInfo(folder.file("ErrorLog")).isFile());
            EXPECT_EQ(ReadAll(folder.file("ErrorLog")), "not a folder");
        }
    }

    // A folder outside the program folder that the program may read but not write into.
    QTemporaryDir locked;
};

// The data file kept through a link on a disk that cannot take the compacted data: 压缩数据 names
// the data file and the reason, and the data stays as it was.
TEST_F(InstallsAsSetUpRefusals, CompactionNamesTheDataFileItCouldNotCompactAndWhy)
{
    SmallDisk disk{16 * 1024 * 1024};
    if (!disk.mounted())
        GTEST_SKIP() << "a disk of its own can be mounted by root only";
    CompactDataFileEngine = [] { return CompactDataFile(); };
    CloseThreadConnections();
    const QString real = disk.file("kept.db");
    ASSERT_TRUE(QFile::copy(folder.dataFile(), real));
    ASSERT_TRUE(QFile::remove(folder.dataFile()));
    ASSERT_TRUE(QFile::link(real, folder.dataFile()));
    folder.execData("create table bulk(x blob)");
    for (int i = 0; i < 60; ++i)
        folder.execData("insert into bulk values(randomblob(20000))");
    folder.execData("delete from bulk where rowid % 2 = 0;"
                    "insert into aa_unit(unitid,name) values(999,'压缩前');"
                    "pragma wal_checkpoint(truncate)");
    for (bool logWritable : {true, false}) {
        SCOPED_TRACE(logWritable ? "the error log written" : "the error log unwritable");
        if (!logWritable)
            makeErrorLogUnwritable();
        boxes.texts.clear();
        ASSERT_TRUE(disk.leaveRoom(64 * 1024));
        main->RunCommand("compactData");
        ASSERT_TRUE(WaitForBackgroundThreads(30000));
        disk.lift();
        ASSERT_EQ(boxes.texts.size(), 1);
        const QString said = boxes.texts.first();
        EXPECT_EQ(said, "压缩失败！\n无法压缩数据文件：" + folder.dataFile() + "（" +
                            FileErrorText(ENOSPC) + "）");
        EXPECT_EQ(boxes.captions.last(), "提示");
        expectLogged(logWritable,
                     "[Compact_10000] [0_-1_0] " + said.mid(QString("压缩失败！\n").size()));
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalar("select name from aa_unit where unitid=999").value_or(QVariant()),
                  QVariant("压缩前"));
        EXPECT_EQ(conn.scalarInt("select count(*) from bulk"), 30);
        conn.exec("pragma wal_checkpoint(truncate)");
    }
}

// The backup folder (B_path) is a folder the program may not write into: the exit shows why
// no backup was made before the program ends.
TEST_F(InstallsAsSetUpRefusals, AFailedExitBackupIsShownBeforeTheProgramEnds)
{
    MainHooks.backupOnExit = [](const QDateTime &now) { return RunExitBackup(now, OperatorName); };
    TheDataModule->updateBackupSettings([&](BackupSettings &s) {
        s.BackupOnExit = 1;
        s.AutoBackupFolder = locked.path();
    });
    const QString archive =
        locked.filePath(BackupNameStem(OperatorName, ExitBackupKind, Now()) + ".zip");
    const QString reason =
        "写入备份文件失败：无法创建文件：" + archive + "（" + FileErrorText(EACCES) + "）";
    for (bool logWritable : {true, false}) {
        SCOPED_TRACE(logWritable ? "the error log written" : "the error log unwritable");
        if (!logWritable)
            makeErrorLogUnwritable();
        main = std::make_unique<MainWindow>(); // one exit per window
        main->show();
        boxes.texts.clear();
        boxes.captions.clear();
        int terminationsAtBox = -1;
        SetMessageBoxAnswerer(
            [&](const QString &caption, const QString &text, QMessageBox::StandardButtons) {
                boxes.captions << caption;
                boxes.texts << text;
                terminationsAtBox = terminations;
                return QMessageBox::Ok;
            });
        const int before = terminations;
        lockFolder();
        {
            ModeOverrideDropped modes;
            if (!modes.modesHold())
                GTEST_SKIP() << "the modes of folders cannot be made to hold here";
            StartExitWorker(*main);
            ASSERT_TRUE(WaitForBackgroundThreads(30000));
        }
        EXPECT_EQ(boxes.texts, QStringList{"备份失败！\n" + reason});
        EXPECT_EQ(boxes.captions, QStringList{"提示"});
        EXPECT_EQ(terminationsAtBox, before); // shown while the program still runs
        EXPECT_EQ(terminations, before + 1);
        EXPECT_FALSE(QFileInfo::exists(archive));
        expectLogged(logWritable, "[S_10000] [0_-1_-1] " + reason);
        ::chmod(QFile::encodeName(locked.path()).constData(), 0755);
    }
}

} // namespace
