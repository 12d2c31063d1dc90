#include "BackupFixtures.h"
#include "FileModes.h"
#include "GroupShare.h"
#include "HeldWrite.h"

#include "backup/BackupFiles.h"
#include "backup/RestoreEngine.h"
#include "common/Clock.h"
#include "common/IniFile.h"
#include "data/SqliteFile.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <optional>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

class RestoreTest : public BackupTest
{
  protected:
    // A data file of this program with a marker row, made from the live one.
    QString makeDataCopy(const QString &name, int marker)
    {
        folder.execData(QString("delete from aa_unit where unitid=999;"
                                "insert into aa_unit(unitid,name) values(999,'%1')")
                            .arg(marker));
        const QString path = folder.file(name);
        EXPECT_EQ(CopyDatabaseFile(folder.dataFile(), path), "");
        folder.execData("delete from aa_unit where unitid=999");
        return path;
    }
    QString liveMarker() const
    {
        DbConnection conn(DataConnectionDefName);
        const auto v = conn.scalar("select name from aa_unit where unitid=999");
        return v ? v->toString() : QString();
    }
    QString restore(const QVector<RestoreEntry> &entries) { return RestoreCheckedFiles(entries); }
};

TEST_F(RestoreTest, AnArchiveIsUnpackedAndItsDataFilesAndStylesAnswered)
{
    MakeTestZip(folder.file("b.zip"), {{"16.1_a_手动备份_1_data.bak", TestDataCopy()},
                                       {"Print/A.FR3", "style"},
                                       {"Print/logo.png", "png"},
                                       {"second.BAK", DataFileHeader + "db2"}});
    const BackupVerification v = VerifyBackupFile(folder.file("b.zip"));
    EXPECT_EQ(v.failure, "");
    ASSERT_EQ(v.entries.size(), 3);
    QStringList seen;
    for (const RestoreEntry &e : v.entries) {
        seen << e.name + "|" + e.kindCaption();
        EXPECT_EQ(e.unpackedPath, RestoreWorkFolder() + "/" + e.name);
        EXPECT_TRUE(QFile::exists(e.unpackedPath));
    }
    seen.sort();
    EXPECT_EQ(seen, QStringList({"16.1_a_手动备份_1_data.bak|数据文件", "Print/A.FR3|打印样式",
                                 "second.BAK|数据文件"}));
    // What a restore cannot use is not unpacked at all.
    EXPECT_FALSE(QFile::exists(RestoreWorkFolder() + "/Print/logo.png"));
}

TEST_F(RestoreTest, ABareCopyIsTakenAsTheDataFile)
{
    WriteTestFile(folder.file("x/BACKUP.BAK"), TestDataCopy());
    const BackupVerification v = VerifyBackupFile(folder.file("x/BACKUP.BAK"));
    ASSERT_EQ(v.entries.size(), 1);
    EXPECT_EQ(v.entries[0].name, "BACKUP.BAK");
    EXPECT_EQ(v.entries[0].kind, 0);
    EXPECT_EQ(ReadTestFile(v.entries[0].unpackedPath), TestDataCopy());
}

TEST_F(RestoreTest, BackupsThatCannotBeReadAreRefused)
{
    struct Case {
        QString name;
        QByteArray content;
        QString failure;
    };
    const QList<Case> cases = {
        {"notes.txt", "text", "无效的备份文件！"},
        {"noextension", "text", "无效的备份文件！"},
        {"fake.zip", "this is no archive", "备份文件不是有效的zip压缩文件！"},
    };
    for (const Case &c : cases) {
        WriteTestFile(folder.file(c.name), c.content);
        const BackupVerification v = VerifyBackupFile(folder.file(c.name));
        EXPECT_EQ(v.failure, c.failure) << c.name.toStdString();
        EXPECT_TRUE(v.entries.isEmpty());
    }
    const BackupVerification missing = VerifyBackupFile(folder.file("gone.bak"));
    EXPECT_TRUE(missing.failure.startsWith("验证备份文件失败！详细信息："))
        << missing.failure.toStdString();
}

TEST_F(RestoreTest, EntriesThatLeadOutOfTheWorkFolderOrAreLinksAreNeitherUnpackedNorListed)
{
    const QTemporaryDir outside; // where an absolute name leads, a folder of the test's own
    const QString absolute = outside.filePath("absolute.bak");
    MakeTestZip(folder.file("evil.zip"), {{"../escaped.bak", "x"},
                                          {"Print/../../escaped2.fr3", "x"},
                                          {absolute, "x"},
                                          {"Print\\win.fr3", "x"},
                                          {"C:/drive.bak", "x"},
                                          {"link.bak", "->" + folder.dataFile().toUtf8()},
                                          {"good_data.bak", TestDataCopy()}});
    const BackupVerification v = VerifyBackupFile(folder.file("evil.zip"));
    EXPECT_EQ(v.failure, "");
    ASSERT_EQ(v.entries.size(), 1);
    EXPECT_EQ(v.entries[0].name, "good_data.bak");
    EXPECT_FALSE(QFile::exists(folder.file("T_Zip/escaped.bak")));
    EXPECT_FALSE(QFile::exists(folder.file("escaped2.fr3")));
    EXPECT_FALSE(QFile::exists(absolute));
    EXPECT_FALSE(QFileInfo::exists(RestoreWorkFolder() + "/link.bak"));
    EXPECT_EQ(QDir(RestoreWorkFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"good_data.bak"});
}

TEST_F(RestoreTest, ANewVerificationReplacesTheLastOne)
{
    MakeTestZip(folder.file("one.zip"), {{"one.bak", DataFileHeader + "1"}});
    MakeTestZip(folder.file("two.zip"), {{"two.bak", DataFileHeader + "2"}});
    VerifyBackupFile(folder.file("one.zip"));
    VerifyBackupFile(folder.file("two.zip"));
    EXPECT_EQ(QDir(RestoreWorkFolder()).entryList(QDir::Files), QStringList{"two.bak"});
}

TEST_F(RestoreTest, TheCheckedDataFileReplacesTheLiveOneAndStylesGoIntoPrint)
{
    const QString copy = makeDataCopy("copy.bak", 42);
    WriteTestFile(folder.file("style.fr3"), TestStyle("new"));
    WriteTestFile(folder.file("Print/a.fr3"), TestStyle("old"));
    const QVector<RestoreEntry> entries = {{"copy.bak", 0, copy},
                                           {"Print/sub/a.fr3", 1, folder.file("style.fr3")}};
    liveMarker(); // this thread keeps a connection to the live file open meanwhile
    EXPECT_EQ(restore(entries), "");
    EXPECT_EQ(liveMarker(), "42"); // the kept connection reads the restored data
    EXPECT_EQ(ReadTestFile(folder.file("Print/a.fr3")), TestStyle("new"));
    // Nothing staged is left beside the targets.
    EXPECT_EQ(QDir(folder.path()).entryList({"*.part-*"}), QStringList());
    EXPECT_EQ(QDir(folder.file("Print")).entryList(QDir::Files), QStringList{"a.fr3"});
}

// The unpacked backup and the restored data file with its journal files are the user's alone,
// whatever the umask.
TEST_F(RestoreTest, EveryCopyOnTheWayIsTheUsersAlone)
{
    ScopedUmask umask(022);
    const QByteArray data = ReadTestFile(makeDataCopy("copy.bak", 42));
    MakeTestZip(folder.file("b.zip"), {{"x_data.bak", data}, {"Print/a.fr3", TestStyle("style")}});
    const BackupVerification v = VerifyBackupFile(folder.file("b.zip"));
    ASSERT_EQ(v.failure, "");
    EXPECT_EQ(ModeOf(folder.file("T_Zip")), 0700);
    EXPECT_EQ(ModeOf(RestoreWorkFolder()), 0700);
    EXPECT_EQ(ModeOf(RestoreWorkFolder() + "/Print"), 0700);
    for (const RestoreEntry &e : v.entries)
        EXPECT_EQ(ModeOf(e.unpackedPath), 0600) << e.name.toStdString();

    ASSERT_EQ(RestoreCheckedFiles(v.entries), "");
    EXPECT_EQ(liveMarker(), "42");
    folder.execData("insert into aa_unit(unitid,name) values(901,'箱')");
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(ModeOf(folder.dataFile() + suffix), 0600) << suffix;
}

// In a Print its group shares (2770) a restored style is the group's, as every file made there
// is, whatever group the restoring user's own files take: the other members read it.
TEST_F(RestoreTest, AStyleRestoredIntoAPrintTheGroupSharesIsTheGroups)
{
    if (!CanShareWithGroup())
        GTEST_SKIP() << "only root can give a folder to another group";
    ASSERT_TRUE(QDir().mkpath(folder.file("Print")));
    const QByteArray print = QFile::encodeName(folder.file("Print"));
    ASSERT_EQ(::chown(print.constData(), uid_t(-1), SharedGroupId), 0);
    ASSERT_EQ(::chmod(print.constData(), 02770), 0);
    MakeTestZip(folder.file("b.zip"), {{"Print/a.fr3", TestStyle("new")}});
    const BackupVerification v = VerifyBackupFile(folder.file("b.zip"));
    ASSERT_EQ(v.failure, "");

    EXPECT_EQ(restore(v.entries), "");
    EXPECT_EQ(ReadTestFile(folder.file("Print/a.fr3")), TestStyle("new"));
    EXPECT_EQ(OwnerGroupMode(folder.file("Print/a.fr3")),
              QString("%1:%2:660").arg(::geteuid()).arg(SharedGroupId));
}

// A style in a backup gets the check of 导入样式: one that the report engine refuses is left
// out and listed, and the restore goes on with the rest.
TEST_F(RestoreTest, StylesThatAreNoStyleFilesAreLeftOutAndListed)
{
    const QString copy = makeDataCopy("copy.bak", 42);
    WriteTestFile(folder.file("good.fr3"), TestStyle("new"));
    WriteTestFile(folder.file("deep.fr3"), RefusedTestStyle());
    WriteTestFile(folder.file("foreign.fr3"), "<?xml version=\"1.0\"?><TfrxReport/>");
    WriteTestFile(folder.file("Print/deep.fr3"), TestStyle("mine"));
    const RestoreEntry deep{"Print/deep.fr3", 1, folder.file("deep.fr3")};
    const RestoreEntry foreign{"Print/foreign.fr3", 1, folder.file("foreign.fr3")};
    RestoreReport report;
    EXPECT_EQ(
        RestoreCheckedFiles(
            {deep, {"copy.bak", 0, copy}, {"Print/good.fr3", 1, folder.file("good.fr3")}, foreign},
            &report),
        "");
    EXPECT_EQ(report.leftOutStyles, QStringList({"Print/deep.fr3", "Print/foreign.fr3"}));
    EXPECT_EQ(liveMarker(), "42");
    EXPECT_EQ(ReadTestFile(folder.file("Print/good.fr3")), TestStyle("new"));
    EXPECT_EQ(ReadTestFile(folder.file("Print/deep.fr3")), TestStyle("mine"));
    EXPECT_FALSE(QFile::exists(folder.file("Print/foreign.fr3")));

    // Nothing but refused styles: nothing is restored, and the answer says why.
    EXPECT_EQ(restore({deep, foreign}),
              "恢复备份文件失败！详细信息：" + LeftOutStylesText({deep.name, foreign.name}));
    EXPECT_EQ(ReadTestFile(folder.file("Print/deep.fr3")), TestStyle("mine"));
}

// A backup whose data file has pages of another size than the live file (as a file another
// version or a tool wrote may have), in WAL mode or not, is restored into the live file, which
// keeps its page size and its WAL mode; a connection kept open reads the backup's data.
TEST_F(RestoreTest, ADataFileOfAnotherPageSizeIsRestored)
{
    const auto pragma = [](const QString &name) {
        DbConnection conn(DataConnectionDefName);
        return conn.scalar("pragma " + name)->toString();
    };
    const QString livePageSize = pragma("page_size");
    const struct {
        int pageSize;
        bool wal;
    } cases[] = {{1024, false}, {8192, true}, {65536, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pageSize);
        const QString copy = makeDataCopy("copy.bak", c.pageSize);
        {
            SqliteFile file(copy, SQLITE_OPEN_READWRITE);
            ASSERT_EQ(file.text("pragma journal_mode=delete"), "delete");
            ASSERT_EQ(file.exec(QString("pragma page_size=%1; vacuum").arg(c.pageSize)), SQLITE_OK);
            if (c.wal)
                ASSERT_EQ(file.text("pragma journal_mode=wal"), "wal");
            ASSERT_EQ(file.text("pragma page_size"), QString::number(c.pageSize));
        }
        liveMarker(); // this thread keeps a connection to the live file open meanwhile
        EXPECT_EQ(restore({{"copy.bak", 0, copy}}), "");
        EXPECT_EQ(liveMarker(), QString::number(c.pageSize));
        EXPECT_EQ(pragma("page_size"), livePageSize);
        EXPECT_EQ(pragma("journal_mode"), "wal");
        EXPECT_EQ(pragma("integrity_check"), "ok");
    }
}

TEST_F(RestoreTest, OfTwoDataFilesTheLaterStays)
{
    const QVector<RestoreEntry> entries = {{"a.bak", 0, makeDataCopy("a.bak", 1)},
                                           {"b.bak", 0, makeDataCopy("b.bak", 2)}};
    EXPECT_EQ(restore(entries), "");
    EXPECT_EQ(liveMarker(), "2");
}

TEST_F(RestoreTest, AFileThatFailsItsCheckChangesNothing)
{
    const QString good = makeDataCopy("good.bak", 7);
    QByteArray damaged = ReadTestFile(good);
    for (int i = 4096 * 2; i < damaged.size(); i += 97)
        damaged[i] = char(0x5a);
    WriteTestFile(folder.file("damaged.bak"), damaged);
    WriteTestFile(folder.file("text.bak"), "SQLite? no, a letter to the accountant");
    WriteTestFile(folder.file("other.bak"), ""); // a database without the program's tables
    AddPooledConnectionDef("QSQLITE", "other.bak", {}, "other");
    DbConnection("other").exec("create table t(x)");
    WriteTestFile(folder.file("style.fr3"), "new");
    WriteTestFile(folder.file("Print/s.fr3"), "old");

    const QByteArray liveBefore = ReadTestFile(folder.dataFile());
    for (const QString name : {"text.bak", "damaged.bak", "other.bak"}) {
        const QVector<RestoreEntry> entries = {{"s.fr3", 1, folder.file("style.fr3")},
                                               {name, 0, folder.file(name)}};
        const QString answer = restore(entries);
        EXPECT_TRUE(answer.startsWith("恢复备份文件失败！详细信息：")) << answer.toStdString();
        EXPECT_EQ(ReadTestFile(folder.dataFile()), liveBefore) << name.toStdString();
        EXPECT_EQ(ReadTestFile(folder.file("Print/s.fr3")), "old") << name.toStdString();
    }
    EXPECT_EQ(QDir(folder.path()).entryList({"*.part-*"}), QStringList());
}

// A data file that another connection (here another thread's, in SQLite as another copy's) keeps
// in a write past the wait is not restored: neither it nor a ticked style changes, and the
// answer says why. Once the write ends, the same restore goes through.
TEST_F(RestoreTest, ADataFileKeptInAWriteElsewhereChangesNothing)
{
    const QString copy = makeDataCopy("copy.bak", 5);
    WriteTestFile(folder.file("style.fr3"), TestStyle("new"));
    WriteTestFile(folder.file("Print/s.fr3"), TestStyle("old"));
    const QVector<RestoreEntry> entries = {{"s.fr3", 1, folder.file("style.fr3")},
                                           {"copy.bak", 0, copy}};
    {
        const WriteHeldElsewhere write("insert into aa_unit(unitid,name) values(998,'写入中')");
        EXPECT_EQ(RestoreCheckedFiles(entries, nullptr, 200),
                  "恢复备份文件失败！详细信息：数据文件正在使用中，请稍后再试！");
        EXPECT_EQ(ReadTestFile(folder.file("Print/s.fr3")), TestStyle("old"));
        EXPECT_EQ(QDir(folder.file("Print")).entryList(QDir::Files), QStringList{"s.fr3"});
    }
    EXPECT_EQ(liveMarker(), "");
    EXPECT_EQ(restore(entries), "");
    EXPECT_EQ(liveMarker(), "5");
    EXPECT_EQ(ReadTestFile(folder.file("Print/s.fr3")), TestStyle("new"));
}

// The unpacked backup is a copy of all data: it goes when the restore ends, whether the restore
// succeeds, fails the check of a data file, restores nothing but refused styles or finds the data
// files in use; the files not ticked and a journal beside a copy go with it. The backup stays.
TEST_F(RestoreTest, TheUnpackedBackupGoesWhenTheRestoreEndsHoweverItEnds)
{
    const QByteArray good = ReadTestFile(makeDataCopy("good.bak", 42));
    QByteArray damaged = good;
    for (qsizetype i = 4096 * 2; i < damaged.size(); i += 97)
        damaged[i] = char(0x5a);
    struct Case {
        const char *label;
        QList<QPair<QString, QByteArray>> backup;
        bool stylesOnly;       // only the styles are ticked
        bool dataFileInAWrite; // kept in a write elsewhere past the wait
        bool restored;
    };
    const Case cases[] = {
        {"restored", {{"x_data.bak", good}, {"Print/a.fr3", TestStyle("a")}}, false, false, true},
        {"a damaged data file",
         {{"x_data.bak", damaged}, {"Print/a.fr3", TestStyle("a")}},
         false,
         false,
         false},
        {"nothing but refused styles",
         {{"x_data.bak", good}, {"Print/d.fr3", RefusedTestStyle()}},
         true,
         false,
         false},
        {"the data file kept in a write", {{"x_data.bak", good}}, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        MakeTestZip(folder.file("b.zip"), c.backup);
        const BackupVerification v = VerifyBackupFile(folder.file("b.zip"));
        ASSERT_EQ(v.failure, "");
        WriteTestFile(RestoreWorkFolder() + "/x_data.bak-journal", "a journal beside the copy");
        QVector<RestoreEntry> ticked;
        for (const RestoreEntry &e : v.entries)
            if (!c.stylesOnly || e.kind == 1)
                ticked << e;
        std::optional<WriteHeldElsewhere> write;
        if (c.dataFileInAWrite)
            write.emplace("delete from aa_unit where unitid=999");
        const QString answer =
            RestoreCheckedFiles(ticked, nullptr, c.dataFileInAWrite ? 200 : 30000);
        write.reset();
        EXPECT_EQ(answer.isEmpty(), c.restored) << answer.toStdString();
        QStringList left;
        QDirIterator it(folder.file("T_Zip"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        EXPECT_EQ(left, QStringList());
        EXPECT_TRUE(QFile::exists(folder.file("b.zip")));
    }
    EXPECT_EQ(liveMarker(), "42"); // the first case restored
}

TEST_F(RestoreTest, TheRestartFlagIsWritten)
{
    EXPECT_EQ(WriteRestartFlag(), QString());
    EXPECT_EQ(IniFile(folder.file("config.ini")).readInteger("Other", "VireZuvi", 0), 1);
}

// Every entry below a folder, links not followed, with its content.
QStringList TreeWithContents(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found << QDir(folder).relativeFilePath(path) + "=" + QString::fromUtf8(ReadTestFile(path));
    }
    found.sort();
    return found;
}

// T_Zip made a link to a folder every user may write into (1777), holding another user's
// "restore" folder: the verification of a backup unpacks into a scratch folder of the user's own
// beside it, and neither it nor the restore that follows empties, removes or writes anything
// where the link leads; the link stays as the installation left it.
class OwnWorkFoldersRestore : public RestoreTest
{
};

TEST_F(OwnWorkFoldersRestore, NoRestoreEmptiesOrUnpacksIntoAWorkFolderThatIsALink)
{
    MakeTestZip(folder.file("b.zip"),
                {{"x_data.bak", TestDataCopy()}, {"Print/a.fr3", TestStyle("a")}});
    QTemporaryDir shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    WriteTestFile(shared.filePath("restore/their.txt"), "theirs");
    QDir(folder.file("T_Zip")).removeRecursively();
    ASSERT_TRUE(QFile::link(shared.path(), folder.file("T_Zip")));
    const QStringList before = TreeWithContents(shared.path());

    const BackupVerification v = VerifyBackupFile(folder.file("b.zip"));
    EXPECT_EQ(v.failure, "");
    ASSERT_EQ(v.entries.size(), 2);
    const QString own = folder.file("T_Zip-" + QString::number(::geteuid()) + "/restore");
    EXPECT_EQ(RestoreWorkFolder(), own);
    for (const RestoreEntry &entry : v.entries)
        EXPECT_TRUE(entry.unpackedPath.startsWith(own + "/")) << entry.unpackedPath.toStdString();
    EXPECT_EQ(TreeWithContents(shared.path()), before);

    // The style alone: restored into Print, and the unpacked backup goes from the user's own
    // folder only.
    EXPECT_EQ(restore({v.entries[0].kind == 1 ? v.entries[0] : v.entries[1]}), "");
    EXPECT_EQ(ReadTestFile(folder.file("Print/a.fr3")), TestStyle("a"));
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_EQ(TreeWithContents(shared.path()), before);
    EXPECT_TRUE(QFileInfo(folder.file("T_Zip")).isSymLink());
}

// Print kept elsewhere through a link (styles shared between installs): a restore of the data
// file alone goes on, and a restored style lands where the link leads, the link kept.
class InstallsAsSetUpRestore : public RestoreTest
{
};

TEST_F(InstallsAsSetUpRestore, ARestoreGoesOnWithPrintALink)
{
    QTemporaryDir styles;
    WriteTestFile(styles.filePath("kept.fr3"), TestStyle("kept"));
    QDir(folder.file("Print")).removeRecursively();
    ASSERT_TRUE(QFile::link(styles.path(), folder.file("Print")));

    const QString copy = makeDataCopy("copy.bak", 42);
    EXPECT_EQ(restore({{"copy.bak", 0, copy}}), "");
    EXPECT_EQ(liveMarker(), "42");

    WriteTestFile(folder.file("style.fr3"), TestStyle("new"));
    EXPECT_EQ(restore({{"Print/a.fr3", 1, folder.file("style.fr3")}}), "");
    EXPECT_EQ(ReadTestFile(styles.filePath("a.fr3")), TestStyle("new"));
    EXPECT_EQ(ReadTestFile(styles.filePath("kept.fr3")), TestStyle("kept"));
    EXPECT_TRUE(QFileInfo(folder.file("Print")).isSymLink());
}

// A restore writes through a link only onto a regular file, and keeps its mode: a style kept
// elsewhere through a link keeps 0644, a data file kept elsewhere 0640 (the link's maker chose
// them). A pipe behind a style's link fails the whole restore and stays a pipe.
class LinkTargetsNotRegularRestore : public RestoreTest
{
};

// The styles of a verified backup take their places in Print as every write takes one: a new
// style and one replacing a file of the user's are private; one whose name in Print is a link
// lands where the link leads and keeps that file's mode, the link kept; a pipe under a style's
// name fails the restore before anything changes, and stays a pipe.
TEST_F(LinkTargetsNotRegularRestore, VerifiedStylesTakeTheirPlacesAsEveryWriteDoes)
{
    const ScopedUmask umask(022);
    QTemporaryDir office;
    ASSERT_TRUE(QDir().mkpath(folder.file("Print")));
    WriteTestFile(office.filePath("linked.fr3"), TestStyle("old"));
    ASSERT_EQ(::chmod(QFile::encodeName(office.filePath("linked.fr3")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(office.filePath("linked.fr3"), folder.file("Print/linked.fr3")));
    WriteTestFile(folder.file("Print/mine.fr3"), TestStyle("old"));
    ASSERT_EQ(::chmod(QFile::encodeName(folder.file("Print/mine.fr3")).constData(), 0644), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file("Print/pipe.fr3")).constData(), 0600), 0);
    const QByteArray data = ReadTestFile(makeDataCopy("copy.bak", 42));
    const auto verified = [&](bool withPipe) {
        QList<QPair<QString, QByteArray>> entries = {{"x_data.bak", data},
                                                     {"Print/new.fr3", TestStyle("new")},
                                                     {"Print/mine.fr3", TestStyle("new")},
                                                     {"Print/linked.fr3", TestStyle("new")}};
        if (withPipe)
            entries.append({"Print/pipe.fr3", TestStyle("new")});
        MakeTestZip(folder.file("b.zip"), entries);
        const BackupVerification v = VerifyBackupFile(folder.file("b.zip"));
        EXPECT_EQ(v.failure, "");
        return v.entries;
    };

    EXPECT_EQ(restore(verified(true)), "恢复备份文件失败！详细信息：Print/pipe.fr3：不是普通文件");
    EXPECT_EQ(liveMarker(), "");
    EXPECT_EQ(ReadTestFile(folder.file("Print/mine.fr3")), TestStyle("old"));
    EXPECT_EQ(ReadTestFile(office.filePath("linked.fr3")), TestStyle("old"));
    EXPECT_FALSE(QFileInfo::exists(folder.file("Print/new.fr3")));

    EXPECT_EQ(restore(verified(false)), "");
    EXPECT_EQ(liveMarker(), "42");
    for (const char *name : {"new.fr3", "mine.fr3", "linked.fr3"})
        EXPECT_EQ(ReadTestFile(folder.file(QString("Print/") + name)), TestStyle("new")) << name;
    EXPECT_EQ(ModeOf(folder.file("Print/new.fr3")), 0600);
    EXPECT_EQ(ModeOf(folder.file("Print/mine.fr3")), 0600);
    EXPECT_TRUE(QFileInfo(folder.file("Print/linked.fr3")).isSymLink());
    EXPECT_EQ(ModeOf(office.filePath("linked.fr3")), 0644);
    struct stat pipe {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(folder.file("Print/pipe.fr3")).constData(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    EXPECT_EQ(QDir(folder.file("Print")).entryList({"*.part-*"}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_EQ(QDir(office.path()).entryList({"*.part-*"}, QDir::Files | QDir::Hidden),
              QStringList());
}

TEST_F(LinkTargetsNotRegularRestore, ARestoreThroughALinkKeepsTheRealFilesModeAndNeverReplacesANode)
{
    const ScopedUmask umask(022);
    const QString copy = makeDataCopy("copy.bak", 42);
    WriteTestFile(folder.file("style.fr3"), TestStyle("new"));
    QTemporaryDir office;
    WriteTestFile(office.filePath("a.fr3"), TestStyle("old"));
    ASSERT_EQ(::chmod(QFile::encodeName(office.filePath("a.fr3")).constData(), 0644), 0);
    WriteTestFile(folder.file("Print/keep.fr3"), TestStyle("keep"));
    ASSERT_TRUE(QFile::link(office.filePath("a.fr3"), folder.file("Print/a.fr3")));
    ASSERT_TRUE(::mkfifo(QFile::encodeName(office.filePath("pipe")).constData(), 0600) == 0);
    ASSERT_TRUE(QFile::link(office.filePath("pipe"), folder.file("Print/b.fr3")));

    // Onto a pipe: nothing is restored, and the pipe stays.
    EXPECT_EQ(restore({{"copy.bak", 0, copy}, {"Print/b.fr3", 1, folder.file("style.fr3")}}),
              "恢复备份文件失败！详细信息：Print/b.fr3：不是普通文件");
    struct stat pipe {
    };
    ASSERT_EQ(::stat(QFile::encodeName(office.filePath("pipe")).constData(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    EXPECT_EQ(liveMarker(), "");

    // Onto files kept elsewhere: restored where they lie, with their modes.
    CloseThreadConnections();
    const QString realData = office.filePath("data.db");
    ASSERT_TRUE(QFile::rename(folder.dataFile(), realData));
    ASSERT_EQ(::chmod(QFile::encodeName(realData).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(realData, folder.dataFile()));
    const QString secondCopy = makeDataCopy("copy2.bak", 43);
    EXPECT_EQ(restore({{"copy2.bak", 0, secondCopy}, {"Print/a.fr3", 1, folder.file("style.fr3")}}),
              "");
    EXPECT_EQ(ReadTestFile(office.filePath("a.fr3")), TestStyle("new"));
    EXPECT_EQ(ModeOf(office.filePath("a.fr3")), 0644);
    EXPECT_TRUE(QFileInfo(folder.file("Print/a.fr3")).isSymLink());
    EXPECT_EQ(liveMarker(), "43");
    EXPECT_EQ(ModeOf(realData), 0640);
    EXPECT_TRUE(QFileInfo(folder.dataFile()).isSymLink());
    EXPECT_EQ(QDir(office.path()).entryList({"*.part-*"}, QDir::Files), QStringList());
}

} // namespace
