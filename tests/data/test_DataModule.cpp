/*
 * Checks what constructing a DataModule does to a program folder and to process-wide values. Each
 * test gets a temporary folder holding copies of the program's database files, and SetUp points
 * the startup values at it. A test first lays out files with makeFile and then calls create(),
 * because the constructor itself empties work folders, deletes the updater, reads config.ini and
 * registers the connection definitions. The remaining tests use the finished module: reading
 * settings again, closing and redefining the connection pool, and binding the grid styles.
 */
#include "QtPrinters.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/SecretProtector.h"
#include "data/Connections.h"
#include "data/DataModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

namespace
{

// A program folder with the data files, prepared before the data module is made.
class DataModuleTest : public ::testing::Test
{
  protected:
    // ExitConfirmRequired and UpdateSerial are set to values the constructor has to change, so the
    // later checks for true and 14 cannot pass on what an earlier test left in these globals.
    void SetUp() override
    {
        const QDir program(QStringLiteral(QV_PROGRAM_DIR));
        for (const QString &name : program.entryList({"*.db"}, QDir::Files))
            QFile::copy(program.filePath(name), dir.filePath(name));
        SetSecretKeyFolder(dir.filePath("userconfig"));
        SetStartupValues(dir.path());
        ExitConfirmRequired = false;
        UpdateSerial = 0;
    }
    void TearDown() override
    {
        // The module goes first, while the connection definitions it registered still exist. Left
        // to the fixture's destructor, it would be destroyed only after they had been cleared.
        module.reset();
        ClearConnectionDefs();
        SetSecretKeyFolder(QString());
        SetFixedNow(QDateTime());
    }
    // Missing parent folders are created, so a path such as "T_Img/sub/b.jpg" needs no
    // preparation. A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
    void makeFile(const QString &relative, const QByteArray &bytes = "x") const
    {
        QDir().mkpath(QFileInfo(dir.filePath(relative)).absolutePath());
        QFile f(dir.filePath(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Hidden and System make dot files and dangling links count as entries too. A folder that does
    // not exist also gives an empty list, so a test that needs the folder to remain must check for
    // it separately.
    QStringList entries(const QString &relative) const
    {
        return QDir(dir.filePath(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    void create() { module = std::make_unique<DataModule>(); }

    QTemporaryDir dir;
    std::unique_ptr<DataModule> module;
};

TEST_F(DataModuleTest, CreationSetsTheProcessValuesAndRegistersTheDefinitions)
{
    create();
    EXPECT_EQ(TheDataModule, module.get());
    EXPECT_TRUE(ExitConfirmRequired);
    EXPECT_EQ(UpdateSerial, 14);
    EXPECT_EQ(UpdaterFilePath, dir.filePath("QvnUpgrader"));
    EXPECT_EQ(UpdateInfoUrl, MakerSiteAddress + "/down/upload/soft/x86/16.1/c/clt.ini");
    EXPECT_EQ(UpdaterDownloadUrl, MakerSiteAddress + "/down/upload/soft/x86/16.1/c/cltupdate.exe");
    // The whole list is compared, so the order of the names counts as well as their presence.
    EXPECT_EQ(ConnectionDefNames(), QStringList({DataConnectionDefName, GridConfigConnectionDefName,
                                                 UpdateConnectionDefName}));
    EXPECT_EQ(module->GridHeaderFontSize, 9);
    EXPECT_EQ(module->GridContentFontSize, 9);
    EXPECT_TRUE(module->DeliveryFileList.isEmpty());
    DbConnection conn(DataConnectionDefName);
    // Running a query shows that the definition really opens a database and is not just
    // registered.
    EXPECT_EQ(conn.scalarInt("select 1"), 1);

    module.reset();
    EXPECT_EQ(TheDataModule, nullptr);
}

// In a folder without work folders or config.ini the constructor must create neither; the settings
// then hold their defaults in memory only.
TEST_F(DataModuleTest, NoWorkFoldersAndNoConfigFile)
{
    create();
    for (const QString &name : WorkFolders)
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("config.ini")));
    const BackupSettings s = module->backupSettings();
    EXPECT_EQ(s.BackupOnExit, 1);
    EXPECT_EQ(s.BackupRetentionDays, 30);
    EXPECT_EQ(s.MailPort, 25);
    EXPECT_EQ(s.FtpPort, 21);
    // Only the lengths of the built-in identifiers are checked, so other values of 8 and 32
    // characters would pass as well.
    EXPECT_EQ(module->CloudAppId.size(), 8);
    EXPECT_EQ(module->CloudApiKey.size(), 32);
    EXPECT_EQ(module->CloudSecretKey.size(), 32);
}

TEST_F(DataModuleTest, WorkFoldersAreEmptiedAndKept)
{
    // A plain file, a hidden file and a nested one: emptying has to include dot files and go down
    // through subfolders, yet leave the work folder itself in place.
    for (const QString &name : WorkFolders) {
        makeFile(name + "/a.txt");
        makeFile(name + "/.hidden");
        makeFile(name + "/sub/deeper/b.jpg");
    }
    // Folders whose names merely resemble those of work folders must keep their contents, so names
    // have to match as a whole and not by their beginning.
    makeFile("Tmp/keep.txt");
    makeFile("T_Zip_other/keep.txt");
    create();
    for (const QString &name : WorkFolders) {
        EXPECT_TRUE(QFileInfo(dir.filePath(name)).isDir()) << name.toStdString();
        EXPECT_TRUE(entries(name).isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Tmp/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("T_Zip_other/keep.txt")));
}

// Emptying must remove the links themselves. Following "folderlink" as if it were an ordinary
// subfolder would delete precious.txt outside the program folder.
TEST_F(DataModuleTest, LinksInsideAWorkFolderGoWithoutTheirTargets)
{
    QTemporaryDir outside;
    QFile(outside.filePath("precious.txt")).open(QIODevice::WriteOnly);
    QDir().mkpath(dir.filePath("T_Img"));
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("T_Img/folderlink")));
    ASSERT_TRUE(QFile::link(outside.filePath("precious.txt"), dir.filePath("T_Img/filelink")));
    create();
    EXPECT_TRUE(entries("T_Img").isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("precious.txt")));
}

// A link in a scratch folder's place is the installation's: it stays, and what it names is
// never emptied; the user's own scratch folder beside it is emptied instead.
TEST_F(DataModuleTest, AWorkFolderThatIsALinkStaysAndItsTargetIsNeverEmptied)
{
    QTemporaryDir elsewhere;
    QFile(elsewhere.filePath("old.mp4")).open(QIODevice::WriteOnly);
    QDir().mkpath(elsewhere.filePath("sub"));
    QFile(elsewhere.filePath("sub/deep.txt")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath("T_Camera")));
    // The user's own folder is named after the work folder plus the effective user id, for example
    // "T_Camera-1000" for user 1000.
    const QString own = "T_Camera-" + QString::number(::geteuid());
    makeFile(own + "/left.png");
    create();
    EXPECT_TRUE(QFileInfo(dir.filePath("T_Camera")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("old.mp4")));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("sub/deep.txt")));
    EXPECT_TRUE(entries(own).isEmpty());
}

TEST_F(DataModuleTest, StaleUpdaterIsDeleted)
{
    makeFile("QvnUpgrader", "old updater");
    create();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("QvnUpgrader")));
}

TEST_F(DataModuleTest, UpdaterPathThatCannotBeDeletedStays)
{
    // A folder with a file in it takes the updater's place, which a plain file removal cannot
    // delete. Construction has to carry on regardless and leave the contents alone.
    makeFile("QvnUpgrader/inside.txt");
    create();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("QvnUpgrader/inside.txt")));
    EXPECT_EQ(TheDataModule, module.get());
}

TEST_F(DataModuleTest, BackupSettingsAndCloudIdentifiersComeFromConfigIni)
{
    // The clock is fixed before create() because the constructor works out the next backup time.
    // B_nextdate1 is empty, so the time of day, 08:30:00, comes from B_cfgdate; at 09:00 on 1
    // March that moment has passed, and 2 March 08:30:00 is expected.
    SetFixedNow(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    makeFile("config.ini",
             "[Other]\nVireZuvi=0\n[Bak_Cfg]\nB_flag0=0\nB_cfgdate=2026-01-10 08:30:00\n"
             "B_nextdate1=\n[Email_Cfg]\nE_host=smtp.a.test\nE_password=pw\n"
             "[Baidu_NetDisk_Cfg]\nB_N_app_id=12345678\n");
    create();
    const BackupSettings s = module->backupSettings();
    EXPECT_EQ(s.BackupOnExit, 0);
    EXPECT_EQ(s.NextBackupTime, "2026-03-02 08:30:00");
    EXPECT_EQ(s.MailHost, "smtp.a.test");
    EXPECT_EQ(s.MailPassword, "pw");
    EXPECT_EQ(module->CloudAppId, "12345678");

    // Read again after the settings form saved; what workers stored is replaced.
    module->updateBackupSettings([](BackupSettings &b) { b.MailHost = "changed"; });
    EXPECT_EQ(module->backupSettings().MailHost, "changed");
    // Getting the file's host back also shows that updateBackupSettings changed the settings in
    // memory and did not write them to config.ini.
    module->ReadBackupSettings();
    EXPECT_EQ(module->backupSettings().MailHost, "smtp.a.test");
    EXPECT_EQ(module->backupSettings().BackupTimeOfDay, "08:30:00");
}

TEST_F(DataModuleTest, ClosedPoolOpensNothingUntilDefinedAgain)
{
    create();
    module->CloseConnectionPool();
    // The failure comes from constructing the DbConnection, before any statement is run.
    EXPECT_THROW(DbConnection conn(DataConnectionDefName), std::exception);
    module->DefineConnectionPool();
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select 4"), 4);
}

TEST_F(DataModuleTest, SharedStylesTakeTheFontSizesWhenBound)
{
    create();
    GridViewStyles view = module->BindSharedGridStyles();
    for (const GridStyle *s : {&view.content, &view.header, &view.selection, &view.footer})
        EXPECT_EQ(s->font.pointSize(), 9);
    // New sizes reach the styles through the bind call, so it is repeated and its result assigned
    // again. The header follows GridHeaderFontSize (12), while the other styles listed follow
    // GridContentFontSize (11).
    module->GridHeaderFontSize = 12;
    module->GridContentFontSize = 11;
    view = module->BindSharedGridStyles();
    EXPECT_EQ(view.header.font.pointSize(), 12);
    for (const GridStyle *s : {&view.content, &view.contentEven, &view.contentOdd, &view.selection,
                               &view.footer, &view.group, &view.groupSummary,
                               &view.groupFooterSummary, &view.background, &view.preview})
        EXPECT_EQ(s->font.pointSize(), 11);
    // The size is written into the shared styles themselves.
    EXPECT_EQ(module->SharedGridStyles.Style_Header.font.pointSize(), 12);
    EXPECT_EQ(module->SharedGridStyles.Style_Content.font.pointSize(), 11);
}

TEST_F(DataModuleTest, SharedStyleColoursAndWeights)
{
    create();
    const SharedGridStylesT &s = module->SharedGridStyles;
    EXPECT_EQ(s.Style_ContentOdd.background, QColor(0xF7, 0xF8, 0xFA));
    EXPECT_EQ(s.Style_Selection.background, QColor(0xD6, 0xE8, 0xFF));
    EXPECT_EQ(s.Style_Footer.background, QColor(0xFF, 0xF8, 0xCC));
    EXPECT_EQ(s.Style_GroupSummary.background, QColor(0xFF, 0xF8, 0xCC));
    // An invalid QColor means that the style sets no colour of its own, which is different from
    // setting black.
    EXPECT_FALSE(s.Style_ContentEven.background.isValid());
    EXPECT_FALSE(s.Style_Header.background.isValid());
    EXPECT_FALSE(s.Style_Background.textColor.isValid());
    const std::pair<const GridStyle *, bool> weights[] = {
        {&s.Style_Content, false},   {&s.Style_Header, false}, {&s.Style_Selection, true},
        {&s.Style_Footer, true},     {&s.Style_Group, true},   {&s.Style_GroupSummary, true},
        {&s.Style_Background, false}};
    for (const auto &[style, bold] : weights)
        EXPECT_EQ(style->font.bold(), bold);
    // Only the first family is compared; fallback families may follow it.
    EXPECT_EQ(s.Style_Content.font.families().value(0), "Segoe UI");
}

} // namespace
