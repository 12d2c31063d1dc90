// The backup commands as the operator runs them from the main window.

#include "BackupFixtures.h"
#include "BoxRecorder.h"

#include "app/ui/MainExit.h"
#include "app/ui/MainWindow.h"
#include "backup/ui/BackupCommands.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/IniFile.h"
#include "common/ui/BusyState.h"

#include <QFileDialog>
#include <QTemporaryDir>

namespace
{

// Appears in generated archive names as 20250314093015, which the tests below compare literally.
const QDateTime CommandTime(QDate(2025, 3, 14), QTime(9, 30, 15));

// Runs commands against a real main window while the file dialog, message boxes and program end
// are answered by the test. Commands finish on background threads, so a test waits with
// WaitForBackgroundThreads before it looks at boxes, archives or history rows.
class BackupCommandTest : public BackupTest
{
  protected:
    void SetUp() override
    {
        BackupTest::SetUp();
        SetFixedNow(CommandTime);
        OperatorRightsKind = QStringLiteral("管理员权限");
        // The hooks are global: they are emptied first, then set before the window is built, so
        // nothing it starts can meet a hook left by another test.
        MainHooks = {};
        MainHooks.startStartupRun = [](MainWindow &) {};
        // Counts the end of the program instead of making it, as a real one would end the test
        // process.
        MainHooks.terminateApplication = [this] { ++terminations; };
        main = std::make_unique<MainWindow>();
    }
    void TearDown() override
    {
        // The wait comes first, because a worker may still need the window, the hooks and the
        // fixed clock that the next lines take away.
        WaitForBackgroundThreads(30000);
        SetModalDialogHandler({});
        main.reset();
        // The termination hook holds a pointer to this fixture and must not outlive it.
        MainHooks = {};
        SetFixedNow(QDateTime());
        BackupTest::TearDown();
    }
    // Answers the save dialog with a path, or cancels it with an empty one.
    void answerFileDialog(const QString &path)
    {
        // The handler stays in place for later dialogs too, until it is replaced or TearDown drops
        // it. It records what the dialog shows before answering, so a cancelled dialog leaves its
        // traces as well.
        SetModalDialogHandler([this, path](QDialog *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            dialogTitles << dialog->windowTitle();
            proposed << (files ? QFileInfo(files->selectedFiles().value(0)).fileName() : QString());
            filters << (files ? files->nameFilters().join('|') : QString());
            if (files) {
                folders << files->directory().absolutePath();
                labels << files->labelText(QFileDialog::FileName) + "|" +
                              files->labelText(QFileDialog::Accept) + "|" +
                              files->labelText(QFileDialog::Reject);
            }
            if (path.isEmpty())
                return int(QDialog::Rejected);
            // The selection has to be made before Accepted is returned, since the command can only
            // read the chosen path from the dialog afterwards.
            files->selectFile(path);
            return int(QDialog::Accepted);
        });
    }

    BoxRecorder boxes;
    std::unique_ptr<MainWindow> main;
    // One entry per dialog shown, so comparing with a one-element list also proves that the dialog
    // came up just once.
    QStringList dialogTitles, proposed, filters, folders, labels;
    int terminations = 0;
};

TEST_F(BackupCommandTest, TheOperatorBacksUpByHandAndSeesTheResultAfterTheBusyState)
{
    const QString archive = folder.file("chosen/周备份.zip");
    QDir().mkpath(folder.file("chosen"));
    answerFileDialog(archive);
    // Starts as true so that the check below fails if no box is ever shown.
    bool busyWhenBoxShown = true;
    // This answerer does the recording itself, adding to boxes.texts, because it must also catch
    // the busy state at the moment the box appears.
    SetMessageBoxAnswerer([&](const QString &, const QString &text, QMessageBox::StandardButtons) {
        boxes.texts << text;
        busyWhenBoxShown = IsBusy();
        return QMessageBox::Ok;
    });

    main->RunCommand("manualBackup");
    // RunCommand returns while the backup is still running, so this must be checked before the
    // wait.
    EXPECT_TRUE(IsBusy()); // over the main window, ribbon included
    ASSERT_TRUE(WaitForBackgroundThreads(30000));

    EXPECT_EQ(dialogTitles, QStringList{"备份文件"});
    // The proposed name is built from the operator and the fixed time; the operator's own choice,
    // 周备份.zip, replaces it.
    EXPECT_EQ(proposed, QStringList{"16.1_管理员_手动备份_20250314093015.zip"});
    // in Chinese, opening in the program folder (no backup folder yet), never the working one
    EXPECT_EQ(labels, QStringList{"文件名：|保存|取消"});
    EXPECT_EQ(folders, QStringList{QDir(AppFolder).absolutePath()});
    EXPECT_EQ(boxes.texts, QStringList{"备份成功！"});
    EXPECT_FALSE(busyWhenBoxShown);
    EXPECT_EQ(ZipEntryNames(archive).size(), 1);
    EXPECT_EQ(historyRowCount(), 1);
}

// With the settings' local backup folder in place the dialog opens there.
TEST_F(BackupCommandTest, TheSaveDialogOpensInTheBackupFolder)
{
    const QString backups = folder.file("备份/本地");
    QDir().mkpath(backups);
    ASSERT_TRUE(TheDataModule);
    TheDataModule->updateBackupSettings([&](BackupSettings &s) { s.AutoBackupFolder = backups; });
    answerFileDialog(QString());
    main->RunCommand("manualBackup");
    ASSERT_TRUE(WaitForBackgroundThreads(30000));
    EXPECT_EQ(folders, QStringList{QDir(backups).absolutePath()});
}

TEST_F(BackupCommandTest, CancellingTheDialogDoesNothing)
{
    answerFileDialog(QString());
    main->RunCommand("manualBackup");
    ASSERT_TRUE(WaitForBackgroundThreads(30000));
    // Proves that the command got as far as the dialog, so the empty results below come from the
    // cancelling.
    EXPECT_EQ(dialogTitles.size(), 1);
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(historyRowCount(), 0);
    EXPECT_FALSE(IsBusy());
}

TEST_F(BackupCommandTest, CommandsRefuseOperatorsWithoutTheRight)
{
    OperatorRightsKind = QStringLiteral("其他权限");
    OperatorRights = QStringLiteral("0100102");
    // Any dialog that opened despite the missing right would be recorded and closed at once,
    // instead of holding up the test.
    SetModalDialogHandler([this](QDialog *d) {
        dialogTitles << d->windowTitle();
        return int(QDialog::Rejected);
    });
    for (const char *command :
         {"manualBackup", "backupConfiguration", "backupHistory", "restoreData"})
        main->RunCommand(command);
    EXPECT_TRUE(dialogTitles.isEmpty());
    // Each of the four commands gives one box, in the order they were run, so index 0 belongs to
    // manualBackup and index 1 to backupConfiguration. The assertion also guards those two
    // indexes.
    ASSERT_EQ(boxes.texts.size(), 4);
    EXPECT_TRUE(boxes.texts[0].contains("员工目录->员工资料->备份数据"));
    EXPECT_TRUE(boxes.texts[1].contains("勾选管理员标志"));
}

TEST_F(BackupCommandTest, LeavingTheProgramWithBackupOnExitLeavesAnArchive)
{
    // SetUp emptied the hooks, so a test that wants a backup on exit has to connect it itself.
    MainHooks.backupOnExit = [](const QDateTime &now) { return RunExitBackup(now, OperatorName); };
    changeSettings([](BackupSettings &s) {
        s.BackupOnExit = 1;
        // With no folder set, the archive goes into 自动备份数据 inside the program folder.
        s.AutoBackupFolder.clear();
    });
    StartExitWorker(*main);
    ASSERT_TRUE(WaitForBackgroundThreads(30000));
    EXPECT_EQ(terminations, 1);
    const QString stem = "16.1_管理员_退出备份_20250314093015";
    // The archive and the data copy inside it share one stem; only the endings differ, .zip
    // outside and _data.bak inside.
    EXPECT_EQ(ZipEntryNames(folder.file("自动备份数据/" + stem + ".zip")),
              QStringList{stem + "_data.bak"});
    EXPECT_EQ(IniFile(folder.file("config.ini")).readString("Bak_Cfg", "B_lastdate0"),
              "2025-03-14 09:30:15");
}

// A flag of 2 is not zero, yet it must not count as switched on. The program still ends once,
// without an archive folder or a history row.
TEST_F(BackupCommandTest, NoBackupOnExitUnlessTheFlagIsOne)
{
    MainHooks.backupOnExit = [](const QDateTime &now) { return RunExitBackup(now, OperatorName); };
    changeSettings([](BackupSettings &s) { s.BackupOnExit = 2; });
    StartExitWorker(*main);
    ASSERT_TRUE(WaitForBackgroundThreads(30000));
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(QFileInfo::exists(folder.file("自动备份数据")));
    EXPECT_EQ(historyRowCount(), 0);
}

// The backup folder inside the program folder a link to another disk (a NAS mount), as B_path:
// the manual backup saved there and the backup on exit land where the link leads and are
// recorded; when they expire, their archives go with their rows. Nothing is logged as failed.
class InstallsAsSetUpBackupFolder : public BackupCommandTest
{
};

TEST_F(InstallsAsSetUpBackupFolder, BackupsLandInALinkedFolderAndExpireWithTheirRows)
{
    QTemporaryDir nas;
    const QString linked = folder.file("备份");
    // The link stands inside the program folder, while its target is a temporary folder outside
    // it.
    ASSERT_TRUE(QFile::link(nas.path(), linked));
    changeSettings([&](BackupSettings &s) {
        s.BackupOnExit = 1;
        s.AutoBackupFolder = linked;
        s.BackupRetentionDays = 30;
    });

    // The chosen name carries no time stamp, unlike that of the exit archive, and yet both must
    // expire below.
    answerFileDialog(linked + "/周备份.zip");
    main->RunCommand("manualBackup");
    ASSERT_TRUE(WaitForBackgroundThreads(30000));
    EXPECT_EQ(boxes.texts, QStringList{"备份成功！"});
    // Read through the target's own path, which shows that the archive went through the link and
    // did not replace it with a plain folder.
    EXPECT_EQ(ZipEntryNames(nas.filePath("周备份.zip")).size(), 1);

    MainHooks.backupOnExit = [](const QDateTime &now) { return RunExitBackup(now, OperatorName); };
    StartExitWorker(*main);
    ASSERT_TRUE(WaitForBackgroundThreads(30000));
    EXPECT_EQ(terminations, 1);
    const QString stem = "16.1_管理员_退出备份_20250314093015";
    EXPECT_EQ(ZipEntryNames(nas.filePath(stem + ".zip")), QStringList{stem + "_data.bak"});
    // One row for the manual backup and one for the backup on exit.
    EXPECT_EQ(historyRowCount(), 2);
    EXPECT_FALSE(folder.errorLogText().contains("S_10000")) << folder.errorLogText().toStdString();

    // Moves the clock from 14 March to 23 April, so both backups are 40 days old and past the
    // limit of 30.
    SetFixedNow(CommandTime.addDays(40));
    RemoveExpiredBackups(30);
    EXPECT_EQ(historyRowCount(), 0);
    // Hidden files are listed too, so a leftover temporary file would fail the test as well as a
    // remaining archive.
    EXPECT_EQ(QDir(nas.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    // Expiry clears the archives but must leave the link itself in place, or later backups would
    // no longer reach the other disk.
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
}

} // namespace
