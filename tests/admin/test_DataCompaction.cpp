#include "AdminFixtures.h"
#include "BoxRecorder.h"
#include "ChildProcess.h"
#include "FileContents.h"
#include "FileModes.h"
#include "GroupShare.h"
#include "HeldWrite.h"

#include "admin/DataCompaction.h"
#include "admin/DataMaintenance.h"
#include "admin/ui/InitialiseDataDialog.h"
#include "app/StartupChecks.h"
#include "common/Closures.h"
#include "common/WholeFile.h"
#include "data/DataFileInPlace.h"
#include "data/DatabaseGate.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace admintest;

// Rows large enough that freeing them leaves many empty pages to compact away.
void fillAndDelete(ProgramFolder &folder, int keep)
{
    folder.execData("create table aa_bulk(bulkid integer primary key, name text)");
    DbConnection conn(DataConnectionDefName);
    conn.begin();
    for (int i = 1; i <= 2000; ++i)
        conn.run("insert into aa_bulk(bulkid,name) values(?,?)", {i, QString(400, QChar('x'))});
    conn.exec("delete from aa_bulk where bulkid>?", {keep});
    conn.commit();
}

qint64 sizeWithJournal(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + "-wal").size();
}

// The compaction's work files in a folder: its copies and the second names of old files, with
// whatever SQLite made beside them.
QStringList workFilesIn(const QString &folder)
{
    return QDir(folder).entryList({"*.compact-*", "*.bak-*"},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

// Files of fixed names another program may keep beside a data file, with their contents.
const QStringList OthersFiles = {"bak", "temp.db", "temp.db-wal", "temp.db-shm", "temp.db-journal"};

void writeOthersFiles(const QString &folder)
{
    for (const QString &name : OthersFiles) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("another program's " + name.toUtf8());
    }
}

void expectOthersFilesKept(const QString &folder)
{
    for (const QString &name : OthersFiles) {
        QFile f(folder + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(f.readAll(), "another program's " + name.toUtf8());
    }
}

TEST(DataCompaction, ShrinksTheFileKeepsRowsAndLeavesNoWorkFiles)
{
    ProgramFolder folder;
    fillAndDelete(folder, 10);
    {
        ExclusiveDatabaseAccess checkpoint;
        ASSERT_TRUE(checkpoint.acquire(10000));
    }
    const qint64 before = sizeWithJournal(folder.dataFile());
    EXPECT_EQ(CompactDataFile(), "压缩成功！");
    EXPECT_LT(QFileInfo(folder.dataFile()).size(), before / 4);
    EXPECT_EQ(workFilesIn(folder.path()), QStringList());
    EXPECT_FALSE(QFileInfo::exists(folder.file("T_PartFiles"))); // no note left
    // The new file is in WAL mode already (header bytes 18 and 19), as the old one was.
    QFile header(folder.dataFile());
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QByteArray head = header.read(20);
    EXPECT_EQ(int(head.at(18)), 2);
    EXPECT_EQ(int(head.at(19)), 2);
    // Every thread reopens on the new file: this one reads and writes at once.
    EXPECT_EQ(rows("aa_bulk"), 10);
    folder.execData("insert into aa_bulk(bulkid,name) values(11,'y')");
    EXPECT_EQ(rows("aa_bulk"), 11);
}

// A data file kept elsewhere through a link is compacted where it lies; the link stays a link,
// and the real file keeps its mode.
TEST(DataCompaction, ADataFileThatIsALinkIsCompactedWhereItLies)
{
    ProgramFolder folder;
    CloseThreadConnections();
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath("kept.db");
    ASSERT_TRUE(QFile::rename(folder.dataFile(), real));
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, folder.dataFile()));
    fillAndDelete(folder, 10);
    {
        ExclusiveDatabaseAccess checkpoint;
        ASSERT_TRUE(checkpoint.acquire(10000));
    }
    const qint64 before = sizeWithJournal(real);
    EXPECT_EQ(CompactDataFile(), "压缩成功！");
    EXPECT_TRUE(QFileInfo(folder.dataFile()).isSymLink());
    EXPECT_EQ(QFileInfo(folder.dataFile()).symLinkTarget(), real);
    EXPECT_LT(QFileInfo(real).size(), before / 4);
    EXPECT_EQ(ModeOf(real), 0640);
    EXPECT_EQ(workFilesIn(folder.path()), QStringList());
    EXPECT_EQ(workFilesIn(elsewhere.path()), QStringList());
    EXPECT_EQ(rows("aa_bulk"), 10);
}

// A thread that kept its connection open on the old file reads the new one afterwards.
TEST(DataCompaction, OtherThreadsReopenOnTheCompactedFile)
{
    ProgramFolder folder;
    fillAndDelete(folder, 10);
    std::atomic<int> step{0};
    int before = -1, after = -1;
    QThread *worker = QThread::create([&] {
        before = rows("aa_bulk"); // the connection stays kept on this thread
        step = 1;
        while (step != 2)
            QThread::msleep(5);
        after = rows("aa_bulk", "bulkid<=11");
        step = 3;
    });
    worker->start();
    while (step != 1)
        QThread::msleep(5);
    EXPECT_EQ(CompactDataFile(), "压缩成功！");
    folder.execData("insert into aa_bulk(bulkid,name) values(11,'new')");
    step = 2;
    worker->wait();
    delete worker;
    EXPECT_EQ(before, 10);
    EXPECT_EQ(after, 11);
}

// Another connection's write (here another thread's, in SQLite as another copy's) that outlasts
// the wait fails the compaction with the reason and leaves the file as it was; the write stays.
TEST(DataCompaction, AWriteElsewherePastTheWaitFailsItAndChangesNothing)
{
    ProgramFolder folder;
    fillAndDelete(folder, 10);
    const int freeBefore = scalar("pragma freelist_count").toInt();
    {
        const WriteHeldElsewhere write("insert into aa_bulk(bulkid,name) values(11,'写入中')");
        EXPECT_EQ(CompactSqliteFile(folder.dataFile(), 200), DataFileInUseText());
        EXPECT_EQ(scalar("pragma freelist_count").toInt(), freeBefore);
        EXPECT_EQ(sqlite3_exec(write.handle(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    EXPECT_EQ(workFilesIn(folder.path()), QStringList());
    EXPECT_EQ(CompactDataFile(), "压缩成功！");
    EXPECT_EQ(rows("aa_bulk"), 11);
    EXPECT_EQ(scalar("pragma freelist_count").toInt(), 0);
}

TEST(DataCompaction, UnregisteredFileFailsAndStaysUntouched)
{
    ProgramFolder folder;
    const QString other = folder.file("other.db");
    QFile::copy(folder.dataFile(), other);
    const QByteArray bytes = [&] {
        QFile f(other);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_FALSE(CompactSqliteFile(other).isEmpty());
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
}

TEST(DataCompaction, RepairCompactsAfterItsCommit)
{
    ProgramFolder folder;
    fillAndDelete(folder, 5);
    ASSERT_GT(scalar("pragma freelist_count").toInt(), 100);
    EXPECT_EQ(RunDataMaintenance(RepairTables), "修复成功！");
    EXPECT_EQ(rows("aa_bulk"), 5);
    EXPECT_EQ(scalar("pragma freelist_count").toInt(), 0);
}

// The data file and its journal files are the user's to write, kept through a link in a folder he
// may not write into, as an office may keep it: the compaction needs no new file beside them and
// goes through. Root writes into any folder: as root the work runs as a member of a group the
// program folder is shared with.
TEST(DataCompaction, ADataFileInAFolderTheUserMayNotWriteIntoIsCompacted)
{
    ProgramFolder folder;
    fillAndDelete(folder, 5);
    CloseThreadConnections();
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath("kept.db");
    ASSERT_TRUE(QFile::rename(folder.dataFile(), real));
    for (const char *journal : {"-wal", "-shm"}) {
        QFile file(real + journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const char *suffix : {"", "-wal", "-shm"})
        ASSERT_EQ(::chmod(QFile::encodeName(real + suffix).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0555), 0);
    ASSERT_TRUE(QFile::link(real, folder.dataFile()));
    const auto work = [&] {
        int failed = 0;
        if (CompactDataFile() != "压缩成功！")
            failed |= 1;
        if (RunDataMaintenance(RepairTables) != "修复成功！")
            failed |= 2;
        return failed;
    };
    if (CanShareWithGroup()) {
        ASSERT_TRUE(ShareWithGroup(folder.path()));
        const ChildOutcome child = RunAsGroupMember(SecondMemberId, work);
        EXPECT_TRUE(child.exited && child.exitCode == 0) << child.describe().toStdString();
    } else {
        EXPECT_EQ(work(), 0);
    }
    EXPECT_EQ(rows("aa_bulk"), 5);
    EXPECT_EQ(scalar("pragma freelist_count").toInt(), 0);
    EXPECT_EQ(scalar("pragma integrity_check").toString(), "ok");
    EXPECT_EQ(workFilesIn(elsewhere.path()), QStringList());
    ::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755);
}

// A compaction that fills the disk half-way fails, naming the data file and the reason, in its
// answer and in the log; the file stays whole with every row, and nothing is left beside it. A
// repair before it says that its compaction failed. (The big table is one of pasted rows, which
// the repair leaves alone, so that the repair itself fits.)
TEST(DataCompaction, ACompactionThatFillsTheDiskFailsAndChangesNothing)
{
    ProgramFolder folder;
    folder.execData("create table \"aa_bulk粘贴错误\"(x blob)");
    for (int i = 0; i < 400; ++i)
        folder.execData("insert into \"aa_bulk粘贴错误\" values(randomblob(10000))");
    folder.execData("delete from \"aa_bulk粘贴错误\" where rowid % 2 = 0");
    {
        // Forked with every connection closed and the data checkpointed into the file.
        ExclusiveDatabaseAccess closeAll;
        ASSERT_TRUE(closeAll.acquire(10000));
    }
    const QString answerFile = folder.file("answer.txt");
    const ChildOutcome child = RunInChild(
        [&] {
            QFile answer(answerFile);
            answer.open(QIODevice::WriteOnly);
            answer.write(CompactDataFile().toUtf8() + '\0');
            answer.write(RunDataMaintenance(RepairTables).toUtf8());
            return 0;
        },
        {.fileSizeBytes = 1024 * 1024});
    EXPECT_TRUE(child.exited && child.exitCode == 0) << child.describe().toStdString();
    const QList<QByteArray> answers = ReadAll(answerFile).split('\0');
    ASSERT_EQ(answers.size(), 2);
    const QString reason =
        "无法压缩数据文件：" + folder.dataFile() + "（" + FileErrorText(ENOSPC) + "）";
    EXPECT_EQ(QString::fromUtf8(answers[0]), "压缩失败！\n" + reason);
    EXPECT_EQ(QString::fromUtf8(answers[1]),
              "修复成功！但压缩数据失败，请稍后再压缩数据。\n" + reason);
    EXPECT_TRUE(folder.errorLogText().contains("[Compact_10000] [0_-1_0] " + reason))
        << folder.errorLogText().toStdString();
    EXPECT_EQ(workFilesIn(folder.path()), QStringList());
    EXPECT_FALSE(QFileInfo::exists(folder.file("T_PartFiles")));
    EXPECT_EQ(scalar("pragma integrity_check").toString(), "ok");
    EXPECT_EQ(rows("aa_bulk粘贴错误"), 200);
}

// Each way the data file is written anew leaves it, and the journal files SQLite makes from its
// mode, readable by its user alone, whatever the umask made of the work copy.
TEST(DataCompaction, TheNewDataFileIsTheUsersAloneAfterCompactionRepairAndInitialisation)
{
    ScopedUmask umask(022);
    const struct {
        const char *name;
        std::function<void()> run;
    } ways[] = {
        {"压缩数据", [] { EXPECT_EQ(CompactDataFile(), "压缩成功！"); }},
        {"修复数据", [] { EXPECT_EQ(RunDataMaintenance(RepairTables), "修复成功！"); }},
        {"初始化数据",
         [] {
             BoxRecorder boxes(QMessageBox::Yes);
             InitialiseDataDialog dialog;
             dialog.show();
             dialog.basicBox->setChecked(true);
             QTest::mouseClick(dialog.initialiseButton, Qt::LeftButton);
             ASSERT_TRUE(WaitForBackgroundThreads(20000));
             EXPECT_EQ(boxes.texts.value(boxes.texts.size() - 1), "初始化成功！");
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        ProgramFolder folder;
        fillAndDelete(folder, 5);
        ASSERT_EQ(ModeOf(folder.dataFile()), 0600);
        way.run();
        folder.execData("insert into aa_unit(unitid,name) values(901,'箱')");
        EXPECT_EQ(scalar("pragma freelist_count").toInt(), 0); // the file was written anew
        for (const char *suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(ModeOf(folder.dataFile() + suffix), 0600) << suffix;
    }
}

namespace
{

// A child process that compacts the data file without end, forked once this process has closed
// its connections; -1 when they could not be closed or no child was made.
pid_t StartEndlessCompaction()
{
    {
        ExclusiveDatabaseAccess closeAll;
        if (!closeAll.acquire(10000))
            return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        for (;;)
            CompactDataFile();
    }
    return child;
}

} // namespace

// What lies in the program folder besides what the program and the fixture put there: nothing of
// a compaction, neither a second copy of the data nor a work file.
QStringList besideTheDataFile(const ProgramFolder &folder)
{
    QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeIf([](const QString &name) {
        return name == "config.ini" ||
               name.startsWith("TP_") &&
                   (name.endsWith(".db") || name.endsWith(".db-wal") || name.endsWith(".db-shm"));
    });
    return names;
}

// A process compacting without end, killed at several moments: the data file is always whole
// and holds every row, and nothing of the compaction lies beside it.
TEST(DataCompaction, KilledWhileCompactingLeavesAWholeDataFile)
{
    ProgramFolder folder;
    fillAndDelete(folder, 300);
    for (const int delayMs : {2, 7, 15, 30, 60, 110}) {
        const pid_t child = StartEndlessCompaction();
        ASSERT_GE(child, 0);
        QThread::msleep(delayMs);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(QFile::exists(folder.dataFile())) << delayMs;
        EXPECT_EQ(besideTheDataFile(folder), QStringList()) << delayMs;
        EXPECT_EQ(scalar("pragma integrity_check").toString(), "ok") << delayMs;
        EXPECT_EQ(rows("aa_bulk"), 300) << delayMs;
    }
    // Work files left by a killed run do not stop the next one.
    EXPECT_EQ(CompactDataFile(), "压缩成功！");
    EXPECT_EQ(rows("aa_bulk"), 300);
}

// A data file kept elsewhere through a link, with files of fixed names beside the real file that
// are another program's ("bak", "temp.db" and its journals): neither a compaction nor a start
// touches them. The compaction's own work files carry names of their own.
TEST(OwnWorkFoldersCompaction, FilesBesideALinkedDataFileAreNeverRemovedByACompactionOrAStart)
{
    ProgramFolder folder;
    CloseThreadConnections();
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath("kept.db");
    ASSERT_TRUE(QFile::rename(folder.dataFile(), real));
    ASSERT_TRUE(QFile::link(real, folder.dataFile()));
    writeOthersFiles(elsewhere.path());
    writeOthersFiles(folder.path());
    fillAndDelete(folder, 10);

    EXPECT_EQ(CompactDataFile(), "压缩成功！");
    expectOthersFilesKept(elsewhere.path());
    expectOthersFilesKept(folder.path());
    EXPECT_EQ(rows("aa_bulk"), 10);

    CloseThreadConnections();
    RemoveInterruptedWorkLeftovers();
    expectOthersFilesKept(elsewhere.path());
    expectOthersFilesKept(folder.path());
    EXPECT_EQ(workFilesIn(elsewhere.path()), QStringList());
    EXPECT_EQ(scalar("pragma integrity_check").toString(), "ok");
}

} // namespace
