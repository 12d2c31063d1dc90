/*
 * Checks the backup settings without a window: loading config.ini into a BackupSettingsForm,
 * correcting number texts, working out the next backup time and writing the form back. The write
 * tests load a form, change some fields, save it and read the keys through a new IniFile, with the
 * current time passed in as a fixed value. Secrets are sealed with a key from a globally set
 * folder, so the folder active at a load or save decides which passwords can be opened.
 */
#include "backup/BackupSettingsForm.h"

#include "common/AppException.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/SecretProtector.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class SettingsFormTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetSecretKeyFolder(dir.filePath("keys"));
        SetStartupValues(dir.path());
    }
    // The temporary directory is deleted after this, so the global key folder must not keep
    // pointing into it.
    void TearDown() override { SetSecretKeyFolder(QString()); }
    QString ini() const { return dir.filePath("config.ini"); }
    // Replaces the whole file, so a secret has to be added after this call; one written before it
    // would be lost.
    void writeIni(const QByteArray &text) const
    {
        QFile f(ini());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }
    QTemporaryDir dir;
    const QDateTime now{QDate(2026, 12, 15), QTime(7, 59, 59)};
};

TEST_F(SettingsFormTest, WithoutAFileTheWindowShowsItsOwnDefaults)
{
    const BackupSettingsForm f = LoadBackupSettingsForm(ini(), now, "示例公司");
    EXPECT_TRUE(f.backupOnExit);
    EXPECT_TRUE(f.printStyles);
    EXPECT_FALSE(f.scheduledBackup || f.databaseJobBackup || f.mail || f.ftp || f.cloud);
    EXPECT_EQ(f.intervalDays, "1");
    EXPECT_EQ(f.retentionDays, "30");
    EXPECT_EQ(f.mailPort, "25");
    EXPECT_EQ(f.ftpPort, "21");
    EXPECT_EQ(f.mailHost, DefaultSmtpHost);
    EXPECT_EQ(f.backupFolder, dir.path() + "/自动备份数据/");
    // The company name is the last part of both remote folders; an empty name leaves the path
    // ending in a slash, as the next test shows.
    EXPECT_EQ(f.ftpFolder, "u_DataBackup/16.1/示例公司");
    EXPECT_EQ(f.cloudFolder, "u_DataBackup/16.1/示例公司");
    EXPECT_EQ(f.backupTime, now);
    EXPECT_EQ(f.storedNextDate, "");
}

TEST_F(SettingsFormTest, StoredValuesAreShownAsTheWindowReadsThem)
{
    // Loading does not enforce ranges: flag 2 counts as ticked, and -5 days comes through
    // unchanged although CorrectNumberText would make it 0. A port that is no number gives the
    // default, here 21 for "abc".
    writeIni("[Bak_Cfg]\nB_flag0=2\nB_print0=0\nB_retentiondays=-5\nB_cfgdate=2010-06-08 11:08:16\n"
             "B_nextdate1=2026-12-20 08:00:00\n"
             "[Email_Cfg]\nE_host=\nE_port=0x1D\nE_password=plain\n"
             "[Ftp_Cfg]\nF_port=abc\nF_folder=mine\n");
    IniFile file(ini());
    WriteSecretSetting(file, "Ftp_Cfg", "F_password", "秘密");
    const BackupSettingsForm f = LoadBackupSettingsForm(ini(), now, "");
    EXPECT_TRUE(f.backupOnExit);
    EXPECT_FALSE(f.printStyles);
    EXPECT_EQ(f.retentionDays, "-5");
    EXPECT_EQ(f.backupTime, QDateTime(QDate(2010, 6, 8), QTime(11, 8, 16)));
    EXPECT_EQ(f.storedNextDate, "2026-12-20 08:00:00");
    EXPECT_EQ(f.mailHost, ""); // present and empty: no default
    EXPECT_EQ(f.mailPort, "29");
    // A password stored unprotected is shown as it stands, whereas the FTP password below was
    // sealed and comes back opened.
    EXPECT_EQ(f.mailPassword, "plain");
    EXPECT_EQ(f.ftpPort, "21");
    EXPECT_EQ(f.ftpPassword, "秘密");
    EXPECT_EQ(f.ftpFolder, "mine");
    EXPECT_EQ(f.cloudFolder, "u_DataBackup/16.1/");
}

TEST_F(SettingsFormTest, NumberBoxesAreCorrectedToTheirRange)
{
    struct Case {
        QString text;
        int smallest, fallback;
        QString expected;
    };
    // A text that is no whole number, is below the smallest value or does not fit 32 signed bits
    // gives the fallback, not the nearest bound: "1" with smallest 2 becomes 25. The fallback
    // itself is not checked, so "1.5" gives 1 even though 2 is the smallest. Leading blanks and
    // zeros are accepted but a trailing blank is not, $ and 0x mark hexadecimal, and there is no
    // upper port limit.
    const QList<Case> cases = {
        {"abc", 0, 0, "0"},        {"", 2, 25, "25"},
        {"-5", 0, 0, "0"},         {"0", 0, 0, "0"},
        {" 007", 0, 0, "7"},       {"7 ", 0, 0, "0"},
        {"1", 2, 25, "25"},        {"2", 2, 21, "2"},
        {"70000", 2, 21, "70000"}, {"2147483648", 2, 21, "21"},
        {"$1F", 2, 25, "31"},      {"0x10", 2, 25, "16"},
        {"1.5", 2, 1, "1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CorrectNumberText(c.text, c.smallest, c.fallback), c.expected)
            << c.text.toStdString();
}

TEST_F(SettingsFormTest, NextBackupTimeFollowsTheFourRowRule)
{
    struct Case {
        QString stored;
        QTime timeOfDay;
        int interval;
        QDateTime now;
        QString expected;
    };
    const QDate day(2026, 12, 15);
    // With nothing stored, today's slot is used only if it is still ahead: at 07:59:59 it is today
    // 08:00, at exactly 08:00:00 it is tomorrow. A stored date in the future is kept and only its
    // time changes, giving the 20th at 09:30. A stored date in the past is dropped and the
    // interval counts from today, so 15 + 3 gives the 18th, not a multiple of 3 days after the
    // 1st.
    const QList<Case> cases = {
        {"", QTime(8, 0), 1, QDateTime(day, QTime(7, 59, 59)), "2026-12-15 08:00:00"},
        {"", QTime(8, 0), 1, QDateTime(day, QTime(8, 0, 0)), "2026-12-16 08:00:00"},
        {"", QTime(8, 0), 1, QDateTime(day, QTime(8, 0, 0, 500)), "2026-12-16 08:00:00"},
        {"2026-12-20 08:00:00", QTime(9, 30), 1, QDateTime(day, QTime(10, 0)),
         "2026-12-20 09:30:00"},
        {"2026-12-01 08:00:00", QTime(8, 0), 3, QDateTime(day, QTime(10, 0)),
         "2026-12-18 08:00:00"},
    };
    // The configured time carries an old date on purpose; only its time of day may affect the
    // result.
    for (const Case &c : cases)
        EXPECT_EQ(NextBackupTimeText(c.stored, QDateTime(QDate(2010, 6, 8), c.timeOfDay),
                                     c.interval, c.now),
                  c.expected)
            << c.stored.toStdString() << " " << c.now.toString().toStdString();
    // Unreadable text is an error and is not treated like an empty stored date.
    EXPECT_THROW(NextBackupTimeText("abc", QDateTime(day, QTime(8, 0)), 1, QDateTime(day, {})),
                 AppException);
}

TEST_F(SettingsFormTest, WritingKeepsForeignKeysAndProtectsTheSecrets)
{
    writeIni("[Other]\nVireZuvi=0\n[Camera_Cfg]\nDeviceIndex=2\n[Bak_Cfg]\nB_lastdate0=x\n"
             "[Baidu_NetDisk_Cfg]\nB_N_access_token=tok\n");
    BackupSettingsForm f = LoadBackupSettingsForm(ini(), now, "公司");
    f.mail = true;
    f.mailPassword = "mail-secret";
    f.ftpPassword = "ftp-secret";
    f.cloudCode = "code-secret";
    f.backupFolder = "/备份/";
    WriteBackupSettingsForm(ini(), f, now);

    IniFile file(ini());
    // The order matters: the existing key stays first and new ones are appended as they are
    // written, with B_nextdate1 last. The next test depends on that position.
    EXPECT_EQ(file.keys("Bak_Cfg"), QStringList({"B_lastdate0", "B_flag0", "B_flag1", "B_flag2",
                                                 "B_print0", "B_intervaldays", "B_cfgdate",
                                                 "B_path", "B_retentiondays", "B_nextdate1"}));
    EXPECT_EQ(file.readString("Bak_Cfg", "B_cfgdate"), "2026-12-15 07:59:59");
    EXPECT_EQ(file.readString("Bak_Cfg", "B_path"), "/备份/");
    EXPECT_EQ(file.readString("Other", "VireZuvi"), "0");
    EXPECT_EQ(file.readString("Camera_Cfg", "DeviceIndex"), "2");
    EXPECT_EQ(file.readString("Baidu_NetDisk_Cfg", "B_N_access_token"), "tok");
    EXPECT_EQ(file.readInteger("Email_Cfg", "E_flag", 0), 1);
    // Reads the raw bytes, since going through the settings functions would not show whether a
    // secret lies in the file as plain text.
    const QByteArray bytes = [&] {
        QFile raw(ini());
        raw.open(QIODevice::ReadOnly);
        return raw.readAll();
    }();
    for (const char *secret : {"mail-secret", "ftp-secret", "code-secret"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    const BackupSettingsForm back = LoadBackupSettingsForm(ini(), now, "公司");
    EXPECT_EQ(back.mailPassword, "mail-secret");
    EXPECT_EQ(back.ftpPassword, "ftp-secret");
    EXPECT_EQ(back.cloudCode, "code-secret");
}

TEST_F(SettingsFormTest, AnUnreadableStoredNextTimeStopsTheWriteAfterTheBackupOptions)
{
    writeIni("[Bak_Cfg]\nB_nextdate1=abc\n[Email_Cfg]\nE_host=old\n");
    BackupSettingsForm f = LoadBackupSettingsForm(ini(), now, "");
    f.backupOnExit = false;
    f.mailHost = "new";
    // The next time is worked out after the other backup options are stored and before the mail
    // section. The exception therefore leaves a half-written file: flag and retention are new,
    // B_nextdate1 and E_host are old.
    EXPECT_THROW(WriteBackupSettingsForm(ini(), f, now), AppException);
    IniFile file(ini());
    EXPECT_EQ(file.readString("Bak_Cfg", "B_flag0"), "0");
    EXPECT_EQ(file.readString("Bak_Cfg", "B_retentiondays"), "30");
    EXPECT_EQ(file.readString("Bak_Cfg", "B_nextdate1"), "abc");
    EXPECT_EQ(file.readString("Email_Cfg", "E_host"), "old");
}

} // namespace

// A member whose key cannot open a password another member typed sees an empty box; a save of
// the other settings keeps that password, and only one typed into the box replaces it.
TEST_F(SettingsFormTest, ASecretThisUserCannotReadIsKeptWhileItsBoxStaysEmpty)
{
    IniFile typed(ini());
    ASSERT_EQ(WriteSecretSetting(typed, "Ftp_Cfg", "F_password", "秘密"), "");
    const QString sealed = IniFile(ini()).readString("Ftp_Cfg", "F_password");
    // Without this check the comparison of stored texts below could pass on a password that was
    // never sealed.
    ASSERT_TRUE(sealed.startsWith(ProtectedSecretPrefix));

    // Another key folder makes this process act as a different user from here on.
    SetSecretKeyFolder(dir.filePath("other-keys"));
    BackupSettingsForm f = LoadBackupSettingsForm(ini(), now, "");
    EXPECT_EQ(f.ftpPassword, "");
    f.ftpUser = "新用户";
    WriteBackupSettingsForm(ini(), f, now);
    // The sealed text must be identical, not merely openable: sealing the empty box would have
    // destroyed the password for its owner.
    EXPECT_EQ(IniFile(ini()).readString("Ftp_Cfg", "F_password"), sealed);
    EXPECT_EQ(IniFile(ini()).readString("Ftp_Cfg", "F_username"), "新用户");

    SetSecretKeyFolder(dir.filePath("keys"));
    EXPECT_EQ(LoadBackupSettingsForm(ini(), now, "").ftpPassword, "秘密");

    // Back to the second user, whose typed password is now sealed with that user's own key and can
    // be read again under it.
    SetSecretKeyFolder(dir.filePath("other-keys"));
    f = LoadBackupSettingsForm(ini(), now, "");
    f.ftpPassword = "新密码";
    WriteBackupSettingsForm(ini(), f, now);
    EXPECT_EQ(LoadBackupSettingsForm(ini(), now, "").ftpPassword, "新密码");
}
