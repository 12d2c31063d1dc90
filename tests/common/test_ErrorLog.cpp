/*
 * Pins down what ErrorLogWriter leaves on disk: the exact bytes of an entry, the dated file it
 * goes to and the modes of folder and file. The fixture fixes the clock and supplies a program
 * folder, and the tests then log entries and look at the ErrorLog folder directly or through
 * errorLogText. Several tests first put something awkward at the log's place, such as a plain
 * file, a link or a pipe, and check that the call still returns and leaves that thing as it was.
 */
#include "ChildProcess.h"
#include "FileModes.h"
#include "ProgramFolder.h"

#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>
#include <vector>

namespace
{

class ErrorLogTest : public ::testing::Test
{
  protected:
    // The clock gives both the file name and the stamp inside an entry, so it must be fixed before
    // the first write; logPath() spells out the same date.
    void SetUp() override { SetFixedNow(QDateTime(QDate(2024, 5, 1), QTime(14, 3, 27))); }
    QString logPath() const { return folder.file("ErrorLog/2024-05-01.txt"); }
    ProgramFolder folder;
};

QByteArray utf16le(const QString &s)
{
    // Low byte first: "A" (U+0041) becomes 41 00. Characters outside the basic plane are two
    // QChars and so come out as a surrogate pair.
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

TEST_F(ErrorLogTest, EachEntryCarriesItsOwnByteOrderMark)
{
    // The folder must be absent at first, so that the modes checked below are those the writer
    // itself gives.
    ASSERT_FALSE(QDir(folder.file("ErrorLog")).exists());
    // The last two arguments fill the second and third places of the bracket: -1, 0 gives
    // [0_-1_0], and 57, -1 below gives [0_57_-1].
    ErrorLogWriter("A_10002", "first", -1, 0);
    ErrorLogWriter("U_10000", "line\r\n[x]", 57, -1);

    QFile f(logPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray expected =
        QByteArray("\xFF\xFE", 2) + utf16le("[2024-05-01 14:03:27] [A_10002] [0_-1_0] first\r\n") +
        QByteArray("\xFF\xFE", 2) +
        utf16le("[2024-05-01 14:03:27] [U_10000] [0_57_-1] line\r\n[x]\r\n");
    EXPECT_EQ(f.readAll(), expected);
    // readable by its user alone
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Qt reports the owner's bits a second time as the current user's (0x0700). The mask drops
    // those and keeps owner, group and others, so a bit for group or others fails the comparison.
    EXPECT_EQ(f.permissions() & 0x7077, owner);
    EXPECT_EQ(QFileInfo(folder.file("ErrorLog")).permissions() & 0x7077,
              owner | QFileDevice::ExeOwner);
}

TEST_F(ErrorLogTest, AFolderAndFileLeftWideBecomeTheUsersAlone)
{
    // Makes the starting modes certain: 0777 less 022 is 0755, 0666 less 022 is 0644. It still
    // holds during the write, so 0700 and 0600 cannot come from the umask.
    ScopedUmask umask(022);
    ASSERT_TRUE(QDir(folder.path()).mkdir("ErrorLog"));
    {
        QFile old(logPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(ModeOf(folder.file("ErrorLog")), 0755);
    ASSERT_EQ(ModeOf(logPath()), 0644);
    ErrorLogWriter("A_10002", "entry", -1, 0);
    EXPECT_EQ(ModeOf(folder.file("ErrorLog")), 0700);
    EXPECT_EQ(ModeOf(logPath()), 0600);
    EXPECT_TRUE(folder.errorLogText().contains("entry"));
}

TEST_F(ErrorLogTest, NewDayStartsNewFile)
{
    ErrorLogWriter("gridtofile_10000", "a", 0, 0);
    // The day changes between two calls of one process, so a file name kept from the first entry
    // would fail here.
    SetFixedNow(QDateTime(QDate(2024, 5, 2), QTime(0, 0, 1)));
    ErrorLogWriter("gridtofile_10000", "b", 0, 0);
    EXPECT_TRUE(QFile::exists(logPath()));
    EXPECT_TRUE(
        folder.errorLogText().startsWith("[2024-05-02 00:00:01] [gridtofile_10000] [0_0_0] b"));
}

TEST_F(ErrorLogTest, FolderThatCannotBeMadeIsSilent)
{
    // A plain file where the folder should be: nothing can be written, and the call returns.
    QFile blocker(folder.file("ErrorLog"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ErrorLogWriter("A_10000", "lost", -1, 0);
    EXPECT_EQ(QFileInfo(folder.file("ErrorLog")).size(), 0);
}

TEST_F(ErrorLogTest, ConcurrentEntriesNeverInterleave)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                ErrorLogWriter("B_10013", QString("thread %1 entry %2 ").arg(t).arg(i).repeated(20),
                               -1, 0);
        });
    for (auto &th : threads)
        th.join();
    // The texts hold no line break, so 8 threads with 50 entries must give 400 lines; a torn entry
    // would change the count or a line's beginning.
    const QStringList lines = folder.errorLogText().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 400);
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith("[2024-05-01 14:03:27] [B_10013] [0_-1_0] thread "))
            << line.toStdString();
}

// The log's folder a link (a log folder the installation keeps elsewhere, here a shared 1777
// one) or a link to a device: the entry is written where a folder is, private, and neither what
// the link names nor its mode changes; a device gets nothing.
using PrivateFolderLinksOfTheErrorLog = ErrorLogTest;
TEST_F(PrivateFolderLinksOfTheErrorLog, ALinkedLogFolderKeepsItsModeAndADeviceGetsNothing)
{
    QTemporaryDir outside;
    const QString shared = outside.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const ModeKept device("/dev/null");
    for (const QString &named : {shared, QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(named.toStdString());
        const int before = ModeOf(named);
        // Takes away the previous round's link, not what it points to.
        QFile::remove(folder.file("ErrorLog"));
        ASSERT_TRUE(QFile::link(named, folder.file("ErrorLog")));
        ErrorLogWriter("A_10000", "entry", -1, 0);
        EXPECT_EQ(ModeOf(named), before);
        EXPECT_TRUE(QFileInfo(folder.file("ErrorLog")).isSymLink());
    }
    // Two calls were made but one file is expected, the one from the round with the shared folder.
    const QStringList written = QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(written, QStringList{QFileInfo(logPath()).fileName()});
    EXPECT_EQ(ModeOf(shared + "/" + written[0]), 0600);
}

// A pipe of the log's name is never opened (its open would wait for a reader for ever): the
// entry is lost, the caller goes on at once, and the pipe stays.
TEST_F(ErrorLogTest, APipeOfTheLogsNameHoldsNoCaller)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir("ErrorLog"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(logPath()).constData(), 0600), 0);
    // A blocked open would hang the whole test run; in a child with a time limit it becomes a
    // failed expectation.
    const ChildOutcome outcome = RunInChild(
        [] {
            ErrorLogWriter("A_10002", "entry", -1, 0);
            return 0;
        },
        {.wallSeconds = 20});
    EXPECT_TRUE(outcome.exited) << outcome.describe().toStdString();
    struct stat st {
    };
    // lstat looks at the name without opening it, so the check itself cannot block on the pipe.
    ASSERT_EQ(::lstat(QFile::encodeName(logPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
