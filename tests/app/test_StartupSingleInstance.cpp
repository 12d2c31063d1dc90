// The single instance at the start: a second copy refused, a lock no running copy holds taken
// over, the restart after a restore, a mark that cannot be written back, lock names that are no
// file of the user's own, and programs a copy started.

#include "FileModes.h"
#include "StartupFixture.h"
#include "UnwritableSettings.h"

#include "app/StartupChecks.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include <functional>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A second copy never touches the first one's work files. Once the first has ended, however it
// ended, the next start goes on and removes what the first left.
TEST_F(StartupTest, SecondInstanceIsRefused)
{
    RunningCopy running(folder.path());
    ASSERT_TRUE(running.holdsTheLock());
    const QString work = NewWorkFileBeside(folder.dataFile(), WorkFileKind::CompactedCopy);
    QFile file(work);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(start());
    EXPECT_EQ(boxes.texts, QStringList({"软件已启动，不能重复启动！"}));
    EXPECT_TRUE(QFileInfo::exists(work));
    EXPECT_EQ(loginForms, 0);

    running.end();
    boxes.texts.clear();
    EXPECT_TRUE(start());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(loginForms, 1);
    EXPECT_FALSE(QFileInfo::exists(work));
}

// A start after a power cut or a crash finds the lock file of a copy that no longer runs,
// holding anything: it takes the lock over and goes on to the main window, and then refuses
// a further copy itself.
TEST_F(StartupTest, ALockThatNoRunningCopyHoldsIsTakenOver)
{
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    struct Case {
        const char *name;
        std::function<void(const QString &lock)> leave;
    };
    const Case cases[] = {
        {"empty, as a power cut right after a start leaves it",
         [&](const QString &lock) { write(lock, {}); }},
        {"garbled",
         [&](const QString &lock) {
             write(lock, QByteArray::fromHex("00ff13") + QByteArray(700, '\x9c') + "\n\n");
         }},
        {"the lines of a copy that died",
         [&](const QString &lock) {
             write(lock, QByteArray::number(DeadProcessId()) + "\n" + LockName.toUtf8() + "\n" +
                             QSysInfo::machineHostName().toUtf8() + "\n");
         }},
        {"left by a copy that was killed",
         [](const QString &lock) {
             RunningCopy killed(QFileInfo(lock).path());
             ASSERT_TRUE(killed.holdsTheLock());
             killed.end();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder own;
        c.leave(own.file(LockName));
        boxes.texts.clear();
        ProgramSession s;
        EXPECT_TRUE(StartProgram({"quorvane", "--app-folder", own.path()}, s));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
        EXPECT_TRUE(s.mainWindow && s.mainWindow->isVisible());
        RunningCopy further(own.path());
        EXPECT_FALSE(further.holdsTheLock());
    }
}

// The restart after a restore waits for the copy that restored (it ends right after it started
// this one) to give its lock up, writes the mark back as 0 and then holds the lock itself: a
// further start is refused by it.
TEST_F(StartupTest, RestartAfterRestoreWaitsForTheCopyThatRestored)
{
    writeConfig("[Other]\nVireZuvi=1\ncreaterightmenu=2\n");
    RunningCopy ending(folder.path(), 1000);
    ASSERT_TRUE(ending.holdsTheLock());
    EXPECT_TRUE(start());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(readConfig(), "[Other]\nVireZuvi=0\ncreaterightmenu=2\n");
    EXPECT_EQ(loginForms, 1);
    RunningCopy further(folder.path());
    EXPECT_FALSE(further.holdsTheLock());
}

// config.ini that cannot be written (a link into a folder that may not be written) keeps the
// restart's mark: the start says so with the file and the reason, and logs it. The mark never
// turns the single-instance check off: beside a running copy the start is refused after its
// wait, and a start on its own holds the lock, so a further copy is refused.
class SettingWriteFailuresStartup : public StartupTest
{
};

TEST_F(SettingWriteFailuresStartup, AMarkThatStaysSetIsSaidLoggedAndStillChecked)
{
    writeConfig("[Other]\nVireZuvi=1\n");
    UnwritableSettings unwritable(folder.file("config.ini"), UnwritableKind::FolderNotWritable);
    ASSERT_TRUE(unwritable.ready());
    const QString said = "设置失败！详细信息：" + unwritable.failureText();
    {
        RunningCopy running(folder.path());
        ASSERT_TRUE(running.holdsTheLock());
        EXPECT_FALSE(start());
        EXPECT_EQ(boxes.texts, QStringList({said, "软件已启动，不能重复启动！"}));
        EXPECT_EQ(loginForms, 0);
    }
    EXPECT_TRUE(folder.errorLogText().contains("[Startup_10000] [0_-1_-1] VireZuvi：" +
                                               unwritable.failureText()))
        << folder.errorLogText().toStdString();

    boxes.texts.clear();
    EXPECT_TRUE(start());
    EXPECT_EQ(boxes.texts, QStringList{said});
    EXPECT_EQ(loginForms, 1);
    EXPECT_EQ(unwritable.realBytes(), "[Other]\nVireZuvi=1\n");
    RunningCopy further(folder.path());
    EXPECT_FALSE(further.holdsTheLock());
}

// A lock name that is a link to a file elsewhere, or a file of another user, is never opened for
// the lock: the file keeps its mode and no lock, and the check is skipped as for any lock name
// that is no regular file of this user's own.
TEST_F(StartupTest, ALockNameThatIsNoFileOfOurOwnIsLeftAlone)
{
    struct Case {
        const char *name;
        std::function<bool(const QString &lock, const QString &elsewhere)> make;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a link to a file elsewhere",
         [](const QString &lock, const QString &elsewhere) { return QFile::link(elsewhere, lock); },
         false},
        {"a file of another user",
         [](const QString &lock, const QString &) {
             QFile f(lock);
             return f.open(QIODevice::WriteOnly) &&
                    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ReadOther) &&
                    ::chown(QFile::encodeName(lock).constData(), 65534, 65534) == 0;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a file away
        ProgramFolder own;
        QTemporaryDir other;
        const QString elsewhere = other.filePath("notes.txt");
        {
            QFile f(elsewhere);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("a file of the user's");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0644), 0);
        const QString lock = own.file(LockName);
        ASSERT_TRUE(c.make(lock, elsewhere));
        const QString kept = QFileInfo(lock).isSymLink() ? elsewhere : lock;
        const int modeBefore = ModeOf(kept);

        boxes.texts.clear();
        ProgramSession s;
        EXPECT_TRUE(StartProgram({"quorvane", "--app-folder", own.path()}, s));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
        EXPECT_EQ(ModeOf(kept), modeBefore);
        const int fd = ::open(QFile::encodeName(kept).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the program holds a lock on it";
        ::close(fd);
        EXPECT_EQ(QFile::symLinkTarget(lock), QFileInfo(lock).isSymLink() ? elsewhere : QString());
    }
}

// The programs a copy starts (the copy a restore starts, the updater, a viewer) keep no part of
// its lock: once it has ended the next copy starts, while they still run.
TEST_F(StartupTest, ProgramsItStartedDoNotKeepItsLock)
{
    auto lock = AcquireSingleInstanceLock();
    ASSERT_TRUE(lock);
    qint64 started = 0;
    ASSERT_TRUE(QProcess::startDetached("sleep", {"60"}, QString(), &started));
    lock.reset();
    RunningCopy next(folder.path());
    EXPECT_TRUE(next.holdsTheLock());
    ::kill(pid_t(started), SIGKILL);
}

} // namespace
