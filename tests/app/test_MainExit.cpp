/*
 * Closes the main window in different ways and checks what the exit leaves behind: the question,
 * the backup, the work folder, the updater and the termination. The fixture puts a recording
 * backup hook and an updater path into globals, a test then closes the window or runs an exit
 * command, and the work goes on in background threads. Results must therefore be read after
 * WaitForBackgroundThreads has returned. The hook, the updater's path and key and the confirm flag
 * are global state, so what a test changes has to be set back for the next one.
 */
#include "MainWindowFixture.h"
#include "WaitBoxes.h"

#include "common/ui/BusyState.h"

#include <QLabel>

#include "UpdaterKeys.h"

#include "admin/OnlineUpdate.h"
#include "app/ui/MainExit.h"
#include "data/DataModule.h"

#include <QDir>
#include <QFile>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Keeps the processes started detached meanwhile (forked twice, as the updater is) as children
// of this process: such a start is seen as soon as it has been made, whether the process still
// runs or has already ended.
class DetachedStarts
{
  public:
    // As subreaper this process becomes the parent of descendants whose own parent has ended. It
    // must be set before the start under test, or the orphan goes to another process and is not
    // counted.
    DetachedStarts() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~DetachedStarts()
    {
        // Waits for each counted process to end and reaps it, so no zombie stays behind and no
        // script still runs when the test is over.
        for (pid_t pid : running_)
            waitpid(pid, nullptr, 0);
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    // How many children of this process run, or ran, the program file of the name.
    int of(const QString &fileName)
    {
        // The kernel cuts the name to 15 bytes, so a longer file name has to be cut alike to
        // match; QvnUpgrader.sh, with 14, fits whole.
        const QByteArray command = fileName.toUtf8().left(15); // as the kernel keeps it
        int found = 0;
        // An ended child that has not been reaped keeps its entry here, which is why a finished
        // script still counts. Folders without a readable stat file are skipped.
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat("/proc/" + entry + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (command) state parent ...", the command in parentheses as it is
            const QByteArray line = stat.readAll();
            // The command may itself hold blanks and parentheses, so it reaches from the first
            // opening one to the last closing one.
            const int open = line.indexOf('(');
            const int close = line.lastIndexOf(')');
            if (open < 0 || close < open)
                continue;
            // Skips the parenthesis and the blank after it: "812 (QvnUpgrader.sh) Z 790 ..."
            // leaves Z as after[0] and the parent 790 as after[1].
            const QList<QByteArray> after = line.mid(close + 2).split(' ');
            if (line.mid(open + 1, close - open - 1) == command && after.size() > 1 &&
                after[1].toInt() == getpid()) {
                running_ << entry.toInt();
                ++found;
            }
        }
        return found;
    }

  private:
    // Process ids found by of(), kept for the destructor to reap.
    QList<pid_t> running_;
};

class MainExitTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The hook runs on the exit's background thread, while the wait text is on screen. It
        // notes what it sees there and leaves the checks to the test.
        MainHooks.backupOnExit = [this](const QDateTime &now) {
            backups << now;
            // The window belongs to the main thread, so its state is asked for there.
            RunOnMainThread([this] { busyDuringBackup = main->IsBusy(); });
            waitTextDuringBackup = WaitTextOnceShown();
            return QString();
        };
        UpdaterFilePath = folder.file("QvnUpgrader.sh");
        main->show();
        // Switched on so that a test can tell whether the exit turned it off.
        main->SetIdleLockEnabled(true);
        // A nested folder with a file in it can't go with a plain rmdir; the removal has to be
        // recursive.
        QDir(folder.path()).mkpath("Tmp/sub");
        QFile f(folder.file("Tmp/sub/work.txt"));
        f.open(QIODevice::WriteOnly);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        UpdaterFilePath.clear();
        // The updater tests clear this flag, and the question would otherwise stay away in later
        // tests.
        ExitConfirmRequired = true;
    }
    // The time handed to each backup; stays empty when a test puts in a hook of its own.
    QList<QDateTime> backups;
    bool busyDuringBackup = false;
    QString waitTextDuringBackup;
};

TEST_F(MainExitTest, NoToTheQuestionKeepsTheProgramRunning)
{
    boxes.answerWith(QMessageBox::No);
    // A refused close makes QWidget::close() return false.
    EXPECT_FALSE(main->close());
    EXPECT_EQ(boxes.texts, QStringList({"是否确定退出系统？"}));
    EXPECT_EQ(boxes.captions, QStringList({"询问"}));
    // Gives an exit thread started by mistake the time to show itself in the checks below.
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->IdleLockEnabled());
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(backups.isEmpty());
    EXPECT_TRUE(QDir(folder.file("Tmp")).exists());
}

TEST_F(MainExitTest, YesRunsTheExitThread)
{
    main->RunCommand("exitProgram");
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(boxes.texts, QStringList({"是否确定退出系统？"}));
    // Compares exact times, which holds because Now() gives the hook's caller and this line the
    // same value.
    EXPECT_EQ(backups, QList<QDateTime>({Now()}));
    EXPECT_TRUE(busyDuringBackup);
    EXPECT_EQ(waitTextDuringBackup, "正在备份数据，请稍候......");
    EXPECT_FALSE(main->IsBusy());
    EXPECT_FALSE(QDir(folder.file("Tmp")).exists());
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(main->IdleLockEnabled());

    // the exit runs once, whatever closes the window meanwhile
    main->RunCommand("exitProgramMenu");
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    // Still one question and, below, one termination: the second command neither asks nor ends the
    // program again.
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(terminations, 1);
}

TEST_F(MainExitTest, WithoutBackupOnExitOnlyTheWorkFolderGoes)
{
    TheDataModule->updateBackupSettings([](BackupSettings &s) { s.BackupOnExit = 0; });
    main->RunCommand("exitProgramMenu");
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_TRUE(backups.isEmpty());
    EXPECT_FALSE(QDir(folder.file("Tmp")).exists());
    EXPECT_EQ(terminations, 1);
}

TEST_F(MainExitTest, AFailingBackupStillEndsTheProgram)
{
    // The exception is thrown in the background thread; the exit has to catch it there, clear the
    // busy state and go on to the termination.
    MainHooks.backupOnExit = [](const QDateTime &) -> QString {
        throw std::runtime_error("disk full");
    };
    main->RunCommand("exitProgramMenu");
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_FALSE(main->IsBusy());
    EXPECT_EQ(terminations, 1);
}

// Writes an updater script that leaves a marker, with its signature beside it when signed.
void writeUpdater(const QString &marker, const admintest::UpdaterKeys *signer)
{
    // The same bytes are written and signed; a change to one of them alone would break the
    // signature.
    const QByteArray body = ("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8();
    QFile script(UpdaterFilePath);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(body);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile sig(UpdaterFilePath + ".sig");
    ASSERT_TRUE(sig.open(QIODevice::WriteOnly));
    // Without a signer the file still exists and holds valid Base64, so the refusal comes from the
    // signature check and not from a missing file.
    sig.write(signer ? signer->sign(body) : QByteArray(64, 'x').toBase64());
}

TEST_F(MainExitTest, AWaitingUpdaterEndsWithoutAQuestionAndStarts)
{
    const QString marker = folder.file("updater-ran");
    admintest::UpdaterKeys keys;
    const QString savedKey = UpdaterPublicKey;
    UpdaterPublicKey = keys.publicKey();
    writeUpdater(marker, &keys);

    // The signed script is already in place, yet it does not count as ready while the exit still
    // has to be confirmed.
    EXPECT_FALSE(UpdaterReady()); // downloaded in an earlier run: the question is asked
    ExitConfirmRequired = false;
    EXPECT_TRUE(UpdaterReady());
    DetachedStarts starts;
    main->close();
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(starts.of(QFileInfo(UpdaterFilePath).fileName()), 1);
    // The script runs detached, so the wait for background threads does not cover it and its
    // marker may come later than the start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 30000));
    UpdaterPublicKey = savedKey;
}

TEST_F(MainExitTest, AnUpdaterThatDoesNotVerifyIsDeletedNotStarted)
{
    const QString marker = folder.file("updater-ran");
    admintest::UpdaterKeys keys;
    const QString savedKey = UpdaterPublicKey;
    UpdaterPublicKey = keys.publicKey();
    writeUpdater(marker, nullptr);
    ExitConfirmRequired = false;
    DetachedStarts starts;
    main->close();
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(terminations, 1);
    // A start would be visible at once, so zero here settles it without waiting for a marker that
    // must not appear.
    EXPECT_EQ(starts.of(QFileInfo(UpdaterFilePath).fileName()), 0);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(UpdaterFilePath));
    UpdaterPublicKey = savedKey;
}

TEST_F(MainExitTest, TheWorkFolderGoesWithoutFollowingLinks)
{
    QDir(folder.path()).mkpath("Keep");
    QFile keep(folder.file("Keep/data.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // Removing Tmp must take away the link itself and leave the folder it points to with its file.
    ASSERT_TRUE(QFile::link(folder.file("Keep"), folder.file("Tmp/link")));
    DeleteTmpFolder();
    EXPECT_FALSE(QDir(folder.file("Tmp")).exists());
    EXPECT_TRUE(QFile::exists(folder.file("Keep/data.txt")));

    // A link in the folder's place is the installation's: it stays, never followed.
    QDir(folder.path()).rmdir("Tmp");
    ASSERT_TRUE(QFile::link(folder.file("Keep"), folder.file("Tmp")));
    DeleteTmpFolder();
    EXPECT_TRUE(QFileInfo(folder.file("Tmp")).isSymLink());
    EXPECT_TRUE(QFile::exists(folder.file("Keep/data.txt")));
}

} // namespace
