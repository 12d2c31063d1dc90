// Two copies of the program at once on one data file: one saves expense claims through the save
// engine, one after the other, and reports each claim it was told was saved; the other compacts
// the data file (压缩数据) or restores a backup (数据恢复) meanwhile. The copies are two members
// of a group share as its installer left it, or one user's two copies. Afterwards the file holds
// every claim the saving copy was told it saved; of a restore, which replaces what came before
// by its nature, every claim saved after the restore ended.
#include "AttachmentClaims.h"
#include "GroupShare.h"
#include "HeldWrite.h"
#include "ProgramFolder.h"

#include "admin/DataCompaction.h"
#include "backup/BackupFiles.h"
#include "backup/RestoreEngine.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataFileInPlace.h"
#include "data/DataModule.h"
#include "data/DatabaseGate.h"
#include "data/SaveEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

#include <unistd.h>

namespace
{

// The saving copy saves this many claims before the other copy begins its work, and goes on
// until it has saved at least MostClaims in all and this many more after the work ended.
constexpr int ClaimsBeforeTheWork = 108;
constexpr int ClaimsInAll = 400;
constexpr int ClaimsAfterTheWork = 40;
// A saving copy that never sees the work end stops here.
constexpr int MostClaims = 5000;

// The copy that runs a body: a member of the group share, or the user running the test.
struct Copy {
    uid_t member = 0; // 0: the test's own user
    ChildOutcome run(const std::function<int()> &body) const
    {
        if (member)
            return RunAsGroupMember(member, body);
        // The child opens the data files afresh, as a copy of the program started on its own.
        ExclusiveDatabaseAccess closeAll;
        if (!closeAll.acquire(30000))
            return {};
        closeAll.release();
        return RunInChild(body);
    }
};

// A claim the saving copy was told was saved: its key, and whether its save began after the
// other copy's work had ended.
struct SavedClaim {
    qint64 key = 0;
    bool afterTheWork = false;
};

// Writes a line to the pipe: "S" when the saving begins, "<key> <0|1>" per saved claim,
// "F <text>" per refused save, "E" at the end.
void report(int fd, const QByteArray &line)
{
    const QByteArray text = line + '\n';
    if (::write(fd, text.constData(), size_t(text.size())) != text.size())
        std::perror("report");
}

// The saving copy's body: saves claims until it has saved enough after the mark that the work
// ended appeared.
int SaveClaimsUntilTheWorkEnded(int fd, const QString &workEnded)
{
    report(fd, "S");
    int saved = 0;
    int after = 0;
    while (saved < ClaimsInAll || after < ClaimsAfterTheWork) {
        if (saved >= MostClaims)
            return ChildStepFailed(QStringLiteral("the work never ended"));
        const bool ended = QFileInfo::exists(workEnded);
        const QJsonObject reply = SaveEngine(ClaimWithAttachments({}));
        const QString failure = reply["msg"].toString();
        if (!failure.isEmpty()) {
            report(fd, "F " + failure.toUtf8());
            continue;
        }
        ++saved;
        after += ended ? 1 : 0;
        report(fd, QByteArray::number(reply["m_pkid"].toInteger()) + (ended ? " 1" : " 0"));
    }
    report(fd, "E");
    return 0;
}

// What the parent read of the saving copy's reports.
struct SavingReport {
    QList<SavedClaim> saved;
    QStringList refused;
    bool ended = false;
    qsizetype savedBeforeTheWork = 0;
};

// Reads reports until the count of saved claims reaches `until` (or the end); false at the end
// of the pipe.
bool ReadReports(FILE *in, SavingReport &into, qsizetype until)
{
    char line[4096];
    while (into.saved.size() < until && std::fgets(line, sizeof line, in)) {
        const QByteArray text = QByteArray(line).trimmed();
        if (text == "E")
            into.ended = true;
        else if (text.startsWith("F "))
            into.refused << QString::fromUtf8(text.mid(2));
        else if (text != "S")
            into.saved << SavedClaim{text.split(' ').value(0).toLongLong(), text.endsWith(" 1")};
    }
    return !std::feof(in);
}

// The saved claims of the report that the data file holds, of those given.
qsizetype ClaimsInTheFile(const QList<SavedClaim> &claims)
{
    DbConnection conn(DataConnectionDefName);
    qsizetype found = 0;
    for (const SavedClaim &claim : claims)
        found += conn.scalarInt("select count(*) from ss_sale where saleid=?", {claim.key}) > 0;
    return found;
}

struct Work {
    const char *name;
    // The other copy's body: 0 when the work succeeded.
    std::function<int(const QString &backup)> run;
    // Whether every claim stays (a compaction), or only those saved after the work (a restore).
    bool keepsEveryClaim;
};

const Work Works[] = {
    {"压缩数据",
     [](const QString &) {
         const QString answer = CompactDataFile();
         return answer == "压缩成功！" ? 0 : ChildStepFailed(answer);
     },
     true},
    {"数据恢复",
     [](const QString &backup) {
         const BackupVerification verified = VerifyBackupFile(backup);
         if (!verified.failure.isEmpty())
             return ChildStepFailed(verified.failure);
         const QString answer = RestoreCheckedFiles(verified.entries);
         return answer.isEmpty() ? 0 : ChildStepFailed(answer, 2);
     },
     false},
};

struct Copies {
    const char *testName;
    Copy saving;
    Copy working;
    bool needsShare;
};

const Copies CopiesOfTheProgram[] = {
    {"TwoMembers", {SecondMemberId}, {ThirdMemberId}, true},
    {"OneMembersTwoCopies", {SecondMemberId}, {SecondMemberId}, true},
    {"OneUsersTwoCopies", {}, {}, false},
};

// A backup of the data file as it stands now, with a row that tells it apart.
QString MakeBackup(const ProgramFolder &folder)
{
    folder.execData("insert into aa_unit(unitid,name) values(999,'备份中的单位')");
    const QString backup = folder.file("备份/16.1_手动备份_data.bak");
    QDir().mkpath(QFileInfo(backup).path());
    EXPECT_EQ(CopyDatabaseFile(folder.dataFile(), backup), "");
    folder.execData("delete from aa_unit where unitid=999");
    return backup;
}

int BackupRows()
{
    DbConnection conn(DataConnectionDefName);
    return conn.scalarInt("select count(*) from aa_unit where unitid=999");
}

// The saving copy runs from its start to its end while the other copy does the work after the
// saving copy's first claims; answers what the saving copy reported.
SavingReport SaveWhileTheWorkRuns(const Copies &copies, const std::function<int()> &work,
                                  const QString &workEnded, ChildOutcome &worked)
{
    SavingReport report;
    int fds[2];
    if (::pipe(fds) != 0)
        return report;
    FILE *in = ::fdopen(fds[0], "r");
    ChildOutcome saving;
    std::thread saver([&] {
        saving = copies.saving.run([&] {
            ::close(fds[0]);
            return SaveClaimsUntilTheWorkEnded(fds[1], workEnded);
        });
    });
    // The saving copy has started (and holds the pipe's writing end) once it says so.
    char first[8] = {};
    const bool started = std::fgets(first, sizeof first, in) != nullptr;
    ::close(fds[1]);
    if (started)
        ReadReports(in, report, ClaimsBeforeTheWork);
    report.savedBeforeTheWork = report.saved.size();
    worked = copies.working.run(work);
    QFile mark(workEnded);
    EXPECT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    ReadReports(in, report, MostClaims + 1);
    std::fclose(in);
    saver.join();
    EXPECT_TRUE(saving.exited && saving.exitCode == 0) << saving.describe().toStdString();
    return report;
}

class SharedInstallationOneDataFile : public ::testing::TestWithParam<Copies>
{
};

TEST_P(SharedInstallationOneDataFile, ClaimsSavedByAnotherCopyStayThroughACompactionOrARestore)
{
    const Copies &copies = GetParam();
    if (copies.needsShare && !CanShareWithGroup())
        GTEST_SKIP() << "only root can give files away and take other ids";
    for (const Work &work : Works) {
        SCOPED_TRACE(work.name);
        ProgramFolder folder;
        const QString backup = MakeBackup(folder);
        if (copies.needsShare)
            ASSERT_TRUE(ShareAsInstalled(folder.path()));
        ChildOutcome worked;
        const SavingReport report = SaveWhileTheWorkRuns(
            copies, [&] { return work.run(backup); }, folder.file("work-ended"), worked);

        EXPECT_TRUE(worked.exited && worked.exitCode == 0) << worked.describe().toStdString();
        EXPECT_TRUE(report.ended);
        EXPECT_EQ(report.refused, QStringList());
        EXPECT_GE(report.savedBeforeTheWork, ClaimsBeforeTheWork);
        QList<SavedClaim> after;
        for (const SavedClaim &claim : report.saved)
            if (claim.afterTheWork)
                after << claim;
        ASSERT_GE(after.size(), ClaimsAfterTheWork);
        // Read as a copy started now reads the file.
        CloseThreadConnections();
        EXPECT_EQ(ClaimsInTheFile(after), after.size()) << "saved after the work";
        if (work.keepsEveryClaim) {
            EXPECT_EQ(ClaimsInTheFile(report.saved), report.saved.size()) << "saved in all";
            EXPECT_EQ(BackupRows(), 0);
        } else {
            EXPECT_EQ(BackupRows(), 1); // the restore went into the file every copy uses
        }
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalar("pragma integrity_check")->toString(), "ok");
    }
}

INSTANTIATE_TEST_SUITE_P(, SharedInstallationOneDataFile, ::testing::ValuesIn(CopiesOfTheProgram),
                         [](const ::testing::TestParamInfo<Copies> &info) {
                             return std::string(info.param.testName);
                         });

// Another copy in a long write: a compaction and a restore wait for it as long as they are told,
// then fail saying why and change nothing; the other copy's write stays. Once it has ended, both
// go through.
TEST(SharedInstallationBusyDataFile, ACompactionOrRestoreWaitsThenFailsAndChangesNothing)
{
    ProgramFolder folder;
    const QString backup = MakeBackup(folder);
    folder.execData("create table bulk(x blob)");
    for (int i = 0; i < 50; ++i)
        folder.execData("insert into bulk values(randomblob(8000))");
    folder.execData("delete from bulk");
    const Copy other{CanShareWithGroup() ? SecondMemberId : 0};
    if (other.member)
        ASSERT_TRUE(ShareAsInstalled(folder.path()));
    const auto freePages = [] {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("pragma freelist_count");
    };
    const int freeBefore = freePages();
    ASSERT_GT(freeBefore, 50);

    int held[2], go[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(go), 0);
    ChildOutcome writing;
    std::thread writer([&] {
        writing = other.run([&] {
            ::close(held[0]);
            ::close(go[1]);
            {
                const WriteHeldElsewhere write(
                    "insert into aa_unit(unitid,name) values(998,'长时间写入')");
                report(held[1], "H");
                char c = 0;
                if (::read(go[0], &c, 1) != 1)
                    return ChildStepFailed(QStringLiteral("no word to go on"));
                if (sqlite3_exec(write.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                    return ChildStepFailed(QStringLiteral("the long write failed"));
            }
            return 0;
        });
    });
    FILE *in = ::fdopen(held[0], "r");
    char line[8] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, in)) << "the other copy never wrote";
    ::close(held[1]);
    ::close(go[0]);

    EXPECT_EQ(CompactSqliteFile(folder.dataFile(), 300), DataFileInUseText());
    const BackupVerification verified = VerifyBackupFile(backup);
    ASSERT_EQ(verified.failure, "");
    EXPECT_EQ(RestoreCheckedFiles(verified.entries, nullptr, 300),
              "恢复备份文件失败！详细信息：" + DataFileInUseText());
    EXPECT_EQ(freePages(), freeBefore);
    EXPECT_EQ(BackupRows(), 0);

    EXPECT_EQ(::write(go[1], "G", 1), 1);
    ::close(go[1]);
    writer.join();
    std::fclose(in);
    EXPECT_TRUE(writing.exited && writing.exitCode == 0) << writing.describe().toStdString();
    CloseThreadConnections();
    {
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalarInt("select count(*) from aa_unit where unitid=998"), 1);
    }
    EXPECT_EQ(CompactSqliteFile(folder.dataFile(), 300), "");
    EXPECT_EQ(freePages(), 0);
    const BackupVerification again = VerifyBackupFile(backup);
    ASSERT_EQ(again.failure, "");
    EXPECT_EQ(RestoreCheckedFiles(again.entries, nullptr, 300), "");
    EXPECT_EQ(BackupRows(), 1);
}

} // namespace
