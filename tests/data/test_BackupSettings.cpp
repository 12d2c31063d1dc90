/*
 * Checks how the backup settings are read from an ini file, and when reading changes that file.
 * Each test writes exact bytes, reads them through ReadBackupSettingsFile and compares the values,
 * often together with what the file holds afterwards. Reading writes back in two cases: plain
 * secrets are replaced by protected ones, and a next backup time that has passed is moved forward.
 * A bad value or a failed write must not keep the remaining sections from loading.
 */
#include "QtPrinters.h"

#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/SecretProtector.h"
#include "data/BackupSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Keeps the ini file and the secret key in one temporary folder, so that a test leaves nothing
// behind and touches no real key.
class BackupSettingsTest : public ::testing::Test
{
  protected:
    void SetUp() override { SetSecretKeyFolder(dir.filePath("keys")); }
    void TearDown() override
    {
        // The key folder and the fixed time are set for the whole process, so both are put back
        // with an empty path and a null time before the folder goes away.
        SetSecretKeyFolder(QString());
        SetFixedNow(QDateTime());
    }
    QString iniPath() const { return dir.filePath("config.ini"); }
    void writeIni(const QByteArray &bytes) const
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A file that cannot be opened gives empty bytes, the same as an empty file.
    QByteArray iniBytes() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The settings are taken by value and filled in place, so a caller can preset a field and see
    // whether reading left it alone.
    BackupSettings read(BackupSettings settings = {}) const
    {
        ReadBackupSettingsFile(iniPath(), settings);
        return settings;
    }
    QTemporaryDir dir;
};

TEST_F(BackupSettingsTest, MissingFileGivesTheDefaultsAndWritesNothing)
{
    SetFixedNow(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    const BackupSettings s = read();
    const std::pair<const char *, int> integers[] = {
        {"BackupOnExit", s.BackupOnExit},
        {"ScheduledBackup", s.ScheduledBackup},
        {"DatabaseJobBackup", s.DatabaseJobBackup},
        {"BackupPrintStyles", s.BackupPrintStyles},
        {"BackupIntervalDays", s.BackupIntervalDays},
        {"BackupRetentionDays", s.BackupRetentionDays},
        {"MailDelivery", s.MailDelivery},
        {"MailPort", s.MailPort},
        {"CloudDelivery", s.CloudDelivery},
        {"CloudTokenExpiresIn", s.CloudTokenExpiresIn},
        {"FtpDelivery", s.FtpDelivery},
        {"FtpPort", s.FtpPort},
    };
    // Follows the order of the list above by position: for example the sixth entry, 30, belongs to
    // BackupRetentionDays, and the last, 21, to FtpPort. A setting added to one list needs its
    // value at the same place in the other.
    const int expected[] = {1, 0, 0, 1, 1, 30, 0, 25, 0, 0, 0, 21};
    for (size_t i = 0; i < std::size(integers); ++i)
        EXPECT_EQ(integers[i].second, expected[i]) << integers[i].first;
    for (const QString &text :
         {s.BackupTimeSetting, s.AutoBackupFolder, s.NextBackupTime, s.MailHost, s.MailUserName,
          s.MailPassword, s.MailRecipient, s.CloudUserName, s.CloudPassword, s.CloudAuthCode,
          s.CloudFolder, s.CloudAccessToken, s.CloudRefreshToken, s.CloudTokenTime, s.FtpHost,
          s.FtpUserName, s.FtpPassword, s.FtpFolder, s.BackupTimeOfDay})
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    // Reading alone must not create the file, even though the reader is able to write to it.
    EXPECT_FALSE(QFileInfo::exists(iniPath()));
    EXPECT_FALSE(QFileInfo::exists(SecretKeyFilePath())); // no secret, no key made
}

TEST_F(BackupSettingsTest, EveryKeyReachesItsValue)
{
    // Each integer differs from its default, so a key that is not read shows up: B_flag0 is 0
    // against 1, and E_port is 465 against 25. B_retentiondays=0 also shows that zero counts as a
    // value and not as missing. There is no B_cfgdate, so the next time is left as written
    // whatever the clock says.
    writeIni("[Bak_Cfg]\nB_flag0=0\nB_flag1=1\nB_flag2=1\nB_print0=0\nB_intervaldays=3\n"
             "B_path=/srv/bak\nB_retentiondays=0\nB_nextdate1=2030-01-01 08:00:00\n"
             "B_lastdate0=2026-01-01 00:00:00\n"
             "[Email_Cfg]\nE_flag=1\nE_host=smtp.a.test\nE_port=465\nE_username=u@a.test\n"
             "E_password=mailpw\nE_rcvname=r@a.test\n"
             "[Baidu_NetDisk_Cfg]\nB_N_flag=1\nB_N_username=cu\nB_N_password=cpw\nB_N_code=code1\n"
             "B_N_folder=bk\nB_N_access_token=at\nB_N_refresh_token=rt\nB_N_expires_in=2592000\n"
             "B_N_date_token=2026-02-01 10:00:00\n"
             "[Ftp_Cfg]\nF_flag=1\nF_host=ftp.a.test\nF_port=2121\nF_username=fu\n"
             "F_password=ftppw\nF_folder=/up\n");
    const BackupSettings s = read();
    const std::pair<int, int> integers[] = {
        {s.BackupOnExit, 0},       {s.ScheduledBackup, 1},
        {s.DatabaseJobBackup, 1},  {s.BackupPrintStyles, 0},
        {s.BackupIntervalDays, 3}, {s.BackupRetentionDays, 0},
        {s.MailDelivery, 1},       {s.MailPort, 465},
        {s.CloudDelivery, 1},      {s.CloudTokenExpiresIn, 2592000},
        {s.FtpDelivery, 1},        {s.FtpPort, 2121}};
    for (size_t i = 0; i < std::size(integers); ++i)
        EXPECT_EQ(integers[i].first, integers[i].second) << "integer " << i;
    const std::pair<QString, const char *> texts[] = {{s.AutoBackupFolder, "/srv/bak"},
                                                      {s.NextBackupTime, "2030-01-01 08:00:00"},
                                                      {s.MailHost, "smtp.a.test"},
                                                      {s.MailUserName, "u@a.test"},
                                                      {s.MailPassword, "mailpw"},
                                                      {s.MailRecipient, "r@a.test"},
                                                      {s.CloudUserName, "cu"},
                                                      {s.CloudPassword, "cpw"},
                                                      {s.CloudAuthCode, "code1"},
                                                      {s.CloudFolder, "bk"},
                                                      {s.CloudAccessToken, "at"},
                                                      {s.CloudRefreshToken, "rt"},
                                                      {s.CloudTokenTime, "2026-02-01 10:00:00"},
                                                      {s.FtpHost, "ftp.a.test"},
                                                      {s.FtpUserName, "fu"},
                                                      {s.FtpPassword, "ftppw"},
                                                      {s.FtpFolder, "/up"}};
    for (const auto &[actual, wanted] : texts)
        EXPECT_EQ(actual, wanted);
}

// The first read already returns the plain text and protects it in the file during the same call.
// The second read then has to get the same text back from the protected form.
TEST_F(BackupSettingsTest, PlainSecretsAreUsedAndRewrittenProtected)
{
    writeIni("[Email_Cfg]\nE_password=mailpw\n[Baidu_NetDisk_Cfg]\nB_N_password=cpw\n"
             "B_N_code=code1\nB_N_access_token=at\nB_N_refresh_token=rt\nB_N_username=plainuser\n"
             "[Ftp_Cfg]\nF_password=ftppw\n");
    const BackupSettings s = read();
    EXPECT_EQ(s.MailPassword, "mailpw");
    EXPECT_EQ(s.FtpPassword, "ftppw");
    // Opened after the read, so it sees the rewritten values and not the plain ones.
    const IniFile ini(iniPath());
    for (const QString &secret : BackupCfg::SecretKeys()) {
        // Each entry of SecretKeys has the form section/key, which readString takes as two
        // arguments.
        const QStringList parts = secret.split('/');
        EXPECT_TRUE(IsProtectedSecret(ini.readString(parts[0], parts[1]))) << secret.toStdString();
    }
    // The user name sits among the secrets of the same section but is not one of them, so it stays
    // readable.
    EXPECT_EQ(ini.readString("Baidu_NetDisk_Cfg", "B_N_username"), "plainuser");
    const BackupSettings again = read();
    EXPECT_EQ(again.CloudAuthCode, "code1");
    EXPECT_EQ(again.CloudRefreshToken, "rt");
}

// A protected value that cannot be opened gives an empty password instead of its raw text, which
// would otherwise be used as the password. The host in the same section and the one in the next
// still arrive.
TEST_F(BackupSettingsTest, DamagedSecretReadsEmptyAndTheRestStillLoads)
{
    writeIni("[Email_Cfg]\nE_password=enc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nE_host=h\n"
             "[Ftp_Cfg]\nF_host=f\n");
    const BackupSettings s = read();
    EXPECT_EQ(s.MailPassword, "");
    EXPECT_EQ(s.MailHost, "h");
    EXPECT_EQ(s.FtpHost, "f");
}

// Covers text, an empty value and a fraction. 7.5 is not cut down to 7: it is no integer, so the
// default 30 applies.
TEST_F(BackupSettingsTest, BadIntegersFallBackToTheirDefaults)
{
    writeIni("[Email_Cfg]\nE_port=abc\n[Ftp_Cfg]\nF_port=\n[Bak_Cfg]\nB_retentiondays=7.5\n");
    const BackupSettings s = read();
    EXPECT_EQ(s.MailPort, 25);
    EXPECT_EQ(s.FtpPort, 21);
    EXPECT_EQ(s.BackupRetentionDays, 30);
}

// One row of the schedule table: the stored setting, the stored next time, the interval in days
// and the time of day at which the file is read, then the expected results. The date is the same
// for each row, 2026-03-01.
struct ScheduleCase {
    const char *name;
    const char *cfgdate;
    const char *nextdate; // nullptr: no key at all
    int interval;
    QTime now;
    const char *expectedNext;
    // Whether the new next time must also be stored in the file, and not just returned.
    bool written;
    // "<kept>" means that the field must still hold what the caller put there, because no usable
    // time setting was found.
    const char *expectedTimeOfDay;
};

// A next time earlier than now becomes today plus the interval, at the setting's time of day. With
// interval 7, a next time of 2026-01-01 gives 2026-03-08, not a date counted from January. A next
// time equal to now has not passed yet. If the setting or the next time cannot be read as a time,
// the next time stays as it is.
TEST_F(BackupSettingsTest, ScheduleMovesAPassedNextTimeForward)
{
    const ScheduleCase cases[] = {
        {"no time setting, old next", "", "2020-01-01 08:00:00", 1, QTime(10, 0),
         "2020-01-01 08:00:00", false, "<kept>"},
        {"no time setting, empty next", "", "", 1, QTime(10, 0), "", false, "<kept>"},
        {"empty next, before the time", "2026-01-10 08:30:00", "", 1, QTime(7, 0),
         "2026-03-01 08:30:00", false, "08:30:00"},
        {"empty next, after the time", "2026-01-10 08:30:00", "", 1, QTime(9, 0),
         "2026-03-02 08:30:00", true, "08:30:00"},
        {"counted from today", "2026-01-10 08:30:00", "2026-01-01 08:30:00", 7, QTime(10, 0),
         "2026-03-08 08:30:00", true, "08:30:00"},
        {"time of day from the setting", "2025-05-05 21:00:00", "2026-02-27 08:30:00", 1,
         QTime(10, 0), "2026-03-02 21:00:00", true, "21:00:00"},
        {"interval 0", "2026-01-10 08:30:00", "2026-02-01 08:30:00", 0, QTime(10, 0),
         "2026-03-01 08:30:00", true, "08:30:00"},
        {"now equals next", "2026-01-10 08:30:00", "2026-03-01 10:00:00", 1, QTime(10, 0),
         "2026-03-01 10:00:00", false, "08:30:00"},
        {"next in the future", "2026-01-10 08:30:00", "2026-03-01 10:00:01", 1, QTime(10, 0),
         "2026-03-01 10:00:01", false, "08:30:00"},
        {"next not a date", "2026-01-10 08:30:00", "soon", 1, QTime(10, 0), "soon", false,
         "08:30:00"},
        {"setting not a date", "every morning", "2020-01-01 08:00:00", 1, QTime(10, 0),
         "2020-01-01 08:00:00", false, "<kept>"},
        {"time alone, one-digit fields", "8:5:0", "2026-2-28 8:05", 2, QTime(10, 0),
         "2026-03-03 08:05:00", true, "08:05:00"},
    };
    for (const auto &c : cases) {
        SetFixedNow(QDateTime(QDate(2026, 3, 1), c.now));
        // The FTP section comes after the schedule keys, so its host shows that reading goes on
        // whatever the schedule step did.
        QByteArray file = "[Bak_Cfg]\nB_cfgdate=" + QByteArray(c.cfgdate) +
                          "\nB_intervaldays=" + QByteArray::number(c.interval) +
                          "\nB_nextdate1=" + QByteArray(c.nextdate) +
                          "\n[Ftp_Cfg]\nF_host=ftp.after.test\n";
        writeIni(file);
        BackupSettings before;
        // A marker that no time setting could produce, to tell an untouched field from one that
        // was set to empty.
        before.BackupTimeOfDay = "<kept>";
        const BackupSettings s = read(before);
        EXPECT_EQ(s.NextBackupTime, c.expectedNext) << c.name;
        EXPECT_EQ(s.BackupTimeOfDay, c.expectedTimeOfDay) << c.name;
        EXPECT_EQ(s.FtpHost, "ftp.after.test") << c.name;
        const QString stored = IniFile(iniPath()).readString("Bak_Cfg", "B_nextdate1");
        EXPECT_EQ(stored, c.written ? QString(c.expectedNext) : QString(c.nextdate)) << c.name;
        // Comparing the bytes is stricter than comparing the key: it also catches a rewrite that
        // stores the same values in another layout.
        if (!c.written)
            EXPECT_EQ(iniBytes(), file) << c.name;
    }
}

// The moved time is used in memory even when it cannot be stored: 2026-02-01 has passed, so the
// result is 2026-03-02 08:30. The later mail section still loads.
TEST_F(BackupSettingsTest, ReadOnlyFileKeepsTheOldNextTime)
{
    SetFixedNow(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    const QByteArray file = "[Bak_Cfg]\nB_cfgdate=2026-01-10 08:30:00\n"
                            "B_nextdate1=2026-02-01 08:30:00\n[Email_Cfg]\nE_port=587\n";
    writeIni(file);
    // Removing the write permission makes the storing fail while the file can still be read.
    QFile::setPermissions(iniPath(), QFileDevice::ReadOwner);
    const BackupSettings s = read();
    EXPECT_EQ(s.NextBackupTime, "2026-03-02 08:30:00");
    EXPECT_EQ(s.MailPort, 587);
    EXPECT_EQ(iniBytes(), file);
}

TEST_F(BackupSettingsTest, CloudIdentifiersHaveTheirFormsAndComeFromTheFile)
{
    // No ini file exists yet, so these are the built-in values. Only their form is checked: eight
    // digits for the id, 32 letters or digits for each key.
    const CloudAppIdentifiers defaults = ReadCloudAppIdentifiers(iniPath());
    EXPECT_TRUE(QRegularExpression("^\\d{8}$").match(defaults.AppId).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{32}$").match(defaults.ApiKey).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{32}$").match(defaults.SecretKey).hasMatch());

    IniFile ini(iniPath());
    ini.writeString("Baidu_NetDisk_Cfg", "B_N_app_id", "87654321");
    ini.writeString("Baidu_NetDisk_Cfg", "B_N_app_key", "k");
    // The secret key goes in through the secret writer, unlike the other two, and has to come back
    // as plain text below. Short values such as "k" and "s" show that the forms checked above are
    // not demanded of the file.
    WriteSecretSetting(ini, "Baidu_NetDisk_Cfg", "B_N_secret_key", "s");
    const CloudAppIdentifiers fromFile = ReadCloudAppIdentifiers(iniPath());
    EXPECT_EQ(fromFile.AppId, "87654321");
    EXPECT_EQ(fromFile.ApiKey, "k");
    EXPECT_EQ(fromFile.SecretKey, "s");
}

} // namespace
