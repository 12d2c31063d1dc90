#pragma once
// The values of the backup settings window as it loads them from config.ini and writes them back:
// the window's own defaults, the correction of its number boxes and the rule that works out the
// next scheduled backup time.

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

// The mail server the window offers when config.ini names none.
inline const QString DefaultSmtpHost = QStringLiteral("smtp.qq.com");

struct BackupSettingsForm {
    // Bak_Cfg
    bool backupOnExit = true;       // B_flag0
    bool scheduledBackup = false;   // B_flag1 (hidden)
    bool databaseJobBackup = false; // B_flag2 (hidden)
    bool printStyles = true;        // B_print0
    QString intervalDays;           // B_intervaldays
    QDateTime backupTime;           // B_cfgdate: only its time of day is shown
    QString backupFolder;           // B_path
    QString retentionDays;          // B_retentiondays
    QString storedNextDate;         // B_nextdate1 as stored, shown nowhere
    // Email_Cfg
    bool mail = false;
    QString mailHost, mailPort, mailUser, mailPassword, mailRecipient;
    // Ftp_Cfg
    bool ftp = false;
    QString ftpHost, ftpPort, ftpUser, ftpPassword, ftpFolder;
    // Baidu_NetDisk_Cfg
    bool cloud = false;
    QString cloudCode, cloudFolder;
    // The secrets stored but not readable here ("<section>/<key>": sealed under another member's
    // key, or changed): their boxes show empty, and a box left empty keeps the stored value, so
    // that a save of the other settings never wipes a password someone else typed.
    QSet<QString> unreadableSecrets;
};

// The window's load: the 24 keys with the window's defaults, the secrets unprotected, then the
// defaults of the empty local folder and the two remote folders.
BackupSettingsForm LoadBackupSettingsForm(const QString &iniPath, const QDateTime &now,
                                          const QString &companyName);

// The default remote folder: "u_DataBackup/" + version text + "/" + company name.
QString DefaultRemoteBackupFolder(const QString &companyName);

// A whole number as a strict conversion reads it: leading blanks, a sign, decimal digits (or hex
// after "$", "x" or "0x"), nothing after them, within 32 bits.
std::optional<int> StrictWholeNumber(const QString &text);

// A number box corrected: a value below the smallest allowed, or a text that is no whole
// number, becomes the fallback; the answer is the decimal text.
QString CorrectNumberText(const QString &text, int smallestAllowed, int fallback);

// The next scheduled backup time the window stores: from the stored text (may be empty), the
// time of day and the interval, at the moment now. Throws AppException for a stored text that
// is no date and time.
QString NextBackupTimeText(const QString &storedNext, const QDateTime &backupTime, int intervalDays,
                           const QDateTime &now);

// Writes the window's values: 24 keys in a fixed order, the three secrets protected. Throws
// AppException at the first failure; the keys written before it keep their new values.
void WriteBackupSettingsForm(const QString &iniPath, const BackupSettingsForm &form,
                             const QDateTime &now);
