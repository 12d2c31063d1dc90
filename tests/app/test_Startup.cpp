// The start-up sequence: each failure's message, the single instance, the login and the main
// window, the desktop context-menu entry and the desktop shortcut.

#include "BoxRecorder.h"
#include "ChildProcess.h"
#include "FileModes.h"
#include "GroupShare.h"
#include "HeldCompanyLoad.h"
#include "ProgramFolder.h"
#include "SharedInstallation.h"
#include "UnwritableSettings.h"

#include "admin/ui/CompanyInfoDialog.h"
#include "app/StartupChecks.h"
#include "app/ui/LoginForm.h"
#include "app/ui/Startup.h"
#include "common/Globals.h"
#include "common/WholeFile.h"
#include "common/ui/BusyState.h"
#include "data/Connections.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

const QString LockName = QStringLiteral("Quorvane费用报销管理软件16.1.lock");

// Another copy of the program, as far as the single instance goes: a process of its own that
// takes the lock of a program folder as the program does and keeps it until it ends.
class RunningCopy
{
  public:
    // With holdMs it ends by itself that long after it took the lock, as the copy that restored
    // a backup ends right after it started the next.
    explicit RunningCopy(const QString &programFolder, int holdMs = -1)
    {
        process_.start(QV_INSTANCE_LOCK_HOLDER, {programFolder, QString::number(holdMs)});
        holds_ = process_.waitForReadyRead(20000) && process_.readLine().trimmed() == "held";
    }
    ~RunningCopy() { end(); }
    RunningCopy(const RunningCopy &) = delete;
    RunningCopy &operator=(const RunningCopy &) = delete;

    bool holdsTheLock() const { return holds_; }
    // Ends it at once (SIGKILL), as a crash or a power cut does: nothing of its own runs.
    void end()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(20000);
    }

  private:
    QProcess process_;
    bool holds_ = false;
};

// The id of a process that has ended.
qint64 DeadProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

class StartupTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The user's folders live in a temporary home for these tests.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        SetModalDialogHandler([this](QDialog *dialog) { return driveLogin(dialog); });
    }
    void TearDown() override { SetModalDialogHandler({}); }

    // Logs the administrator in, or presses 退出 when exitInstead is set.
    int driveLogin(QDialog *dialog)
    {
        if (auto *company = qobject_cast<CompanyInfoDialog *>(dialog))
            return driveCompanyPrompt(company);
        ++loginForms;
        auto *login = qobject_cast<LoginForm *>(dialog);
        EXPECT_NE(login, nullptr);
        EXPECT_EQ(login->LoginMode, 1);
        login->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !login->isBusy(); }, 10000));
        if (exitInstead) {
            QTest::mouseClick(login->exitButton, Qt::LeftButton);
        } else {
            login->selectOperator(1);
            QTest::mouseClick(login->loginButton, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !login->isVisible(); }, 10000));
        }
        return login->result();
    }
    // The first administrator login asks for the company information: 下次再说, or a name saved.
    int driveCompanyPrompt(CompanyInfoDialog *dialog)
    {
        promptCaptions << dialog->windowTitle() + "|" + dialog->exitButton->text();
        dialog->show();
        if (heldLoad) { // 下次再说 while the data still loads (the wait box's X first)
            EXPECT_TRUE(QTest::qWaitFor([&] { return heldLoad->loads() == 1; }, 10000));
            HideBusyOverlays();
            QTest::mouseClick(dialog->exitButton, Qt::LeftButton);
            EXPECT_TRUE(dialog->isVisible());
            heldLoad->release();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
            return dialog->result();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->nameBox->text().isEmpty() && !IsBusy(); },
                                    10000));
        if (companyName.isEmpty()) {
            QTest::mouseClick(dialog->exitButton, Qt::LeftButton);
        } else {
            dialog->nameBox->setText(companyName);
            QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->SavedFlag == 1; }, 10000));
        }
        return dialog->result();
    }
    bool start() { return StartProgram({"quorvane", "--app-folder", folder.path()}, session); }
    void writeConfig(const QString &text)
    {
        QFile f(folder.file("config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    QString readConfig()
    {
        QFile f(folder.file("config.ini"));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    QTemporaryDir home;
    ProgramFolder folder;
    BoxRecorder boxes;
    int loginForms = 0;
    QStringList promptCaptions;
    QString companyName;
    bool exitInstead = false;
    HeldCompanyLoad *heldLoad = nullptr;
    ProgramSession session;
};

TEST_F(StartupTest, StartsThroughTheLoginToTheMainWindow)
{
    ASSERT_TRUE(start());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(loginForms, 1);
    ASSERT_NE(session.mainWindow, nullptr);
    EXPECT_TRUE(session.mainWindow->isVisible());
    EXPECT_EQ(OperatorName, "管理员");
    EXPECT_EQ(promptCaptions, QStringList{"请填写您的公司或个人信息|下次再说(&C)"});
    EXPECT_EQ(AppFolder, QDir(folder.path()).absolutePath());
    EXPECT_EQ(QFileInfo(folder.file(LockName)).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(StartupTest, CompanyNameGivenAtTheFirstLoginIsSavedWithoutAMessage)
{
    companyName = "青木贸易有限公司";
    ASSERT_TRUE(start());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    ASSERT_NE(session.mainWindow, nullptr);
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalar("select username from xt_userinfo order by userinfoid")->toString(),
              companyName);
    EXPECT_FALSE(CompanyInfoPromptDue());
}

// 下次再说 pressed while the prompt's data loads closes the prompt once the load has ended, and
// the start goes on to the main window with nothing saved.
class CompanyPromptDuringLoadStartup : public StartupTest
{
};

TEST_F(CompanyPromptDuringLoadStartup, LaterWhileTheDataLoadsGoesOnToTheMainWindow)
{
    HeldCompanyLoad held;
    heldLoad = &held;
    ASSERT_TRUE(start());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(promptCaptions, QStringList{"请填写您的公司或个人信息|下次再说(&C)"});
    ASSERT_NE(session.mainWindow, nullptr);
    EXPECT_TRUE(session.mainWindow->isVisible());
    EXPECT_TRUE(CompanyInfoPromptDue());
}

TEST_F(StartupTest, MissingFilesAreReportedInOrder)
{
    struct Case {
        QStringList removed;
        const char *message;
    } cases[] = {{{"TP_datacfg16.1.db", "TP_gridcfg16.1.db"}, "数据文件丢失！"},
                 {{"TP_gridcfg16.1.db", "TP_updatecfg16.1.db"}, "表格文件丢失！"},
                 {{"TP_updatecfg16.1.db"}, "更新文件丢失！"}};
    for (const Case &c : cases) {
        ProgramFolder own;
        for (const QString &name : c.removed)
            QFile::remove(own.file(name));
        boxes.texts.clear();
        ProgramSession s;
        EXPECT_FALSE(StartProgram({"quorvane", "--app-folder", own.path()}, s));
        EXPECT_EQ(boxes.texts, QStringList({c.message}));
        EXPECT_EQ(boxes.captions.last(), "提示");
        EXPECT_EQ(loginForms, 0);
    }
}

// A restore, a compaction or any write killed on its way leaves copies behind (of the data file
// 59 MB each in the field), in the program folder and in folders the operator chose: the next
// start removes them, and only them. Files of fixed names that another program may keep beside
// the data file ("temp.db", "bak") are never the program's.
TEST_F(StartupTest, TheStartRemovesWhatAKilledRestoreCompactionOrWriteLeft)
{
    const QString data = folder.dataFile();
    QTemporaryDir chosen;
    // Temporary and work files as a killed process leaves them: noted, never named nor removed.
    const QString stagedData = NewPartFile(data);
    const QString stagedStyle = NewPartFile(folder.file("Print/ss_expense.fr3"));
    const QString exported = NewPartFile(chosen.filePath("单据.pdf"));
    const QString compacted = NewWorkFileBeside(data, WorkFileKind::CompactedCopy);
    const QString oldName = NewWorkFileBeside(data, WorkFileKind::OldName);
    // A SQLite work copy goes with every companion SQLite makes beside it.
    const QStringList left = {stagedData,          stagedData + "-journal",
                              stagedData + "-wal", stagedData + "-shm",
                              stagedStyle,         exported,
                              compacted,           compacted + "-journal",
                              compacted + "-wal"};
    const QStringList kept = {folder.file("Print/ss_expense.fr3"),
                              folder.file("notes.part-draft.txt"),
                              folder.file("TP_datacfg16.1.db.part-0123456789ab"),
                              folder.file("TP_datacfg16.1.db.compact-0123456789ab"),
                              chosen.filePath("单据.pdf.part-0123456789ab"),
                              folder.file("temp.db"),
                              folder.file("temp.db-journal"),
                              folder.file("temp.db-wal"),
                              folder.file("bak")};
    QDir().mkpath(folder.file("Print"));
    for (const QString &path : left + kept) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write("copy");
    }
    // The compaction's second name of the old data file.
    ASSERT_EQ(::link(QFile::encodeName(data).constData(), QFile::encodeName(oldName).constData()),
              0);

    ASSERT_TRUE(start());
    for (const QString &path : left + QStringList{oldName})
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalar("pragma integrity_check")->toString(), "ok");
}

// The second name of an old data file is all that is left of the data when the data file is
// gone: the start keeps it, and reports the data file missing.
TEST_F(StartupTest, TheOldDataFilesSecondNameStaysWithoutTheDataFile)
{
    CloseThreadConnections();
    const QString oldName = NewWorkFileBeside(folder.dataFile(), WorkFileKind::OldName);
    ASSERT_TRUE(QFile::rename(folder.dataFile(), oldName));
    EXPECT_FALSE(start());
    EXPECT_EQ(boxes.texts, QStringList({"数据文件丢失！"}));
    EXPECT_TRUE(QFileInfo(oldName).isFile());
}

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

TEST_F(StartupTest, DamagedFilesStopTheStartNamingTheFile)
{
    const auto overwrite = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const auto noUpdateTable = [](const QString &path) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "damage");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec("drop table detaildb");
        db.close();
    };
    struct Case {
        const char *name;
        const char *file;
        std::function<void(const QString &)> damage;
        const char *message;
        const char *logged;
    };
    const Case cases[] = {
        {"empty data file", "TP_datacfg16.1.db", [&](const QString &p) { overwrite(p, {}); },
         "数据文件已损坏：TP_datacfg16.1.db", "文件为空"},
        {"data file of other bytes", "TP_datacfg16.1.db",
         [&](const QString &p) { overwrite(p, QByteArray(4096, 'x')); },
         "数据文件已损坏：TP_datacfg16.1.db", "不是SQLite数据库文件"},
        {"grid file of random bytes", "TP_gridcfg16.1.db",
         [&](const QString &p) {
             overwrite(p, QByteArray::fromHex("8f03a1ee77c2") + QByteArray(5000, '\x91'));
         },
         "表格文件已损坏：TP_gridcfg16.1.db", "不是SQLite数据库文件"},
        {"update file without its table", "TP_updatecfg16.1.db", noUpdateTable,
         "更新文件已损坏：TP_updatecfg16.1.db", "缺少表detaildb"},
        {"data file cut short", "TP_datacfg16.1.db",
         [](const QString &p) { QFile(p).resize(QFileInfo(p).size() / 2); },
         "当前操作系统未安装数据库引擎！", "文件被截短"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder own;
        const QString path = own.file(c.file);
        c.damage(path);
        const QByteArray damaged = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        boxes.texts.clear();
        ProgramSession s;
        EXPECT_FALSE(StartProgram({"quorvane", "--app-folder", own.path()}, s));
        EXPECT_EQ(boxes.texts, QStringList({c.message}));
        EXPECT_EQ(loginForms, 0);
        EXPECT_TRUE(own.errorLogText().contains("[Startup_10000] [0_-1_-1] " + path + "：" +
                                                QString::fromUtf8(c.logged)))
            << own.errorLogText().toStdString();
        QFile after(path); // nothing was created in its place
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), damaged);
    }
    QSqlDatabase::removeDatabase("damage");
}

// Files of fixed names in the program folder that are no regular files: a pipe waits for a
// writer for ever when opened as a file is. The start reads none of them: a config.ini of that
// kind gives the defaults and the start runs through the login to the main window, and so does
// a lock file of that kind or a link that names nothing (the single-instance check cannot be
// made, as in a read-only folder; the link's file is not made); a data file of that kind stops
// the start with the message of an unreadable data file. Each start runs in a child that is
// killed when it hangs.
class IniFileNotRegularStartup : public StartupTest
{
};

TEST_F(IniFileNotRegularStartup, NoFileOfAFixedNameThatIsNoRegularFileHoldsTheStart)
{
    const auto pipe = [](const QString &path) {
        QFile::remove(path);
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    struct Case {
        const char *name;
        std::function<bool(const QString &folder)> make;
        bool started;
        QStringList messages;
        QString logged;
    };
    const Case cases[] = {
        {"config.ini a pipe",
         [&](const QString &f) { return pipe(f + "/config.ini"); },
         true,
         {},
         {}},
        {"config.ini a folder",
         [](const QString &f) {
             QFile::remove(f + "/config.ini");
             return QDir(f).mkdir("config.ini");
         },
         true,
         {},
         {}},
        {"config.ini a link to a pipe",
         [&](const QString &f) {
             QFile::remove(f + "/config.ini");
             return pipe(f + "/elsewhere") && QFile::link(f + "/elsewhere", f + "/config.ini");
         },
         true,
         {},
         {}},
        {"the lock file a pipe",
         [&](const QString &f) { return pipe(f + "/" + LockName); },
         true,
         {},
         {}},
        {"the lock file a link that names nothing",
         [](const QString &f) { return QFile::link(f + "/nowhere", f + "/" + LockName); },
         true,
         {},
         {}},
        {"the grid-layout file a pipe",
         [&](const QString &f) { return pipe(f + "/TP_gridcfg16.1.db"); },
         false,
         {"当前操作系统未安装数据库引擎！"},
         "TP_gridcfg16.1.db：不是普通文件"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder own;
        ASSERT_TRUE(c.make(own.path()));
        const ChildOutcome outcome = RunInChild(
            [&] {
                ProgramSession s;
                const bool started = StartProgram({"quorvane", "--app-folder", own.path()}, s);
                const bool shown = s.mainWindow && s.mainWindow->isVisible();
                std::fprintf(stderr, "started %d, main window %d, messages: %s\n", started, shown,
                             boxes.texts.join('|').toUtf8().constData());
                return started == c.started && shown == c.started && boxes.texts == c.messages ? 0
                                                                                               : 1;
            },
            {.timeoutSeconds = 90});
        EXPECT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_TRUE(c.logged.isEmpty() ? own.errorLogText().isEmpty()
                                       : own.errorLogText().contains(c.logged))
            << own.errorLogText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(own.file("nowhere"))); // no link is followed to make it
    }
}

TEST_F(StartupTest, LeavingTheLoginEndsTheProgramSilently)
{
    exitInstead = true;
    EXPECT_FALSE(start());
    EXPECT_EQ(boxes.texts, QStringList({"是否确定退出系统？"}));
    EXPECT_EQ(session.mainWindow, nullptr);
}

TEST_F(StartupTest, ContextMenuEntryFollowsTheSetting)
{
    const QString entry = home.filePath("data/file-manager/actions/qvnsoft_clt_d_16.1.desktop");
    writeConfig("[Other]\ncreaterightmenu=1\n");
    ApplyDesktopContextMenuEntry("/opt/quorvane/quorvane");
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_TRUE(text.contains("Name=Quorvane费用报销管理软件16.1\n"));
    EXPECT_TRUE(text.contains("Exec=\"/opt/quorvane/quorvane\"\n"));
    EXPECT_TRUE(text.contains("Icon=/opt/quorvane/clt_logo.ico\n"));

    writeConfig("[Other]\ncreaterightmenu=2\n");
    ApplyDesktopContextMenuEntry("/other/place");
    EXPECT_TRUE(QFile::exists(entry));
    writeConfig("");
    ApplyDesktopContextMenuEntry("/other/place"); // no key: as 1, an existing entry stays
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("/opt/quorvane/quorvane"));
    f.close();
    writeConfig("[Other]\ncreaterightmenu=0\n");
    ApplyDesktopContextMenuEntry("/opt/quorvane/quorvane");
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(StartupTest, DesktopShortcutFromTheLoginForm)
{
    ASSERT_TRUE(QDir().mkpath(home.filePath("Desktop")));
    LoginForm login;
    login.LoginMode = 1;
    login.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !login.isBusy(); }, 10000));
    boxes.answerWith(QMessageBox::No);
    QTest::mouseClick(login.shortcutLabel, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList({"是否确定创建桌面快捷方式？"}));
    EXPECT_TRUE(QDir(home.filePath("Desktop")).isEmpty());
    boxes.answerWith(QMessageBox::Yes);
    QTest::mouseClick(login.shortcutLabel, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), "创建快捷方式成功！");
    const QStringList files = QDir(home.filePath("Desktop")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile f(home.filePath("Desktop/" + files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll())
                    .contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\"\n"));
    EXPECT_TRUE(f.permissions() & QFile::ExeOwner);
}

} // namespace

namespace
{

// ---- The start in a share without set-group-ID, beside another member's program ----

// Program folders shared as "chgrp -R" and "chmod -R g+rwX" leave them, without set-group-ID,
// started by members whose primary groups are their own, as a login gives them.
class ShareAsStartedWithoutSetGid : public StartupTest
{
  protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        if (!CanShareWithGroup())
            GTEST_SKIP() << "only root can give files away and take other ids";
    }

    // As the member running it: the real start-up in the program folder, through the login to
    // the main window. 0 when it got there without a message, else 1, with what it saw on the
    // standard error.
    int startsToTheMainWindow(const ProgramFolder &share, ProgramSession &s)
    {
        boxes.texts.clear();
        const bool started = StartProgram({"quorvane", "--app-folder", share.path()}, s);
        const bool shown = s.mainWindow && s.mainWindow->isVisible();
        if (started && shown && boxes.texts.isEmpty())
            return 0;
        return ChildStepFailed(QStringLiteral("started %1, main window %2, messages: %3")
                                   .arg(started)
                                   .arg(shown)
                                   .arg(boxes.texts.join('|')));
    }

    // The -wal and -shm files of the three data files that are there and not in the share's
    // group, each with its owner, group and mode.
    static QStringList companionsOutOfTheGroup(const ProgramFolder &share)
    {
        QStringList out;
        for (const char *data : {"TP_datacfg16.1.db", "TP_gridcfg16.1.db", "TP_updatecfg16.1.db"})
            for (const char *suffix : {"-wal", "-shm"}) {
                const QString file = share.file(QString::fromLatin1(data) + suffix);
                const QString seen = OwnerGroupMode(file);
                if (!seen.isEmpty() && seen.section(':', 1, 1) != QString::number(SharedGroupId))
                    out << QFileInfo(file).fileName() + " " + seen;
            }
        return out;
    }
};

// B's program is open in the share, its connections to the three data files with it; A starts
// the program through the login to the main window, and again once B's program has ended. Every
// -wal and -shm SQLite and the program made there, the start-up's check of the data files
// included, is the share's group, so that the other member's program opens it.
TEST_F(ShareAsStartedWithoutSetGid, ASecondMemberStartsBesideTheFirstOnesProgramAndAfterIt)
{
    ASSERT_TRUE(ShareAsInstalledWithoutSetGid(folder.path()));
    MemberAtWork first(MemberB, [&](const std::function<void()> &hold) {
        ProgramSession s;
        const int started = startsToTheMainWindow(folder, s);
        hold();
        return started;
    });
    ASSERT_TRUE(first.holding());
    const auto secondStarts = [&] {
        ProgramSession s;
        return startsToTheMainWindow(folder, s);
    };
    ExpectChildSucceeded(RunAsGroupMember(MemberA, secondStarts));
    EXPECT_EQ(companionsOutOfTheGroup(folder), QStringList());
    ExpectChildSucceeded(first.finish());

    ExpectChildSucceeded(RunAsGroupMember(MemberA, secondStarts));
    EXPECT_EQ(companionsOutOfTheGroup(folder), QStringList());
}

// A -wal and -shm left beside the data file in a member's own group (by an earlier version, or by
// SQLite where it made them): those of A's own take the share's group at his start, on his own
// descriptors, and his program runs; B's, which A can neither use nor change, stop A's start
// before the login with the file, whose it is and the command that gives it the group (never the
// message of a missing database engine), the log says the same, and they stay as they were.
TEST_F(ShareAsStartedWithoutSetGid, CompanionsLeftInAMembersOwnGroupTakeTheGroupOrAreNamed)
{
    struct Case {
        const char *name;
        uid_t owner;
        bool starts;
    };
    const Case cases[] = {{"A's own", MemberA, true}, {"B's", MemberB, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder share;
        ASSERT_TRUE(ShareAsInstalledWithoutSetGid(share.path()));
        const QString wal = QFileInfo(share.dataFile()).canonicalFilePath() + "-wal";
        const QString shm = QFileInfo(share.dataFile()).canonicalFilePath() + "-shm";
        for (const QString &file : {wal, shm}) {
            QFile::remove(file);
            WriteFile(file, {});
            const QByteArray raw = QFile::encodeName(file);
            ASSERT_EQ(::chown(raw.constData(), c.owner, c.owner), 0);
            ASSERT_EQ(::chmod(raw.constData(), 0660), 0);
        }
        const QString left = QStringLiteral("%1:%1:660").arg(c.owner);

        if (c.starts) {
            MemberAtWork a(MemberA, [&](const std::function<void()> &hold) {
                ProgramSession s;
                const int started = startsToTheMainWindow(share, s);
                hold();
                return started;
            });
            ASSERT_TRUE(a.holding());
            // The data file's mode, as SQLite gives the files it makes.
            const QString dataMode = OwnerGroupMode(share.dataFile()).section(':', 2);
            for (const QString &file : {wal, shm})
                EXPECT_EQ(OwnerGroupMode(file), SharedOwner(MemberA) + ":" + dataMode)
                    << file.toStdString();
            ExpectChildSucceeded(a.finish());
            continue;
        }
        const QString refusal =
            QStringLiteral("无法读写文件：%1（属于用户%2，属组%2）。请该用户或管理员执行：")
                .arg(wal)
                .arg(c.owner) +
            QStringLiteral("chgrp %1 '%2'; chmod g+rw '%2'").arg(SharedGroupId).arg(wal);
        ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
            boxes.texts.clear();
            ProgramSession s;
            const bool started = StartProgram({"quorvane", "--app-folder", share.path()}, s);
            if (!started && loginForms == 0 && boxes.texts == QStringList{refusal})
                return 0;
            return ChildStepFailed(QStringLiteral("started %1, login forms %2, messages: %3")
                                       .arg(started)
                                       .arg(loginForms)
                                       .arg(boxes.texts.join('|')));
        }));
        EXPECT_TRUE(share.errorLogText().contains(refusal)) << share.errorLogText().toStdString();
        for (const QString &file : {wal, shm})
            EXPECT_EQ(OwnerGroupMode(file), left) << file.toStdString();
    }
}

TEST(CompanyInfoPrompt, DueForAnAdministratorWhileTheFirstNameHoldsTheBrand)
{
    ProgramFolder folder;
    OperatorRightsKind = "管理员权限";
    EXPECT_TRUE(CompanyInfoPromptDue()); // the shipped name holds the brand word
    OperatorRightsKind = "其他权限";
    EXPECT_FALSE(CompanyInfoPromptDue());
    OperatorRightsKind = "管理员权限";
    folder.execData("update xt_userinfo set username='某某有限公司' where userinfoid=1");
    folder.execData("insert into xt_userinfo(userinfoid,username) values(2,'Quorvane')");
    EXPECT_FALSE(CompanyInfoPromptDue()); // only the first row counts
    folder.execData("update xt_userinfo set username='我的Quorvane公司' where userinfoid=1");
    EXPECT_TRUE(CompanyInfoPromptDue());
    folder.execData("delete from xt_userinfo");
    EXPECT_FALSE(CompanyInfoPromptDue());
    folder.execData("drop table xt_userinfo");
    EXPECT_FALSE(CompanyInfoPromptDue());
}

} // namespace
