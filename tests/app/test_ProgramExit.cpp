// The program's exit as the operator meets it, run in a process of its own: the real start-up,
// main window, lock form and exit, with only the question answered (by the probe program).
// The process must end by itself, with the exit code of its event loop.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

struct ProbeRun {
    bool ended = false;
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QStringList lines;
    bool tmpLeft = true;
};

// Runs the probe over a fresh program folder in a home of its own, so that the desktop
// context-menu entry and the secret key land in the temporary folder.
ProbeRun runProbe(const QString &mode)
{
    QTemporaryDir home;
    const QString folder = home.filePath("program");
    QDir().mkpath(folder + "/Tmp/sub");
    const QDir built(QStringLiteral(QV_PROGRAM_DIR));
    for (const QString &name : built.entryList({"*.db", "config.ini"}, QDir::Files))
        QFile::copy(built.filePath(name), folder + "/" + name);
    QFile work(folder + "/Tmp/sub/work.txt");
    work.open(QIODevice::WriteOnly);
    work.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(QV_EXIT_PROBE), {"--app-folder", folder, "--probe", mode});

    ProbeRun run;
    run.ended = probe.waitForFinished(60000);
    if (!run.ended) {
        probe.kill();
        probe.waitForFinished(5000);
    }
    run.status = probe.exitStatus();
    run.exitCode = probe.exitCode();
    run.lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.tmpLeft = QDir(folder + "/Tmp").exists();
    return run;
}

TEST(ProgramExit, EveryWayOutEndsTheEventLoopAndTheProcess)
{
    struct Case {
        const char *mode;
        QStringList lines; // what the operator saw, in order
    };
    const QString question = "box: 是否确定退出系统？";
    const Case cases[] = {
        {"close", {"main window: maximised", question, "event loop ended"}},
        {"command", {"main window: maximised", question, "event loop ended"}},
        {"menu", {"main window: maximised", question, "event loop ended"}},
        // the lock form asks once; the exit then runs without a second question
        {"lock", {"main window: maximised", "lock form: 离开锁定", question, "event loop ended"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        const ProbeRun run = runProbe(c.mode);
        ASSERT_TRUE(run.ended) << "the program kept running: "
                               << run.lines.join(" | ").toStdString();
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_FALSE(run.tmpLeft); // the exit's own step ran before the end
    }
}

} // namespace
