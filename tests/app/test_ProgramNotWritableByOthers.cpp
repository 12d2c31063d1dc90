// The program runs only from a place no one but root or the user running it may change: whoever
// may write the executable or its folder (replace it, put a qt.conf or a plugin beside it) would
// run his code with the rights of everyone who starts it. The check comes before Qt reads
// anything, and the refusal names the path and the command that mends it.

#include "app/ProgramFolderCheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr uid_t OtherUser = 61002;

// A program folder "bin" holding an executable "quorvane", with the owners and modes given.
struct ProgramPlace {
    QTemporaryDir dir;
    QString folder() const { return dir.filePath("bin"); }
    QString executable() const { return dir.filePath("bin/quorvane"); }
    void make(const QByteArray &content, mode_t folderMode, uid_t folderOwner, mode_t fileMode,
              uid_t fileOwner) const
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile file(executable());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        set(executable(), fileMode, fileOwner);
        set(folder(), folderMode, folderOwner);
    }
    static void set(const QString &path, mode_t mode, uid_t owner)
    {
        const QByteArray raw = QFile::encodeName(path);
        ASSERT_EQ(::chown(raw.constData(), owner, owner == 0 ? 0 : owner), 0) << raw.constData();
        ASSERT_EQ(::chmod(raw.constData(), mode), 0) << raw.constData();
    }
};

// Each way a place may be open to others, and the sound ones: which path is named and what
// command mends it.
TEST(ProgramNotWritableByOthers, AnExecutableOrFolderOthersMayChangeIsNamedWithItsCommand)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files away";
    struct Case {
        const char *name;
        mode_t folderMode;
        uid_t folderOwner;
        mode_t fileMode;
        uid_t fileOwner;
        uid_t user;
        bool folderAtFault;  // else the executable, where anything is
        const char *command; // empty for a sound place
    };
    const Case cases[] = {
        {"root's, only root writes", 0755, 0, 0755, 0, OtherUser, false, ""},
        {"the user's own build", 0755, OtherUser, 0755, OtherUser, OtherUser, false, ""},
        {"root's, run by root", 0755, 0, 0755, 0, 0, false, ""},
        {"a folder the group writes", 0775, 0, 0755, 0, OtherUser, true, "chmod go-w "},
        {"a set-group-ID folder the group writes", 02775, 0, 0755, 0, OtherUser, true,
         "chmod go-w "},
        {"a folder others write", 0757, 0, 0755, 0, OtherUser, true, "chmod go-w "},
        {"a sticky folder everyone writes", 01777, 0, 0755, 0, OtherUser, true, "chmod go-w "},
        {"an executable the group writes", 0755, 0, 0775, 0, OtherUser, false, "chmod go-w "},
        {"an executable others write", 0755, 0, 0757, 0, OtherUser, false, "chmod go-w "},
        {"another user's executable", 0755, 0, 0755, OtherUser, 0, false, "chown root:root "},
        {"another user's folder", 0755, OtherUser, 0755, 0, 0, true, "chown root:root "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramPlace place;
        place.make("program", c.folderMode, c.folderOwner, c.fileMode, c.fileOwner);
        const QList<ProgramPlaceFault> faults = ProgramPlaceFaults(place.executable(), c.user);
        if (!*c.command) {
            EXPECT_TRUE(faults.isEmpty()) << ProgramPlaceRefusalText(faults).toStdString();
            continue;
        }
        ASSERT_EQ(faults.size(), 1) << ProgramPlaceRefusalText(faults).toStdString();
        const QString path = c.folderAtFault ? place.folder() : place.executable();
        EXPECT_EQ(faults[0].path, path);
        EXPECT_EQ(faults[0].command, c.command + path);
        const QString text = ProgramPlaceRefusalText(faults);
        EXPECT_TRUE(text.contains(path + "：")) << text.toStdString();
        EXPECT_TRUE(text.contains("请以 root 身份运行：" + faults[0].command))
            << text.toStdString();
    }
}

// A path a shell would take apart is quoted in the command, so that it can be run as it stands.
TEST(ProgramNotWritableByOthers, TheCommandQuotesAPathWithBlanks)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("my program's folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/quorvane");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
    const QList<ProgramPlaceFault> faults = ProgramPlaceFaults(folder + "/quorvane", ::geteuid());
    ASSERT_EQ(faults.size(), 1);
    EXPECT_EQ(faults[0].command.toStdString(),
              "chmod go-w '" + dir.path().toStdString() + "/my program'\\''s folder'");
}

// ---- The built program itself ----

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString errors;
    bool wentOn = false; // it went past the check into its start-up
};

// Starts a copy of the built program placed in "bin" of a folder, on a program folder with no
// data files. A program that goes past the check takes its single-instance lock there and then
// waits in the box of the missing data file; it is ended once its lock is seen.
ProgramRun RunCopyOfProgram(mode_t folderMode)
{
    ProgramRun run;
    QTemporaryDir dir;
    const QString folder = dir.filePath("bin");
    const QString executable = folder + "/quorvane";
    const QString data = dir.filePath("data");
    EXPECT_TRUE(QDir().mkpath(folder) && QDir().mkpath(data));
    EXPECT_TRUE(QFile::copy(QStringLiteral(QV_PROGRAM_EXECUTABLE), executable));
    EXPECT_EQ(::chmod(QFile::encodeName(executable).constData(), 0755), 0);
    EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), folderMode), 0);
    EXPECT_EQ(::chmod(QFile::encodeName(data).constData(), 0700), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
    env.insert("XDG_DATA_HOME", dir.filePath("home/.local/share"));
    env.insert("XDG_STATE_HOME", dir.filePath("home/.local/state"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(executable, {"--app-folder", data});
    if (!program.waitForStarted(30000))
        return run;
    const QString lock = data + "/Quorvane费用报销管理软件16.1.lock";
    QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning || QFile::exists(lock); },
                    60000);
    run.wentOn = QFile::exists(lock);
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(30000);
    } else {
        run.finished = program.exitStatus() == QProcess::NormalExit;
        run.exitCode = program.exitCode();
    }
    run.errors = QString::fromUtf8(program.readAllStandardError());
    if (run.errors.contains("程序不能启动"))
        run.errors.replace(folder, "<bin>");
    return run;
}

// Copied into a folder its group may write, the program refuses at once, naming the folder and
// the command; from a folder only its owner writes, it starts.
TEST(ProgramNotWritableByOthersStart, TheBuiltProgramRefusesAFolderItsGroupWritesAndStartsElse)
{
    const ProgramRun refused = RunCopyOfProgram(0775);
    EXPECT_TRUE(refused.finished);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_FALSE(refused.wentOn);
    EXPECT_TRUE(refused.errors.startsWith("程序不能启动")) << refused.errors.toStdString();
    EXPECT_TRUE(refused.errors.contains("<bin>：组或其他用户可以写入"))
        << refused.errors.toStdString();
    EXPECT_TRUE(refused.errors.contains("请以 root 身份运行：chmod go-w <bin>"))
        << refused.errors.toStdString();

    const ProgramRun started = RunCopyOfProgram(0755);
    EXPECT_TRUE(started.wentOn) << started.errors.toStdString();
    EXPECT_FALSE(started.errors.contains("程序不能启动")) << started.errors.toStdString();
}

} // namespace
