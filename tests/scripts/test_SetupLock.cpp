// The turn scripts/setup takes (scripts/setup-lock), as root and other users meet it: no other
// user may take it first or hold it, and two set-ups of the same user still take turns.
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
constexpr uid_t ThirdUser = 61003;

// A folder of the test's own that every user may enter, holding a copy of scripts/setup-lock and
// "run", the folder that stands for /run (root's, 0755).
struct LockPlace {
    QTemporaryDir dir;
    QString script() const { return dir.filePath("setup-lock"); }
    QString run() const { return dir.filePath("run"); }
    QString rootFolder() const { return dir.filePath("run/quorvane-setup"); }
    QString rootLock() const { return rootFolder() + "/quorvane-setup.lock"; }
    LockPlace()
    {
        EXPECT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        EXPECT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/scripts/setup-lock"), script()));
        EXPECT_EQ(::chmod(QFile::encodeName(script()).constData(), 0644), 0);
        EXPECT_TRUE(QDir().mkpath(run()));
        EXPECT_EQ(::chmod(QFile::encodeName(run()).constData(), 0755), 0);
    }
};

// A set-up's turn, taken by a bash as the user given: it says "taken" once it has its turn (after
// whatever the lock said) and holds it until its standard input closes.
class SetUpTurn
{
  public:
    SetUpTurn(const LockPlace &place, uid_t user, const QString &runtimeFolder = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QV_SETUP_LOCK_FOLDER", place.rootFolder());
        env.insert("WAIT_SECONDS", "600");
        if (runtimeFolder.isEmpty())
            env.remove("XDG_RUNTIME_DIR");
        else
            env.insert("XDG_RUNTIME_DIR", runtimeFolder);
        shell_.setProcessEnvironment(env);
        shell_.setProcessChannelMode(QProcess::MergedChannels);
        const QString script =
            "source '" + place.script() + "' && take_setup_lock && echo taken && cat";
        QStringList arguments{"-c", script};
        QString program = "bash";
        if (user != 0) {
            arguments = QStringList{"--reuid=" + QString::number(user),
                                    "--regid=" + QString::number(user), "--clear-groups", "bash"} +
                        arguments;
            program = "setpriv";
        }
        shell_.start(program, arguments);
        EXPECT_TRUE(shell_.waitForStarted(30000));
    }
    ~SetUpTurn() { end(); }
    // Waits until it has its turn or has ended.
    bool taken() { return saysOrEnds("taken"); }
    bool hasTurnNow()
    {
        output_ += shell_.readAll();
        return output_.contains("taken");
    }
    // Waits until it says it waits for another set-up.
    bool waits() { return saysOrEnds("waiting for another scripts/setup"); }
    // What it said, on its standard error and output alike, in the order it said it.
    QString said()
    {
        output_ += shell_.readAll();
        return QString::fromUtf8(output_);
    }
    void end()
    {
        if (shell_.state() == QProcess::NotRunning)
            return;
        shell_.closeWriteChannel();
        if (!shell_.waitForFinished(30000))
            shell_.kill();
        shell_.waitForFinished(30000);
    }

  private:
    bool saysOrEnds(const QByteArray &words)
    {
        return QTest::qWaitFor(
                   [&] {
                       output_ += shell_.readAll();
                       return output_.contains(words) || shell_.state() == QProcess::NotRunning;
                   },
                   60000) &&
               said().contains(words);
    }

    QProcess shell_;
    QByteArray output_;
};

// Runs a command as another user: what he may do to the lock (open it, flock it, make a name).
int RunAs(uid_t user, const QString &command)
{
    QProcess shell;
    shell.start("setpriv", {"--reuid=" + QString::number(user), "--regid=" + QString::number(user),
                            "--clear-groups", "bash", "-c", command});
    if (!shell.waitForFinished(30000))
        return -1;
    return shell.exitCode();
}

struct stat StatOf(const QString &path)
{
    struct stat info {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// Root's lock lies in a folder of root's that no one else may enter: another user can neither
// open the lock to hold it nor put a name there, and root's set-up takes its turn at once.
TEST(SetupLock, NoOtherUserMayTakeOrHoldRootsTurn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can be another user";
    LockPlace place;
    {
        SetUpTurn first(place, 0);
        ASSERT_TRUE(first.taken()) << first.said().toStdString();
    }
    const struct stat folder = StatOf(place.rootFolder());
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, 0u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    const struct stat lock = StatOf(place.rootLock());
    EXPECT_TRUE(S_ISREG(lock.st_mode));
    EXPECT_EQ(lock.st_uid, 0u);

    const QString lockWord = "'" + place.rootLock() + "'";
    EXPECT_NE(RunAs(OtherUser, "exec 9<" + lockWord + " && flock -n 9"), 0);
    EXPECT_NE(RunAs(OtherUser, "ln -s /etc/passwd '" + place.rootFolder() + "/x'"), 0);
    EXPECT_NE(RunAs(OtherUser, "mkdir '" + place.run() + "/quorvane-setup2'"), 0);

    SetUpTurn again(place, 0);
    EXPECT_TRUE(again.taken()) << again.said().toStdString();
    EXPECT_FALSE(again.said().contains("waiting")) << again.said().toStdString();
}

// A folder at the lock folder's name that is not root's own and private (made by another user,
// open to others, a link to another user's folder) is never used: root's set-up goes on without
// taking turns, says so, and makes nothing there.
TEST(SetupLock, AFolderNotPrivatelyRootsIsNeverUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can be another user";
    const struct {
        const char *name;
        uid_t owner;
        mode_t mode;
        bool link;
    } cases[] = {
        {"another user's folder", OtherUser, 0700, false},
        {"a folder of root's others may enter", 0, 0755, false},
        {"a folder of root's others may write", 0, 0777, false},
        {"a link to another user's folder", OtherUser, 0700, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LockPlace place;
        const QString made = c.link ? place.dir.filePath("elsewhere") : place.rootFolder();
        ASSERT_TRUE(QDir().mkpath(made));
        ASSERT_EQ(::chown(QFile::encodeName(made).constData(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), c.mode), 0);
        if (c.link)
            ASSERT_TRUE(QFile::link(made, place.rootFolder()));
        SetUpTurn turn(place, 0);
        EXPECT_TRUE(turn.taken()) << turn.said().toStdString();
        EXPECT_TRUE(turn.said().contains("going on without taking turns"))
            << turn.said().toStdString();
        EXPECT_EQ(QDir(made).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  QStringList());
    }
}

// A name at the lock inside root's folder that is no regular file of root's (a link, even to a
// file of root's) is not opened: the set-up goes on without taking turns, and the file the link
// names is left as it was.
TEST(SetupLock, ALinkAtTheLockIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root owns what root's set-up needs";
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a link that leads nowhere" : "a link to a file of root's");
        LockPlace place;
        ASSERT_EQ(::mkdir(QFile::encodeName(place.rootFolder()).constData(), 0700), 0);
        const QString target = place.dir.filePath("target");
        if (!dangling) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("root's");
        }
        ASSERT_TRUE(QFile::link(target, place.rootLock()));
        SetUpTurn turn(place, 0);
        EXPECT_TRUE(turn.taken()) << turn.said().toStdString();
        EXPECT_TRUE(turn.said().contains("going on without taking turns"))
            << turn.said().toStdString();
        EXPECT_EQ(QFile::exists(target), !dangling);
        if (!dangling) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "root's");
        }
    }
}

// Two set-ups of root's, and two of a user's own in his runtime folder, take turns: the second
// says it waits and has its turn only once the first has ended. Another user cannot open the
// user's lock.
TEST(SetupLock, TwoSetUpsOfOneUserTakeTurns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can be another user";
    LockPlace place;
    const QString runtime = place.dir.filePath("user");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), OtherUser, OtherUser), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    for (const uid_t user : {uid_t(0), OtherUser}) {
        SCOPED_TRACE(user == 0 ? "root's" : "a user's own");
        const QString folder = user == 0 ? QString() : runtime;
        SetUpTurn first(place, user, folder);
        ASSERT_TRUE(first.taken()) << first.said().toStdString();
        SetUpTurn second(place, user, folder);
        EXPECT_TRUE(second.waits()) << second.said().toStdString();
        EXPECT_FALSE(second.hasTurnNow());
        first.end();
        EXPECT_TRUE(second.taken()) << second.said().toStdString();
    }
    const struct stat lock = StatOf(runtime + "/quorvane-setup.lock");
    EXPECT_TRUE(S_ISREG(lock.st_mode));
    EXPECT_EQ(lock.st_uid, OtherUser);
    EXPECT_EQ(lock.st_mode & 077, 0u);
    EXPECT_NE(RunAs(ThirdUser, "exec 9<'" + runtime + "/quorvane-setup.lock' && flock -n 9"), 0);

    // With no runtime folder of his own, a user's set-up goes on without taking turns.
    SetUpTurn without(place, OtherUser);
    EXPECT_TRUE(without.taken()) << without.said().toStdString();
    EXPECT_TRUE(without.said().contains("going on without taking turns"))
        << without.said().toStdString();
}

} // namespace
