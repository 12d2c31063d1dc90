#include "BackupFixtures.h"
#include "ChildProcess.h"
#include "FileModes.h"
#include "FlushRecorder.h"
#include "UnwritableSettings.h"

#include "backup/BackupFiles.h"
#include "backup/WrittenBackups.h"
#include "common/Clock.h"
#include "common/Folders.h"
#include "common/IniFile.h"
#include "data/DataAccess.h"

#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QDateTime Instant(QDate(2025, 3, 14), QTime(9, 30, 15));
const QString Stem = QStringLiteral("16.1_管理员_手动备份_20250314093015");

class ManualBackupTest : public BackupTest
{
  protected:
    QString archive() const { return folder.file("out/" + Stem + ".zip"); }
    QString run() { return RunManualBackup(archive(), Instant, OperatorName); }
    void makePrintFolder()
    {
        WriteTestFile(folder.file("Print/ss_expense.fr3"), "style");
        WriteTestFile(folder.file("Print/old/a.fr3"), "old style");
        WriteTestFile(folder.file("Print/logo.png"), "png");
    }
    void SetUp() override
    {
        BackupTest::SetUp();
        QDir().mkpath(folder.file("out"));
        SetFixedNow(Instant); // the backup is dated today, so it never expires at once
    }
};

TEST_F(ManualBackupTest, ArchiveHoldsTheDataCopyAndEveryPrintFileAndIsRecorded)
{
    makePrintFolder();
    // As a copy of the folder would: a linked file is taken, a linked folder is not walked into.
    QTemporaryDir outside;
    WriteTestFile(outside.filePath("secret.fr3"), "not the program's");
    ASSERT_TRUE(QFile::link(outside.path(), folder.file("Print/linked")));
    ASSERT_TRUE(QFile::link(folder.file("Print/ss_expense.fr3"), folder.file("Print/alias.fr3")));
    changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
    folder.execData("insert into aa_unit(unitid,name) values(77,'箱')");

    EXPECT_EQ(run(), "备份成功！");

    EXPECT_EQ(ZipEntryNames(archive()),
              QStringList({Stem + "_data.bak", "Print/alias.fr3", "Print/logo.png",
                           "Print/old/a.fr3", "Print/ss_expense.fr3"}));
    // The copy inside is a whole data file holding the latest row.
    const QString unpacked = folder.file("check");
    ExtractZipArchive(archive(), unpacked);
    EXPECT_EQ(CheckDataFile(unpacked + "/" + Stem + "_data.bak"), "");
    AddPooledConnectionDef("QSQLITE", "check/" + Stem + "_data.bak", {}, "copy");
    EXPECT_EQ(DbConnection("copy").scalarInt("select count(*) from aa_unit where unitid=77"), 1);

    DbConnection conn(DataConnectionDefName);
    QSqlQuery q = conn.exec("select accountname,bakdate,bakfile,operator,baklogid from xt_baklog");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "手动备份");
    EXPECT_EQ(q.value(1).toString(), "2025-03-14 09:30:15");
    EXPECT_EQ(q.value(2).toString(), archive());
    EXPECT_EQ(q.value(3).toString(), "管理员");
    EXPECT_EQ(q.value(4).toInt(), 1);
    EXPECT_TRUE(stagingLeftovers().isEmpty());
    EXPECT_TRUE(TheDataModule->DeliveryFileList.isEmpty()); // no channel switched on
}

// What the backup's row names is on the disk before the row is written: the archive's bytes and
// its name, and the record the expiry trusts. While the archive is written its folder shows no
// partial archive and no note is needed: the archive and the record are made in the run's
// staging folder, which every start empties, and renamed into place.
TEST_F(ManualBackupTest, TheArchiveAndItsRecordAreOnTheDiskBeforeTheRowNamesThem)
{
    makePrintFolder();
    changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
    int entriesRead = 0;
    QStringList inFolderWhileWritten;
    QStringList notesWhileWritten;
    BeforeArchiveEntryRead = [&](const QString &) {
        ++entriesRead;
        inFolderWhileWritten << QDir(folder.file("out")).entryList(QDir::Files | QDir::Hidden);
        notesWhileWritten << QDir(folder.file("T_PartFiles")).entryList(QDir::Files);
    };
    const FlushRecorder flushes([&] { return historyRowCount() > 0; });

    EXPECT_EQ(run(), "备份成功！");
    BeforeArchiveEntryRead = {};

    EXPECT_EQ(historyRowCount(), 1);
    const QString record = folder.file("T_Backups/archives.json");
    ASSERT_TRUE(FindWrittenBackup(archive()).has_value());
    ASSERT_TRUE(QFileInfo::exists(record));
    for (const QString &file : {archive(), record}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(flushes.fileOnDisk(file, true)) << "its bytes";
        EXPECT_TRUE(flushes.nameOnDisk(file, true)) << "its name";
    }
    EXPECT_GT(entriesRead, 0); // the folder was watched while the archive was written
    EXPECT_EQ(inFolderWhileWritten.filter(".part-"), QStringList());
    EXPECT_EQ(notesWhileWritten, QStringList());
    EXPECT_EQ(QDir(folder.file("out")).entryList(QDir::Files | QDir::Hidden),
              QStringList{Stem + ".zip"});
    EXPECT_EQ(QDir(folder.file("T_Backups")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"archives.json"});
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

// "-rw-r-----" for 0640, as ls and zipinfo show a regular file's mode.
QString modeText(int mode)
{
    QString text = QStringLiteral("-");
    for (int shift = 6; shift >= 0; shift -= 3) {
        text += (mode >> shift) & 4 ? 'r' : '-';
        text += (mode >> shift) & 2 ? 'w' : '-';
        text += (mode >> shift) & 1 ? 'x' : '-';
    }
    return text;
}

// What each entry records, read through libzip in the archive's order: "name|mode text" for an
// entry made on Unix as a regular file, "name|?" for any other.
QStringList libzipEntryModes(const QString &archive)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
    if (!z)
        return {"no archive"};
    QStringList modes;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &system, &attributes);
        const int mode = int(attributes >> 16);
        const bool unixFile = system == ZIP_OPSYS_UNIX && (mode & S_IFMT) == S_IFREG;
        modes << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0)) + '|' +
                     (unixFile ? modeText(mode & 07777) : QStringLiteral("?"));
    }
    zip_discard(z);
    return modes;
}

// Runs a command of Debian's unzip package; answers its output, or fails the test.
QString runUnzipTool(const QString &program, const QStringList &arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is missing: scripts/setup installs it";
        return {};
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// zipinfo's lines of the entries: "name|mode text", in the archive's order.
QStringList zipinfoEntryModes(const QString &archive)
{
    QStringList modes;
    for (const QString &line : runUnzipTool("zipinfo", {archive}).split('\n')) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        if (fields.size() >= 9 && fields[1].contains('.') && fields[0].size() == 10)
            modes << fields.last() + '|' + fields[0];
    }
    return modes;
}

// A copy of the data inside the archive is the user's alone, whichever path compressed it (files
// above 8 MiB are deflated on several threads beforehand); the other files keep their modes. A
// plain unzip, even under an empty umask, makes the files with those modes.
class ArchiveEntryModes : public ManualBackupTest
{
};

TEST_F(ArchiveEntryModes, TheDataCopyIsTheUsersAloneAndTheOtherFilesKeepTheirOwn)
{
    makePrintFolder();
    changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
    const QMap<QString, int> modes = {{Stem + "_data.bak", 0600},
                                      {"Print/ss_expense.fr3", 0644},
                                      {"Print/old/a.fr3", 0640},
                                      {"Print/logo.png", 0664}};
    for (auto it = modes.cbegin(); it != modes.cend(); ++it)
        if (it.key().startsWith("Print/"))
            ASSERT_TRUE(::chmod(QFile::encodeName(folder.file(it.key())).constData(),
                                mode_t(it.value())) == 0);
    ScopedUmask umask(0);
    for (const int growMiB : {0, 20}) {
        SCOPED_TRACE(growMiB);
        if (growMiB > 0) {
            folder.execData("create table bulk(x blob)");
            for (int i = 0; i < growMiB; ++i)
                folder.execData("insert into bulk values(randomblob(1048576))");
        }
        ASSERT_EQ(run(), "备份成功！");
        QStringList expected;
        for (const QString &entry : ZipEntryNames(archive())) // the archive's entries, sorted
            expected << entry + '|' + modeText(modes.value(entry, -1));
        QStringList recorded = libzipEntryModes(archive());
        recorded.sort();
        EXPECT_EQ(recorded, expected);
        QStringList shown = zipinfoEntryModes(archive());
        shown.sort();
        EXPECT_EQ(shown, expected);

        const QString unpacked = folder.file("unzipped");
        QDir(unpacked).removeRecursively();
        runUnzipTool("unzip", {"-q", archive(), "-d", unpacked});
        const QFileInfo copy(unpacked + "/" + Stem + "_data.bak");
        EXPECT_EQ(copy.size() > 8 * 1024 * 1024, growMiB > 0); // the path the case means
        for (auto it = modes.cbegin(); it != modes.cend(); ++it)
            EXPECT_EQ(ModeOf(unpacked + "/" + it.key()), it.value()) << it.key().toStdString();
    }
}

// T_Zip made a link to a folder every user may write into (1777): the backup stages its copy of
// the data in a scratch folder of the user's own beside it, never there, and succeeds; another
// user's files there stay, and so does the link.
class OwnWorkFoldersBackup : public ManualBackupTest
{
};

TEST_F(OwnWorkFoldersBackup, ABackupStagesNothingInAWorkFolderThatIsALink)
{
    QTemporaryDir shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    WriteTestFile(shared.filePath("their.txt"), "theirs");
    QDir(folder.file("T_Zip")).removeRecursively();
    ASSERT_TRUE(QFile::link(shared.path(), folder.file("T_Zip")));

    EXPECT_EQ(run(), "备份成功！");
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"their.txt"});
    EXPECT_EQ(ReadTestFile(shared.filePath("their.txt")), "theirs");
    EXPECT_EQ(ZipEntryNames(archive()).size(), 1);
    EXPECT_EQ(historyRowCount(), 1);
    const QString own = folder.file("T_Zip-" + QString::number(::geteuid()));
    EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_TRUE(QFileInfo(folder.file("T_Zip")).isSymLink());
}

TEST_F(ManualBackupTest, PrintStylesOnlyWhenTheFlagIsExactlyOne)
{
    makePrintFolder();
    for (int flag : {0, 2, -1}) {
        changeSettings([flag](BackupSettings &s) { s.BackupPrintStyles = flag; });
        EXPECT_EQ(run(), "备份成功！") << flag;
        EXPECT_EQ(ZipEntryNames(archive()), QStringList{Stem + "_data.bak"}) << flag;
    }
    RemoveFolderTree(folder.file("Print"));
    changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
    EXPECT_EQ(run(), "备份成功！");
    EXPECT_EQ(ZipEntryNames(archive()), QStringList{Stem + "_data.bak"});
}

TEST_F(ManualBackupTest, OtherWorkInTheStagingFolderStaysOutOfTheArchive)
{
    // A restore being checked has unpacked its files below T_Zip.
    WriteTestFile(folder.file("T_Zip/restore/other_data.bak"), "restore's file");
    EXPECT_EQ(run(), "备份成功！");
    EXPECT_EQ(ZipEntryNames(archive()), QStringList{Stem + "_data.bak"});
    EXPECT_TRUE(QFile::exists(folder.file("T_Zip/restore/other_data.bak")));
}

TEST_F(ManualBackupTest, NamesInFilesAreCleanedWhileTheRowKeepsThemAsTheyAre)
{
    OperatorName = QStringLiteral("O'Neil/张:三");
    const QString path = folder.file("bak'1/周备份.zip");
    QDir().mkpath(folder.file("bak'1"));
    EXPECT_EQ(RunManualBackup(path, Instant, OperatorName), "备份成功！");
    EXPECT_EQ(ZipEntryNames(path),
              QStringList{"16.1_O'Neil_张_三_手动备份_20250314093015_data.bak"});
    DbConnection conn(DataConnectionDefName);
    QSqlQuery q = conn.exec("select bakfile,operator from xt_baklog");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), path);
    EXPECT_EQ(q.value(1).toString(), "O'Neil/张:三");
}

TEST_F(ManualBackupTest, ReplacesAnExistingArchive)
{
    WriteTestFile(archive(), "an old archive");
    EXPECT_EQ(run(), "备份成功！");
    EXPECT_EQ(ZipEntryNames(archive()), QStringList{Stem + "_data.bak"});
}

// The window's answer to a failed run: "备份失败！" with what failed and why on the next line,
// as the error log has it.
bool IsFailureWithLoggedReason(const QString &answer, const ProgramFolder &folder)
{
    const QString head = QStringLiteral("备份失败！\n");
    return answer.startsWith(head) && answer.size() > head.size() &&
           folder.errorLogText().contains(answer.mid(head.size()));
}

// Writing the archive and copying the data file fail the run the same way.
void expectFailedWithoutTrace(const ProgramFolder &folder, const QString &path)
{
    const QString answer = RunManualBackup(path, Instant, OperatorName);
    EXPECT_TRUE(IsFailureWithLoggedReason(answer, folder)) << answer.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(folder.errorLogText().contains("[S_10000] [0_-1_-1]"));
    EXPECT_TRUE(QDir(folder.file("T_Zip")).isEmpty());
}

TEST_F(ManualBackupTest, AnArchiveThatCannotBeWrittenFailsTheRun)
{
    expectFailedWithoutTrace(folder, folder.file("missing/folder/x.zip"));
    EXPECT_EQ(historyRowCount(), 0);
}

TEST_F(ManualBackupTest, TheArchiveNeverReplacesADataFile)
{
    const QByteArray before = ReadTestFile(folder.dataFile());
    const QString answer = RunManualBackup(folder.dataFile(), Instant, OperatorName);
    EXPECT_TRUE(IsFailureWithLoggedReason(answer, folder)) << answer.toStdString();
    EXPECT_EQ(ReadTestFile(folder.dataFile()), before);
    EXPECT_EQ(historyRowCount(), 0);
}

TEST_F(ManualBackupTest, ADataFileThatCannotBeCopiedFailsTheRun)
{
    WriteTestFile(folder.dataFile(), QByteArray(4096, 'x'));
    expectFailedWithoutTrace(folder, archive());
}

TEST_F(ManualBackupTest, ADiskThatFillsFailsTheRunAndLeavesNoTraceNorRow)
{
    makePrintFolder();
    changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
    const qint64 dataBytes = QFileInfo(folder.dataFile()).size();
    // A style that does not compress makes the archive larger than the copy of the data file.
    WriteTestFile(folder.file("Print/noise.fr3"), RandomTestBytes(dataBytes + 2 * 1024 * 1024, 3));
    struct Case {
        const char *label;
        qint64 fileSizeLimit;
        QString logged;
    };
    const Case cases[] = {
        {"while the data file is copied", dataBytes / 2, "复制数据文件失败：磁盘空间不足"},
        {"while the archive is written", dataBytes + 1024 * 1024,
         "写入备份文件失败：" + archive() + "（磁盘空间不足）"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const ChildOutcome outcome =
            RunInChild([&] { return run() == "备份失败！\n" + c.logged ? 0 : 1; },
                       {.fileSizeBytes = c.fileSizeLimit});
        ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(QDir(folder.file("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_TRUE(stagingLeftovers().isEmpty());
        EXPECT_EQ(historyRowCount(), 0);
        EXPECT_TRUE(folder.errorLogText().contains(c.logged))
            << folder.errorLogText().toStdString();
    }
}

TEST_F(ManualBackupTest, AFailedInsertLeavesTheArchiveAndSkipsDeliveryAndExpiry)
{
    folder.execData("insert into xt_baklog(baklogid,accountname,bakdate,bakfile) "
                    "values(0,'手动备份','2000-01-01 00:00:00','old.zip')");
    int mailCalls = 0;
    DeliveryChannels.mail = [&] {
        ++mailCalls;
        return QString();
    };
    changeSettings([](BackupSettings &s) {
        s.MailDelivery = 1;
        s.MailHost = "h";
        s.MailPort = 25;
        s.MailUserName = "u";
        s.MailPassword = "p";
        s.MailRecipient = "r";
        s.BackupRetentionDays = 30;
    });
    EXPECT_EQ(run(),
              "备份失败！\n备份文件已写入：" + archive() + "\n备份日志无法保存：备份日志重复！");
    EXPECT_TRUE(QFile::exists(archive()));
    EXPECT_EQ(mailCalls, 0);
    EXPECT_EQ(historyRowCount(), 1); // the expired row is still there
}

// The start after a backup that stopped before its history row finds the archive it recorded
// otherwise than whole: an archive cut short is removed, a file of another's at the name is left
// as it is, and neither gets a row.
TEST_F(ManualBackupTest, TheNextStartListsNoArchiveThatIsNotTheWholeOneRecorded)
{
    struct Case {
        const char *label;
        bool ownFile; // the name holds the very file recorded
        bool stays;
    };
    const Case cases[] = {
        {"the archive recorded, cut short", true, false},
        {"another file put at the name since", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString partial = archive() + ".part-0123456789ab";
        WriteTestFile(partial, "PK\x03\x04 cut short");
        ASSERT_EQ(RecordBackupBeforeNaming(archive(), partial, Instant,
                                           {ManualBackupKind, OperatorName, QString()}),
                  "");
        if (c.ownFile) {
            ASSERT_TRUE(QFile::rename(partial, archive()));
        } else {
            ASSERT_TRUE(QFile::remove(partial));
            MakeTestZip(archive(), {{"other.bak", "someone else's"}});
        }
        CompleteInterruptedBackups();
        EXPECT_EQ(QFileInfo::exists(archive()), c.stays);
        EXPECT_EQ(historyRowCount(), 0);
        EXPECT_FALSE(FindWrittenBackup(archive()).has_value());
        QFile::remove(archive());
    }
}

class DeliveryTest : public ManualBackupTest
{
  protected:
    void switchAllOn()
    {
        changeSettings([](BackupSettings &s) {
            s.MailDelivery = 1;
            s.MailHost = "mail.local";
            s.MailPort = 25;
            s.MailUserName = "a@b";
            s.MailPassword = "pw";
            s.MailRecipient = "c@d";
            s.CloudDelivery = 1;
            s.CloudAuthCode = "code";
            s.FtpDelivery = 1;
            s.FtpHost = "ftp.local";
            s.FtpPort = 21;
            s.FtpUserName = "u";
            s.FtpPassword = "pw";
            s.FtpFolder = "f";
        });
    }
    // Each channel records its call and the list it saw, and fails while failures are left.
    std::function<QString()> channel(const QString &name, int failures)
    {
        auto left = std::make_shared<int>(failures);
        return [this, name, left] {
            calls << name;
            lists << TheDataModule->DeliveryFileList;
            return (*left)-- > 0 ? QStringLiteral("失败") : QString();
        };
    }
    QStringList calls;
    QList<QStringList> lists;
};

TEST_F(DeliveryTest, ChannelsRunInOrderAndAFailedOneOnceMore)
{
    switchAllOn();
    DeliveryChannels = {channel("mail", 5), channel("cloud", 0), channel("ftp", 1)};
    EXPECT_EQ(run(), "备份成功！");
    EXPECT_EQ(calls, QStringList({"mail", "mail", "cloud", "ftp", "ftp"}));
    for (const QStringList &list : lists)
        EXPECT_EQ(list, QStringList({"", archive(), "16.1.zip"}));
}

TEST_F(DeliveryTest, AChannelNotFullySetUpIsSkipped)
{
    struct Case {
        const char *name;
        std::function<void(BackupSettings &)> change;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"mail recipient empty",
         [](BackupSettings &s) { s.MailRecipient.clear(); },
         {"cloud", "ftp"}},
        {"mail port 0", [](BackupSettings &s) { s.MailPort = 0; }, {"cloud", "ftp"}},
        {"ftp port out of range", [](BackupSettings &s) { s.FtpPort = 70000; }, {"mail", "cloud"}},
        {"ftp flag 2", [](BackupSettings &s) { s.FtpDelivery = 2; }, {"mail", "cloud"}},
        {"cloud code empty", [](BackupSettings &s) { s.CloudAuthCode.clear(); }, {"mail", "ftp"}},
    };
    for (const Case &c : cases) {
        switchAllOn();
        changeSettings(c.change);
        calls.clear();
        DeliveryChannels = {channel("mail", 0), channel("cloud", 0), channel("ftp", 0)};
        EXPECT_EQ(run(), "备份成功！") << c.name;
        EXPECT_EQ(calls, c.expected) << c.name;
        EXPECT_EQ(TheDataModule->DeliveryFileList.size(), 3) << c.name;
    }
    EXPECT_TRUE(folder.errorLogText().contains("70000"));
}

class ExitBackupTest : public BackupTest
{
  protected:
    QString lastExitBackup() const
    {
        return IniFile(folder.file("config.ini")).readString("Bak_Cfg", "B_lastdate0");
    }
    const QString stem = QStringLiteral("16.1_管理员_退出备份_20250314093015");
};

TEST_F(ExitBackupTest, GoesIntoTheBackupFolderOrTheDefaultOne)
{
    struct Case {
        const char *name;
        QString setting;  // B_path
        QString expected; // the archive's folder
    };
    const QString typed = folder.file("备份");
    QDir().mkpath(typed);
    const QList<Case> cases = {
        {"without separator", typed, typed + "/"},
        {"with separator", typed + "/", typed + "/"},
        {"empty", "", folder.file("自动备份数据/")},
        {"missing folder", folder.file("nowhere"), folder.file("自动备份数据/")},
    };
    for (const Case &c : cases) {
        changeSettings([&](BackupSettings &s) { s.AutoBackupFolder = c.setting; });
        SetFixedNow(QDateTime(QDate(2025, 3, 14), QTime(9, 31, 0)));
        EXPECT_EQ(RunExitBackup(Instant, OperatorName), "") << c.name;
        const QString archive = c.expected + stem + ".zip";
        EXPECT_EQ(ZipEntryNames(archive), QStringList{stem + "_data.bak"}) << c.name;
        EXPECT_EQ(lastExitBackup(), "2025-03-14 09:31:00") << c.name;
        QFile::remove(archive);
    }
    EXPECT_FALSE(QFileInfo::exists(folder.file("nowhere")));
}

TEST_F(ExitBackupTest, ArchivesAndTheFoldersTheProgramMakesAreTheUsersAlone)
{
    ScopedUmask umask(022);
    SetFixedNow(Instant);
    QDir().mkpath(folder.file("out"));
    const QString manual = folder.file("out/a.zip");
    ASSERT_EQ(RunManualBackup(manual, Instant, OperatorName), "备份成功！");
    EXPECT_EQ(ModeOf(manual), 0600);
    EXPECT_EQ(ModeOf(folder.file("out")), 0755);   // the operator's folder keeps its mode
    EXPECT_EQ(ModeOf(folder.file("T_Zip")), 0700); // made for the run's staging folder

    changeSettings([](BackupSettings &s) { s.AutoBackupFolder.clear(); });
    ASSERT_EQ(RunExitBackup(Instant, OperatorName), "");
    EXPECT_EQ(ModeOf(folder.file("自动备份数据")), 0700);
    EXPECT_EQ(ModeOf(folder.file("自动备份数据/" + stem + ".zip")), 0600);
}

TEST_F(ExitBackupTest, AFailedRunDeliversNothingExpiresNothingAndLeavesTheLastDate)
{
    folder.execData("insert into xt_baklog(baklogid,accountname,bakdate,bakfile) "
                    "values(5,'退出备份','2000-01-01 00:00:00','old.zip')");
    int calls = 0;
    DeliveryChannels.cloudDrive = [&] {
        ++calls;
        return QString();
    };
    changeSettings([&](BackupSettings &s) {
        s.CloudDelivery = 1;
        s.CloudAuthCode = "c";
        s.BackupRetentionDays = 1;
        s.AutoBackupFolder = folder.file("bak");
    });
    // A folder in the way of the archive's name: the archive cannot be written.
    QDir().mkpath(folder.file("bak/" + stem + ".zip"));

    const QString archive = folder.file("bak/" + stem + ".zip");
    EXPECT_EQ(RunExitBackup(Instant, OperatorName),
              "备份失败！\n写入备份文件失败：无法创建文件：" + archive + "（不是普通文件）");

    EXPECT_EQ(calls, 0);
    EXPECT_EQ(historyRowCount(), 1);
    EXPECT_EQ(lastExitBackup(), "");
    EXPECT_EQ(folder.errorLogText().count("[S_10000] [0_-1_-1]"), 1);
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

// The exit backup's date that config.ini cannot take (links in a loop, a link into a folder that
// may not be written): the program is ending, so the error log keeps the file and the reason; the
// backup itself stands.
class SettingWriteFailuresExitBackup : public ExitBackupTest
{
};

TEST_F(SettingWriteFailuresExitBackup, TheLastDateThatCannotBeWrittenIsLogged)
{
    SetFixedNow(Instant);
    QDir().mkpath(folder.file("bak"));
    for (const UnwritableKind kind :
         {UnwritableKind::LinkLoop, UnwritableKind::FolderNotWritable}) {
        SCOPED_TRACE(UnwritableSettings::name(kind));
        changeSettings([&](BackupSettings &s) { s.AutoBackupFolder = folder.file("bak"); });
        UnwritableSettings unwritable(folder.file("config.ini"), kind);
        ASSERT_TRUE(unwritable.ready());
        EXPECT_EQ(RunExitBackup(Instant, OperatorName), "");
        EXPECT_TRUE(QFileInfo::exists(folder.file("bak/" + stem + ".zip")));
        EXPECT_TRUE(
            folder.errorLogText().contains("[S_10000] [0_-1_-1] " + unwritable.failureText()))
            << folder.errorLogText().toStdString();
        QFile::remove(folder.file("bak/" + stem + ".zip"));
    }
}

class ExpiryTest : public BackupTest
{
  protected:
    void addRow(int id, const QString &date, const QString &file)
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec("insert into xt_baklog(baklogid,accountname,bakdate,bakfile,operator) "
                  "values(?,'手动备份',?,?,'a')",
                  {id, date, file});
    }
    QList<int> remainingIds() const
    {
        DbConnection conn(DataConnectionDefName);
        QSqlQuery q = conn.exec("select baklogid from xt_baklog order by baklogid");
        QList<int> ids;
        while (q.next())
            ids << q.value(0).toInt();
        return ids;
    }
};

TEST_F(ExpiryTest, RemovesRowsOlderThanTheRetentionByCalendarDay)
{
    struct Case {
        QDateTime now;
        int retention;
        bool removed;
    };
    const QList<Case> cases = {
        {QDateTime(QDate(2025, 3, 31), QTime(23, 59)), 30, false},
        {QDateTime(QDate(2025, 4, 1), QTime(0, 0, 1)), 30, true},
        {QDateTime(QDate(2030, 1, 1), QTime(0, 0)), 0, false},
        {QDateTime(QDate(2030, 1, 1), QTime(0, 0)), -3, false},
        {QDateTime(QDate(2025, 2, 1), QTime(0, 0)), 1, false}, // dated after today
    };
    for (const Case &c : cases) {
        const QString file = folder.file("a.zip");
        WriteTestBackupArchive(file);
        addRow(1, "2025-03-01 18:00:00", file);
        ASSERT_EQ(RecordWrittenBackup(file, QDateTime(QDate(2025, 3, 1), QTime(18, 0))), "");
        SetFixedNow(c.now);
        RemoveExpiredBackups(c.retention);
        EXPECT_EQ(remainingIds().isEmpty(), c.removed) << c.now.toString().toStdString();
        EXPECT_EQ(QFile::exists(file), !c.removed) << c.now.toString().toStdString();
        folder.execData("delete from xt_baklog");
    }
}

// Of the archives the program wrote, one that a row still names stays; a link or a folder that
// an expired row names stays too, and the log says why.
TEST_F(ExpiryTest, DeletesOnlyPlainFilesThatNoRemainingRowNames)
{
    const QString shared = folder.file("shared.zip");
    const QString target = folder.file("target.zip");
    const QString link = folder.file("link.zip");
    const QDateTime written(QDate(2025, 1, 1), QTime(10, 0));
    for (const QString &archive : {shared, target}) {
        WriteTestBackupArchive(archive);
        ASSERT_EQ(RecordWrittenBackup(archive, written), "");
    }
    QFile::link(target, link);
    QDir().mkpath(folder.file("afolder"));
    addRow(1, "2025-01-01 10:00:00", shared);                  // expired, file still named by row 2
    addRow(2, "2025-03-10 10:00:00", shared);                  // kept
    addRow(3, "2025-01-02 10:00:00", link);                    // a link: the row goes, no file
    addRow(4, "2025-01-03 10:00:00", folder.file("afolder"));  // a folder: never removed
    addRow(5, "2025-01-04 10:00:00", folder.file("gone.zip")); // already gone
    SetFixedNow(QDateTime(QDate(2025, 3, 14), QTime(12, 0)));

    RemoveExpiredBackups(30);

    EXPECT_EQ(remainingIds(), QList<int>{2});
    EXPECT_TRUE(QFile::exists(shared));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFileInfo(folder.file("afolder")).isDir());
    const QString log = folder.errorLogText();
    EXPECT_TRUE(log.contains("备份文件未删除：" + link + "（是符号链接）")) << log.toStdString();
    EXPECT_TRUE(log.contains("备份文件未删除：" + folder.file("afolder") + "（不是普通文件）"))
        << log.toStdString();
    EXPECT_EQ(log.count("备份文件未删除"), 2) << log.toStdString();
}

TEST_F(ExpiryTest, ADatabaseFailureIsLoggedAndNothingLeaves)
{
    folder.execData("drop table xt_baklog");
    RemoveExpiredBackups(30);
    EXPECT_TRUE(folder.errorLogText().contains("[L_10000] [0_-1_0]"));
}

} // namespace
