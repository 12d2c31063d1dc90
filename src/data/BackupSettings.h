#pragma once
// The backup and delivery settings of config.ini (sections Bak_Cfg, Email_Cfg, Baidu_NetDisk_Cfg
// and Ftp_Cfg), and the identifiers of the program's registration with the cloud drive.
// The six secrets (E_password, F_password, B_N_password, B_N_code, B_N_access_token,
// B_N_refresh_token) are stored protected (common/SecretProtector.h); every writer of these keys
// uses WriteSecretSetting.

#include <QMap>
#include <QString>
#include <QStringList>

struct BackupSettings {
    // Bak_Cfg
    int BackupOnExit = 0;        // B_flag0, default 1
    int ScheduledBackup = 0;     // B_flag1, default 0 (kept, nothing acts on it)
    int DatabaseJobBackup = 0;   // B_flag2, default 0 (kept, nothing acts on it)
    int BackupPrintStyles = 0;   // B_print0, default 1
    int BackupIntervalDays = 0;  // B_intervaldays, default 1
    QString BackupTimeSetting;   // B_cfgdate, "yyyy-mm-dd hh:mm:ss"; its time of day counts
    QString AutoBackupFolder;    // B_path
    int BackupRetentionDays = 0; // B_retentiondays, default 30
    QString NextBackupTime;      // B_nextdate1, "yyyy-mm-dd hh:mm:ss"
    // Email_Cfg
    int MailDelivery = 0;  // E_flag
    QString MailHost;      // E_host
    int MailPort = 0;      // E_port, default 25
    QString MailUserName;  // E_username
    QString MailPassword;  // E_password (secret)
    QString MailRecipient; // E_rcvname
    // Baidu_NetDisk_Cfg
    int CloudDelivery = 0;       // B_N_flag
    QString CloudUserName;       // B_N_username
    QString CloudPassword;       // B_N_password (secret)
    QString CloudAuthCode;       // B_N_code (secret)
    QString CloudFolder;         // B_N_folder
    QString CloudAccessToken;    // B_N_access_token (secret)
    QString CloudRefreshToken;   // B_N_refresh_token (secret)
    int CloudTokenExpiresIn = 0; // B_N_expires_in
    QString CloudTokenTime;      // B_N_date_token, "yyyy-mm-dd hh:mm:ss"
    // Ftp_Cfg
    int FtpDelivery = 0; // F_flag
    QString FtpHost;     // F_host
    int FtpPort = 0;     // F_port, default 21
    QString FtpUserName; // F_username
    QString FtpPassword; // F_password (secret)
    QString FtpFolder;   // F_folder

    // Derived: the time of day of BackupTimeSetting, "hh:mm:ss"; set by the schedule step only.
    QString BackupTimeOfDay;
    // The secrets stored but not readable here ("section/key" to the reason, as
    // OpenedSecret::reason gives it): sealed with another user's key, or their key file cannot
    // be read. Their fields hold the empty text.
    QMap<QString, QString> UnreadableSecrets;
};

// The section and key names of config.ini that the settings use.
namespace BackupCfg
{
inline const QString BakSection = QStringLiteral("Bak_Cfg");
inline const QString EmailSection = QStringLiteral("Email_Cfg");
inline const QString CloudSection = QStringLiteral("Baidu_NetDisk_Cfg");
inline const QString FtpSection = QStringLiteral("Ftp_Cfg");
inline const QString NextBackupKey = QStringLiteral("B_nextdate1");
// "section/key" of the six secret values.
QStringList SecretKeys();
} // namespace BackupCfg

// Reads the thirty values from the settings file (a missing file, section or key, or an integer
// that is not a whole number, gives the default), the secrets unprotected (those that cannot be
// are noted in UnreadableSecrets). Then moves a passed
// next backup time forward to today plus the interval at the time of day of B_cfgdate and writes
// it back as B_nextdate1. Reports no failure; the schedule step ends silently at a text that is
// no date or a write the file refuses. BackupTimeOfDay keeps its value unless the step sets it.
void ReadBackupSettingsFile(const QString &iniPath, BackupSettings &settings);

// The program's registration with the cloud drive's open platform, from config.ini
// [Baidu_NetDisk_Cfg] B_N_app_id, B_N_app_key and B_N_secret_key (the secret may be stored
// protected); a missing or empty key gives the built-in placeholder of the same form.
// Never write these values to a log.
struct CloudAppIdentifiers {
    QString AppId;     // 8 decimal digits: the device id of the authorisation page's address
    QString ApiKey;    // 32 letters and digits: the OAuth client id
    QString SecretKey; // 32 letters and digits: the OAuth client secret
};
CloudAppIdentifiers ReadCloudAppIdentifiers(const QString &iniPath);
CloudAppIdentifiers DefaultCloudAppIdentifiers();
