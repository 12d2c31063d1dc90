// Backups whose names fall on one second (the operator's name, the kind and the time make the
// name): two members of a group share, or one member's two copies, exiting in the same second.
// Each backup gets an archive of its own under a name no file held before, taken exclusively, and
// each history row names its own archive with the data of its own backup in it.
#include "GroupShare.h"
#include "SharedBackupFixture.h"

#include "backup/BackupFiles.h"
#include "backup/WrittenBackups.h"
#include "common/Clock.h"

namespace
{

const QDateTime Instant(QDate(2025, 3, 14), QTime(9, 30, 15));

struct HistoryRow {
    QString kind;
    QString file;
};

QList<HistoryRow> historyRows()
{
    DbConnection conn(DataConnectionDefName);
    QSqlQuery q = conn.exec("select accountname,bakfile from xt_baklog order by baklogid");
    QList<HistoryRow> rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString()});
    return rows;
}

// The marker row of the data copy inside an archive, read back from the archive itself.
QString markerInArchive(const QString &archive, const QString &scratch)
{
    const QMap<QString, QByteArray> entries = ZipEntryContents(archive);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!it.key().endsWith("_data.bak"))
            continue;
        const QString copy = scratch + "/" + QFileInfo(archive).completeBaseName() + ".db";
        WriteTestFile(copy, it.value());
        const QString connection = "marker-" + QFileInfo(archive).completeBaseName();
        AddPooledConnectionDef("QSQLITE", QDir(AppFolder).relativeFilePath(copy), {}, connection);
        const auto marker =
            DbConnection(connection).scalar("select name from aa_unit where unitid=999");
        return marker ? marker->toString() : QString();
    }
    return {};
}

class ExitBackupsInOneSecond : public BackupTest
{
  protected:
    void SetUp() override
    {
        BackupTest::SetUp();
        SetFixedNow(Instant);
        changeSettings([&](BackupSettings &s) { s.AutoBackupFolder = folder.file("备份"); });
        QDir().mkpath(folder.file("备份"));
    }
    void TearDown() override
    {
        BeforeArchiveEntryRead = {};
        SetFixedNow(QDateTime());
        BackupTest::TearDown();
    }
    void setMarker(const QString &marker)
    {
        folder.execData("delete from aa_unit where unitid=999;"
                        "insert into aa_unit(unitid,name) values(999,'" +
                        marker + "')");
    }
    QString archiveNamed(const QString &suffix) const
    {
        return folder.file("备份/" + BackupNameStem(OperatorName, ExitBackupKind, Instant) +
                           suffix + ".zip");
    }
};

// One member's two copies end in the same second: the second backup takes the next free name,
// and each row names the archive that holds the data of its own backup.
TEST_F(ExitBackupsInOneSecond, TwoCopiesOfOneMemberKeepAnArchiveEach)
{
    setMarker("第一个");
    ASSERT_EQ(RunExitBackup(Instant, OperatorName), "");
    setMarker("第二个");
    ASSERT_EQ(RunExitBackup(Instant, OperatorName), "");
    setMarker("第三个");
    ASSERT_EQ(RunExitBackup(Instant, OperatorName), "");

    const QStringList archives = {archiveNamed(""), archiveNamed("-2"), archiveNamed("-3")};
    const QList<HistoryRow> rows = historyRows();
    ASSERT_EQ(rows.size(), 3);
    QDir().mkpath(folder.file("check"));
    const QStringList markers = {"第一个", "第二个", "第三个"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].kind, ExitBackupKind);
        EXPECT_EQ(rows[i].file, archives[i]);
        EXPECT_EQ(markerInArchive(archives[i], folder.file("check")), markers[i]);
        // The user's record holds each archive as the file its backup wrote, so that each expires.
        const std::optional<WrittenBackup> recorded = FindWrittenBackup(archives[i]);
        ASSERT_TRUE(recorded.has_value());
        EXPECT_TRUE(IsWrittenBackupFile(*recorded, archives[i]));
    }
    EXPECT_EQ(QDir(folder.file("备份")).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Another copy's archive takes the name while this backup still writes its own: the file that
// came first stays as it is, and this backup takes the next free name. The same holds for a
// manual backup into a name that no file held when the operator chose it.
TEST_F(ExitBackupsInOneSecond, ANameTakenWhileTheArchiveIsWrittenStaysTheOthers)
{
    const QString manual = folder.file("备份/手动.zip");
    struct Case {
        const char *label;
        QString expectedName; // the name the backup first aims at
        std::function<QString()> run;
    };
    const Case cases[] = {
        {"on exit", archiveNamed(""), [] { return RunExitBackup(Instant, OperatorName); }},
        {"manual", manual,
         [&] {
             const QString answer = RunManualBackup(manual, Instant, OperatorName);
             return answer == BackupSucceededText ? QString() : answer;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        folder.execData("delete from xt_baklog");
        BeforeArchiveEntryRead = [&](const QString &path) {
            if (path.endsWith("_data.bak"))
                WriteTestFile(c.expectedName, "another copy's archive");
        };
        ASSERT_EQ(c.run(), "");
        BeforeArchiveEntryRead = {};
        const QString taken = QFileInfo(c.expectedName).path() + "/" +
                              QFileInfo(c.expectedName).completeBaseName() + "-2.zip";
        EXPECT_EQ(ReadTestFile(c.expectedName), "another copy's archive");
        EXPECT_EQ(ZipEntryNames(taken).size(), 1);
        const QList<HistoryRow> rows = historyRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].file, taken);
    }
}

// A link of the user's own at the name, even one that names nothing, is a name taken: the
// archive takes the next free name and nothing is made where the link points.
TEST_F(ExitBackupsInOneSecond, ALinkAtTheNameIsANameTaken)
{
    const QString pointed = folder.file("elsewhere/archive.zip");
    QDir().mkpath(folder.file("elsewhere"));
    ASSERT_TRUE(QFile::link(pointed, archiveNamed("")));
    ASSERT_EQ(RunExitBackup(Instant, OperatorName), "");
    EXPECT_FALSE(QFileInfo::exists(pointed));
    EXPECT_EQ(QFileInfo(archiveNamed("")).symLinkTarget(), pointed);
    EXPECT_EQ(ZipEntryNames(archiveNamed("-2")).size(), 1);
    const QList<HistoryRow> rows = historyRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].file, archiveNamed("-2"));
}

// An archive the operator chose to replace is replaced, as before: only a name taken meanwhile
// moves a backup to the next one.
TEST_F(ExitBackupsInOneSecond, AnArchiveTheOperatorChoseIsStillReplaced)
{
    const QString chosen = folder.file("备份/每周.zip");
    WriteTestFile(chosen, "last week's archive");
    ASSERT_EQ(RunManualBackup(chosen, Instant, OperatorName), BackupSucceededText);
    EXPECT_EQ(ZipEntryNames(chosen).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder.file("备份/每周-2.zip")));
    ASSERT_EQ(historyRows().size(), 1);
    EXPECT_EQ(historyRows()[0].file, chosen);
}

// Two members of a group share, logged in as the same operator, exit in the same second into the
// shared 自动备份数据: each keeps his own archive, and each row names its own.
class ExitBackupsInOneSecondShared : public SharedBackupTest
{
  protected:
    void setUpShare() override { ASSERT_TRUE(ShareAsInstalled(folder.path())); }
};

TEST_F(ExitBackupsInOneSecondShared, TwoMembersKeepAnArchiveEach)
{
    for (const uid_t member : {SecondMemberId, ThirdMemberId}) {
        const ChildOutcome exited = RunAsGroupMember(member, [&] {
            SetFixedNow(ShareWorkTime);
            const QString answer = RunExitBackup(ShareWorkTime, OperatorName);
            return answer.isEmpty() ? 0 : ChildStepFailed("退出备份：" + answer);
        });
        ASSERT_TRUE(exited.exited && exited.exitCode == 0) << exited.describe().toStdString();
    }
    const QString stem =
        folder.file("自动备份数据/" + BackupNameStem(OperatorName, ExitBackupKind, ShareWorkTime));
    const QList<HistoryRow> rows = historyRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].file, stem + ".zip");
    EXPECT_EQ(rows[1].file, stem + "-2.zip");
    EXPECT_EQ(OwnerGroupMode(stem + ".zip"), SharedOwnerMode(SecondMemberId, 0660));
    EXPECT_EQ(OwnerGroupMode(stem + "-2.zip"), SharedOwnerMode(ThirdMemberId, 0660));
    for (const HistoryRow &row : rows)
        EXPECT_EQ(ZipEntryNames(row.file).size(), 1) << row.file.toStdString();
}

} // namespace
