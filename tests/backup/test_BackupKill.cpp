// A backup or a restore killed at any moment: the test runs this executable again as a child
// that works in a loop in the same program folder, kills it with SIGKILL and looks at the files.

#include "BackupFixtures.h"
#include "FileModes.h"

#include "backup/BackupFiles.h"
#include "backup/RestoreEngine.h"
#include "backup/WrittenBackups.h"
#include "common/Clock.h"
#include "common/Folders.h"
#include "common/IniFile.h"
#include "common/SecretProtector.h"
#include "common/WholeFile.h"
#include "data/DatabaseGate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstring>

namespace
{

const char *ChildModeVariable = "QV_BACKUP_KILL_CHILD";
const char *ChildFolderVariable = "QV_BACKUP_KILL_FOLDER";
const QDateTime KilledExitBackupInstant(QDate(2025, 3, 1), QTime(18, 0));

bool waitForFile(const QString &path, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path)) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The child's side: does nothing in an ordinary run.
TEST(BackupKillChild, Work)
{
    const QByteArray mode = qgetenv(ChildModeVariable);
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of the kill tests";
    const QString dir = qEnvironmentVariable(ChildFolderVariable);
    SetSecretKeyFolder(dir + "/userconfig/quorvane");
    SetStartupValues(dir);
    DataModule dataModule;
    OperatorName = QStringLiteral("管理员");
    WriteTestFile(dir + "/ready", "1");
    if (mode == "restart") {
        WriteRestartFlag();
        HandOverToProgram("/bin/sh", {"-c", "echo started > '" + dir + "/started'"});
        WriteTestFile(dir + "/after", "the process went on");
        return;
    }
    if (mode.startsWith("backup-killed-at-")) {
        // Killed at once at the step, as a crash or a power cut ends it: nothing of its own runs.
        const int killedAt = mode.mid(int(strlen("backup-killed-at-"))).toInt();
        BackupStepHook = [killedAt](BackupStep step) {
            if (int(step) == killedAt)
                std::raise(SIGKILL);
        };
        RunManualBackup(dir + "/out/a.zip", Now(), OperatorName);
        return;
    }
    if (mode.startsWith("exit-backup-killed-at-")) {
        const int killedAt = mode.mid(int(strlen("exit-backup-killed-at-"))).toInt();
        BackupStepHook = [killedAt](BackupStep step) {
            if (int(step) == killedAt)
                std::raise(SIGKILL);
        };
        SetFixedNow(KilledExitBackupInstant);
        RunExitBackup(Now(), OperatorName);
        return;
    }
    for (int i = 0;; ++i) {
        if (mode == "backup") {
            RunManualBackup(dir + "/out/a.zip", Now(), OperatorName);
        } else {
            const QString copy = dir + (i % 2 ? "/B.bak" : "/A.bak");
            RestoreCheckedFiles({{"x.bak", 0, copy}});
        }
    }
}

class BackupKillTest : public BackupTest
{
  protected:
    // Makes the data file big and hard to compress, so that a run takes a while.
    void growDataFile(int megabytes)
    {
        folder.execData("create table bulk(x blob)");
        for (int i = 0; i < megabytes; ++i)
            folder.execData("insert into bulk values(randomblob(1048576))");
    }
    void setMarker(const QString &marker)
    {
        folder.execData("delete from aa_unit where unitid=999;"
                        "insert into aa_unit(unitid,name) values(999,'" +
                        marker + "')");
    }
    QString liveMarker() const
    {
        DbConnection conn(DataConnectionDefName);
        const auto v = conn.scalar("select name from aa_unit where unitid=999");
        return v ? v->toString() : QString();
    }
    // Starts the child, lets it work for the time given and kills it.
    void runAndKill(const QByteArray &mode, int workMs)
    {
        // The test's own connections are closed first, which checkpoints its writes: the child
        // opens the data file afresh, as a copy of the program started on its own.
        ExclusiveDatabaseAccess quiet;
        ASSERT_TRUE(quiet.acquire(10000));
        quiet.release();
        QFile::remove(folder.file("ready"));
        QProcess child;
        child.setProcessEnvironment(childEnvironment(mode));
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=BackupKillChild.Work"});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(waitForFile(folder.file("ready"), 20000));
        QThread::msleep(workMs);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }
    // Starts the child and waits for it to kill itself.
    void runUntilKilled(const QByteArray &mode)
    {
        ExclusiveDatabaseAccess quiet;
        ASSERT_TRUE(quiet.acquire(10000));
        quiet.release();
        QProcess child;
        child.setProcessEnvironment(childEnvironment(mode));
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=BackupKillChild.Work"});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }
    // The child is this test program again: its temporary folder lies in the test's, since a
    // child killed or ended at once never removes it.
    QProcessEnvironment childEnvironment(const QByteArray &mode) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(ChildModeVariable, QString::fromLatin1(mode));
        env.insert(ChildFolderVariable, folder.path());
        env.insert("TMPDIR", childTemp.path());
        return env;
    }
    QTemporaryDir childTemp;
};

TEST_F(BackupKillTest, AKilledBackupLeavesNoPartialArchiveAndTheLiveFileWhole)
{
    growDataFile(24);
    QDir().mkpath(folder.file("out"));
    const QString archive = folder.file("out/a.zip");
    for (int workMs : {150, 600, 1100, 1700, 2600}) {
        runAndKill("backup", workMs);
        if (QFile::exists(archive)) {
            const QStringList names = ZipEntryNames(archive);
            ASSERT_EQ(names.size(), 1) << workMs;
            RemoveFolderTree(folder.file("check"));
            ExtractZipArchive(archive, folder.file("check"));
            EXPECT_EQ(CheckDataFile(folder.file("check/" + names[0])), "") << workMs;
        }
        EXPECT_EQ(CheckDataFile(folder.dataFile()), "") << workMs;
    }
    // A kill in the middle of writing leaves its partial files under other names, in the run's
    // staging folder or noted; the next start (its scratch folders emptied, the noted files
    // removed) clears them away.
    EmptyScratchFolders("T_Zip");
    RemovePartFileLeftovers();
    EXPECT_EQ(QDir(folder.file("out")).entryList({"*.part-*"}, QDir::Files), QStringList());
    EXPECT_EQ(QDir(folder.file("T_Zip")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_FALSE(QFileInfo::exists(folder.file("T_PartFiles")));
    EXPECT_EQ(RunManualBackup(archive, Now(), OperatorName), "备份成功！");
    EXPECT_EQ(QDir(folder.file("out")).entryList(QDir::Files), QStringList{"a.zip"});
    EXPECT_TRUE(QDir(folder.file("T_Zip")).entryList(QDir::Files).isEmpty());
}

// A backup killed at each step of its archive: after the next start every whole archive on the
// disk is in 备份日志, once, and in the user's record, so the expiry may remove it in its time.
TEST_F(BackupKillTest, AfterAKilledBackupTheNextStartListsEveryWholeArchive)
{
    struct Case {
        const char *label;
        BackupStep killedAt;
        bool archived; // an archive is on the disk after the kill
    };
    const Case cases[] = {
        {"before the archive took its name", BackupStep::Recorded, false},
        {"between the archive's name and its history row", BackupStep::Named, true},
        {"right after the history row", BackupStep::RowWritten, true},
    };
    QDir().mkpath(folder.file("out"));
    const QString archive = folder.file("out/a.zip");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(archive);
        folder.execData("delete from xt_baklog");
        runUntilKilled("backup-killed-at-" + QByteArray::number(int(c.killedAt)));
        ASSERT_EQ(QFileInfo::exists(archive), c.archived);
        // The next start: its scratch folders emptied, the noted files removed, the history
        // completed once the data file is open.
        EmptyScratchFolders("T_Zip");
        RemovePartFileLeftovers();
        CompleteInterruptedBackups();
        CompleteInterruptedBackups(); // a start after it finds nothing more to do
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalarInt("select count(*) from xt_baklog"), c.archived ? 1 : 0);
        if (c.archived) {
            EXPECT_EQ(conn.scalar("select bakfile from xt_baklog")->toString(), archive);
            EXPECT_EQ(conn.scalar("select accountname from xt_baklog")->toString(), "手动备份");
            EXPECT_EQ(conn.scalar("select operator from xt_baklog")->toString(), "管理员");
            const std::optional<WrittenBackup> recorded = FindWrittenBackup(archive);
            ASSERT_TRUE(recorded.has_value());
            EXPECT_TRUE(IsWrittenBackupFile(*recorded, archive));
            EXPECT_FALSE(recorded->row.has_value());
        } else {
            EXPECT_FALSE(FindWrittenBackup(archive).has_value());
        }
        EXPECT_EQ(QDir(folder.file("out")).entryList(QDir::Files | QDir::Hidden),
                  c.archived ? QStringList{"a.zip"} : QStringList());
    }
}

// A backup on exit killed once its archive took the next free name (an earlier backup of the
// same second holds the first): the next start lists it under the name it took, and the earlier
// archive keeps its row and its entry.
TEST_F(BackupKillTest, AKilledBackupOnExitIsListedUnderTheNameItTook)
{
    // The child reads the folder from the settings file, as a start does.
    ASSERT_TRUE(IniFile(folder.file("config.ini"))
                    .writeString(BackupCfg::BakSection, "B_path", folder.file("备份")));
    changeSettings([&](BackupSettings &s) { s.AutoBackupFolder = folder.file("备份"); });
    QDir().mkpath(folder.file("备份"));
    const QString stem = BackupNameStem(OperatorName, ExitBackupKind, KilledExitBackupInstant);
    const QString first = folder.file("备份/" + stem + ".zip");
    const QString second = folder.file("备份/" + stem + "-2.zip");
    SetFixedNow(KilledExitBackupInstant);
    ASSERT_EQ(RunExitBackup(KilledExitBackupInstant, OperatorName), "");
    SetFixedNow(QDateTime());

    runUntilKilled("exit-backup-killed-at-" + QByteArray::number(int(BackupStep::Named)));
    ASSERT_TRUE(QFileInfo::exists(second));
    ASSERT_EQ(historyRowCount(), 1);
    CompleteInterruptedBackups();

    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_baklog where bakfile=?", {first}), 1);
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_baklog where bakfile=?", {second}), 1);
    for (const QString &archive : {first, second}) {
        const std::optional<WrittenBackup> recorded = FindWrittenBackup(archive);
        ASSERT_TRUE(recorded.has_value()) << archive.toStdString();
        EXPECT_TRUE(IsWrittenBackupFile(*recorded, archive)) << archive.toStdString();
    }
}

TEST_F(BackupKillTest, AKilledRestoreLeavesTheOldOrTheNewDataFileWhole)
{
    growDataFile(24);
    setMarker("1");
    ASSERT_EQ(CopyDatabaseFile(folder.dataFile(), folder.file("A.bak")), "");
    setMarker("2");
    ASSERT_EQ(CopyDatabaseFile(folder.dataFile(), folder.file("B.bak")), "");
    setMarker("old");
    ScopedUmask umask(022); // the child's
    QStringList leftovers;
    for (int workMs : {100, 400, 900, 1500, 2200, 3000}) {
        runAndKill("restore", workMs);
        EXPECT_EQ(CheckDataFile(folder.dataFile()), "") << workMs;
        const QString marker = liveMarker();
        EXPECT_TRUE(QStringList({"old", "1", "2"}).contains(marker)) << marker.toStdString();
        for (const QString &name : QDir(folder.path()).entryList({"*.part-*"}, QDir::Files)) {
            EXPECT_EQ(ModeOf(folder.file(name)), 0600) << name.toStdString();
            leftovers << name;
        }
    }
    // The copies a killed restore left are removed at the next start.
    RemovePartFileLeftovers();
    EXPECT_EQ(QDir(folder.path()).entryList({"*.part-*"}), QStringList())
        << leftovers.join(' ').toStdString();
    EXPECT_EQ(CheckDataFile(folder.dataFile()), "");
}

TEST_F(BackupKillTest, TheRestartStartsTheProgramAndEndsThisProcessAtOnce)
{
    QProcess child;
    child.setProcessEnvironment(childEnvironment("restart"));
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=BackupKillChild.Work"});
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(waitForFile(folder.file("started"), 10000));
    EXPECT_FALSE(QFile::exists(folder.file("after")));
    EXPECT_EQ(IniFile(folder.file("config.ini")).readInteger("Other", "VireZuvi", 0), 1);
}

} // namespace
