/*
 * Fills BackupSettings from the settings file section by section, and reads the cloud registration
 * identifiers from the same file with built-in fallbacks. ReadBackupSettingsFile shares one
 * IniFile between its steps. The schedule step runs right after readBakCfg because it works on the
 * fields just read there, and it may write a new next backup time, so reading the settings can
 * change the file. Secrets pass through readSecret, which keeps the notes in UnreadableSecrets in
 * line with the latest read.
 */
#include "data/BackupSettings.h"

#include "common/Clock.h"
#include "common/DateText.h"
#include "common/ErrorLog.h"
#include "common/IniFile.h"
#include "common/SecretProtector.h"

#include <QDateTime>

namespace
{

// Joined with a space, these two give the text that NextBackupTime holds and readSettingTime must
// be able to read back.
const QString DateFormat = QStringLiteral("yyyy-MM-dd");
const QString TimeFormat = QStringLiteral("HH:mm:ss");

// A date-time text as the settings form writes it; also a date alone (midnight), a time alone
// and one-digit fields.
std::optional<QDateTime> readSettingTime(const QString &text)
{
    return ReadCalendarText(text, DateTextForm::TimeAlone);
}

// The digits of Now() relabelled as UTC, not converted: 14:30 stays 14:30. The comparison in the
// schedule step thus goes by the clock reading, and no daylight saving change shifts it.
QDateTime nowAsCalendarValue()
{
    const QDateTime now = Now();
    return QDateTime(now.date(), now.time(), Qt::UTC);
}

// Moves a passed backup time on, counting from today and not from the time that was missed. With
// an interval of 1, a time of day of 22:00 and a next backup on the 10th, a start on the 12th at
// 09:00 gives the 13th at 22:00.
void runScheduleStep(IniFile &ini, BackupSettings &s)
{
    // Without a usable setting the step ends here, and both BackupTimeOfDay and NextBackupTime
    // stay as they were.
    if (s.BackupTimeSetting.isEmpty())
        return;
    const auto setting = readSettingTime(s.BackupTimeSetting);
    if (!setting)
        return;
    s.BackupTimeOfDay = setting->time().toString(TimeFormat);
    const QDate today = Today();
    // A first schedule begins today. At 09:00 a time of 22:00 is still ahead, so it stays in
    // memory and is not written; at 23:00 it has passed, so it is moved on by the interval and
    // written.
    if (s.NextBackupTime.isEmpty())
        s.NextBackupTime = today.toString(DateFormat) + ' ' + s.BackupTimeOfDay;
    const auto next = readSettingTime(s.NextBackupTime);
    // A next time equal to now does not count as passed. A text that cannot be read is left as it
    // is.
    if (!next || nowAsCalendarValue() <= *next)
        return;
    // The field is set before the write, so the caller gets the new time even when the file
    // refuses it.
    s.NextBackupTime =
        today.addDays(s.BackupIntervalDays).toString(DateFormat) + ' ' + s.BackupTimeOfDay;
    // Read while the program starts or after the settings were saved: no window waits for it,
    // so the log keeps what could not be written.
    if (!ini.writeString(BackupCfg::BakSection, BackupCfg::NextBackupKey, s.NextBackupTime))
        ErrorLogWriter(QStringLiteral("S_10000"), ini.logText(), -1, -1);
}

void readBakCfg(IniFile &ini, BackupSettings &s)
{
    const QString &sec = BackupCfg::BakSection;
    // The defaults that count are the ones given in these calls: the zeros the struct starts with
    // are overwritten, so an absent B_flag0 gives 1.
    s.BackupOnExit = ini.readInteger(sec, "B_flag0", 1);
    s.ScheduledBackup = ini.readInteger(sec, "B_flag1", 0);
    s.DatabaseJobBackup = ini.readInteger(sec, "B_flag2", 0);
    s.BackupPrintStyles = ini.readInteger(sec, "B_print0", 1);
    s.BackupIntervalDays = ini.readInteger(sec, "B_intervaldays", 1);
    s.BackupTimeSetting = ini.readString(sec, "B_cfgdate");
    s.AutoBackupFolder = ini.readString(sec, "B_path");
    s.BackupRetentionDays = ini.readInteger(sec, "B_retentiondays", 30);
    s.NextBackupTime = ini.readString(sec, BackupCfg::NextBackupKey);
}

// A secret of the settings; one stored but not readable here is noted with its reason.
QString readSecret(IniFile &ini, BackupSettings &s, const QString &section, const char *key)
{
    const QString name = QString::fromLatin1(key);
    QString unreadable;
    const QString plain = ReadSecretSetting(ini, section, name, &unreadable);
    // The settings object may be read into more than once. Removing the entry keeps an old reason
    // from outliving a secret that can be read by now.
    if (unreadable.isEmpty())
        s.UnreadableSecrets.remove(section + '/' + name);
    else
        s.UnreadableSecrets.insert(section + '/' + name, unreadable);
    return plain;
}

void readEmailCfg(IniFile &ini, BackupSettings &s)
{
    const QString &sec = BackupCfg::EmailSection;
    s.MailDelivery = ini.readInteger(sec, "E_flag", 0);
    s.MailHost = ini.readString(sec, "E_host");
    s.MailPort = ini.readInteger(sec, "E_port", 25);
    s.MailUserName = ini.readString(sec, "E_username");
    s.MailPassword = readSecret(ini, s, sec, "E_password");
    s.MailRecipient = ini.readString(sec, "E_rcvname");
}

// Each secret is opened on its own, so one that cannot be read leaves the others usable and gets
// its own note.
void readCloudCfg(IniFile &ini, BackupSettings &s)
{
    const QString &sec = BackupCfg::CloudSection;
    s.CloudDelivery = ini.readInteger(sec, "B_N_flag", 0);
    s.CloudUserName = ini.readString(sec, "B_N_username");
    s.CloudPassword = readSecret(ini, s, sec, "B_N_password");
    s.CloudAuthCode = readSecret(ini, s, sec, "B_N_code");
    s.CloudFolder = ini.readString(sec, "B_N_folder");
    s.CloudAccessToken = readSecret(ini, s, sec, "B_N_access_token");
    s.CloudRefreshToken = readSecret(ini, s, sec, "B_N_refresh_token");
    s.CloudTokenExpiresIn = ini.readInteger(sec, "B_N_expires_in", 0);
    s.CloudTokenTime = ini.readString(sec, "B_N_date_token");
}

void readFtpCfg(IniFile &ini, BackupSettings &s)
{
    const QString &sec = BackupCfg::FtpSection;
    s.FtpDelivery = ini.readInteger(sec, "F_flag", 0);
    s.FtpHost = ini.readString(sec, "F_host");
    s.FtpPort = ini.readInteger(sec, "F_port", 21);
    s.FtpUserName = ini.readString(sec, "F_username");
    s.FtpPassword = readSecret(ini, s, sec, "F_password");
    s.FtpFolder = ini.readString(sec, "F_folder");
}

} // namespace

// These have the same form as the keys of UnreadableSecrets, so an entry can be looked up there
// directly. A new secret needs both an entry here and a readSecret call in the reader of its
// section.
QStringList BackupCfg::SecretKeys()
{
    return {EmailSection + "/E_password",       FtpSection + "/F_password",
            CloudSection + "/B_N_password",     CloudSection + "/B_N_code",
            CloudSection + "/B_N_access_token", CloudSection + "/B_N_refresh_token"};
}

void ReadBackupSettingsFile(const QString &iniPath, BackupSettings &settings)
{
    IniFile ini(iniPath);
    readBakCfg(ini, settings);
    runScheduleStep(ini, settings);
    readEmailCfg(ini, settings);
    readCloudCfg(ini, settings);
    readFtpCfg(ini, settings);
}

CloudAppIdentifiers DefaultCloudAppIdentifiers()
{
    // Placeholders of the registration's forms; the installation supplies the real values.
    return {QStringLiteral("10000001"), QStringLiteral("QvnCloudApiKey000000000000000001"),
            QStringLiteral("QvnCloudSecretKey000000000000001")};
}

// Each value falls back on its own: a file that holds only B_N_app_id gives that id together with
// the built-in key and secret.
CloudAppIdentifiers ReadCloudAppIdentifiers(const QString &iniPath)
{
    const IniFile ini(iniPath);
    const CloudAppIdentifiers defaults = DefaultCloudAppIdentifiers();
    const QString &sec = BackupCfg::CloudSection;
    auto orDefault = [](const QString &value, const QString &fallback) {
        return value.isEmpty() ? fallback : value;
    };
    // For the secret the fallback is applied after unprotecting, so an empty result of
    // UnprotectSecret gives the built-in value as well.
    return {orDefault(ini.readString(sec, "B_N_app_id"), defaults.AppId),
            orDefault(ini.readString(sec, "B_N_app_key"), defaults.ApiKey),
            orDefault(UnprotectSecret(ini.readString(sec, "B_N_secret_key"), nullptr,
                                      SecretKeeper::Settings),
                      defaults.SecretKey)};
}
