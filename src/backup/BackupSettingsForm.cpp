/*
 * Turns the backup settings of an ini file into the switches and texts of a form, and writes an
 * edited form back. The load fills gaps with defaults and notes in unreadableSecrets each secret
 * that could not be unprotected; the form has to carry that set to the save, which consults it
 * before writing an empty box. Numbers stay text while the form is edited and are converted
 * strictly at the save, whose writer throws at the first failure. The save also derives the next
 * backup time from storedNextDate, so that field must come back as it was loaded.
 */
#include "backup/BackupSettingsForm.h"

#include "common/AppException.h"
#include "common/DateText.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/SecretProtector.h"
#include "data/BackupSettings.h"

namespace
{

const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Gives the fallback for a text that ReadCalendarText cannot read. The load passes the present
// moment, so a B_cfgdate without a usable value shows the current time of day.
QDateTime readDateTime(const IniFile &ini, const QString &section, const QString &key,
                       const QDateTime &fallback)
{
    const auto value = ReadCalendarText(ini.readString(section, key));
    return value ? *value : fallback;
}

QString integerText(const IniFile &ini, const QString &section, const QString &key, int fallback)
{
    return QString::number(ini.readInteger(section, key, fallback));
}

// In the save this runs before the writer is called for the same key, so a bad number stops the
// save with that key's stored value untouched.
int wholeNumberOrThrow(const QString &text)
{
    const auto value = StrictWholeNumber(text);
    if (!value)
        throw AppException(QStringLiteral("'") + text + QStringLiteral("' 不是有效的整数"));
    return *value;
}

// A secret as the window shows it: empty where it cannot be read here, which is noted.
QString settingsSecret(const IniFile &ini, const QString &section, const QString &key,
                       BackupSettingsForm &form)
{
    bool ok = true;
    const QString plain =
        UnprotectSecret(ini.readString(section, key), &ok, SecretKeeper::Settings);
    // The entry must be spelled exactly as SettingsWriter::secret spells it; otherwise the save
    // would miss it and write the empty box over the stored secret.
    if (!ok)
        form.unreadableSecrets.insert(section + QLatin1Char('/') + key);
    return plain;
}

// Turns failed writes into AppException, so that the save can run through its keys without
// checking each one. Numbers and flags end in text() and share its check.
class SettingsWriter
{
  public:
    explicit SettingsWriter(const QString &path) : ini_(path) {}
    void text(const QString &section, const QString &key, const QString &value)
    {
        if (!ini_.writeString(section, key, value))
            throw AppException(ini_.failureText());
    }
    void number(const QString &section, const QString &key, int value)
    {
        text(section, key, QString::number(value));
    }
    void flag(const QString &section, const QString &key, bool on)
    {
        number(section, key, on ? 1 : 0);
    }
    // A box left empty over a stored secret that could not be read keeps that secret.
    void secret(const QString &section, const QString &key, const QString &plain,
                const BackupSettingsForm &form)
    {
        // Both conditions are needed: an empty box over a secret that was readable goes on to the
        // write, and a newly typed value replaces even an unreadable one.
        if (plain.isEmpty() && form.unreadableSecrets.contains(section + QLatin1Char('/') + key))
            return;
        const QString failure = WriteSecretSetting(ini_, section, key, plain);
        if (!failure.isEmpty())
            throw AppException(failure);
    }

  private:
    IniFile ini_;
};

} // namespace

QString DefaultRemoteBackupFolder(const QString &companyName)
{
    return QStringLiteral("u_DataBackup/") + VersionText() + '/' + companyName;
}

BackupSettingsForm LoadBackupSettingsForm(const QString &iniPath, const QDateTime &now,
                                          const QString &companyName)
{
    IniFile ini(iniPath);
    BackupSettingsForm f;
    const QString bak = BackupCfg::BakSection;
    f.backupOnExit = ini.readInteger(bak, "B_flag0", 1) != 0;
    f.scheduledBackup = ini.readInteger(bak, "B_flag1", 0) != 0;
    f.databaseJobBackup = ini.readInteger(bak, "B_flag2", 0) != 0;
    f.printStyles = ini.readInteger(bak, "B_print0", 1) != 0;
    f.intervalDays = integerText(ini, bak, "B_intervaldays", 1);
    f.backupTime = readDateTime(ini, bak, "B_cfgdate", now);
    f.backupFolder = ini.readString(bak, "B_path");
    f.retentionDays = integerText(ini, bak, "B_retentiondays", 30);
    f.storedNextDate = ini.readString(bak, BackupCfg::NextBackupKey);
    const QString mail = BackupCfg::EmailSection;
    f.mail = ini.readInteger(mail, "E_flag", 0) != 0;
    // The default stands in only for an absent key, so a host deliberately saved as empty stays
    // empty. The folders further down differ: there an empty value also gets the default.
    f.mailHost = ini.hasKey(mail, "E_host") ? ini.readString(mail, "E_host") : DefaultSmtpHost;
    f.mailPort = integerText(ini, mail, "E_port", 25);
    f.mailUser = ini.readString(mail, "E_username");
    f.mailPassword = settingsSecret(ini, mail, "E_password", f);
    f.mailRecipient = ini.readString(mail, "E_rcvname");
    const QString ftp = BackupCfg::FtpSection;
    f.ftp = ini.readInteger(ftp, "F_flag", 0) != 0;
    f.ftpHost = ini.readString(ftp, "F_host");
    f.ftpPort = integerText(ini, ftp, "F_port", 21);
    f.ftpUser = ini.readString(ftp, "F_username");
    f.ftpPassword = settingsSecret(ini, ftp, "F_password", f);
    f.ftpFolder = ini.readString(ftp, "F_folder");
    const QString cloud = BackupCfg::CloudSection;
    f.cloud = ini.readInteger(cloud, "B_N_flag", 0) != 0;
    f.cloudCode = settingsSecret(ini, cloud, "B_N_code", f);
    f.cloudFolder = ini.readString(cloud, "B_N_folder");

    // These defaults wait until the stored values are read, because an absent key and a key stored
    // empty are treated alike here.
    if (f.backupFolder.isEmpty())
        f.backupFolder = AppFolder + QStringLiteral("/自动备份数据/");
    if (f.ftpFolder.isEmpty())
        f.ftpFolder = DefaultRemoteBackupFolder(companyName);
    if (f.cloudFolder.isEmpty())
        f.cloudFolder = DefaultRemoteBackupFolder(companyName);
    return f;
}

// Peels off blanks, one sign and one hex prefix, in that order, and converts the rest. For "-$1F"
// that leaves minus, base 16 and "1F", so the answer is -31.
std::optional<int> StrictWholeNumber(const QString &text)
{
    QString t = text;
    int start = 0;
    while (start < t.size() && t.at(start) == QLatin1Char(' '))
        ++start;
    t = t.mid(start);
    bool negative = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        negative = t.startsWith('-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith('$') || t.startsWith('x') || t.startsWith('X')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    // Blank text, a lone sign and a lone prefix such as "$" end here.
    if (t.isEmpty())
        return std::nullopt;
    // Checked by character because toLongLong itself tolerates surrounding blanks and a further
    // sign: "5 " and "--5" are refused here. QChar::isDigit also accepts digits of other scripts,
    // hence the ASCII limit.
    for (const QChar c : t) {
        const bool digit = c.isDigit() && c.unicode() < 128;
        const bool hex = base == 16 && QStringLiteral("abcdefABCDEF").contains(c);
        if (!digit && !hex)
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong magnitude = t.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // The sign is applied in 64 bits, so the range test sees the true value: "-2147483648" passes,
    // "2147483648" does not, and "$FFFFFFFF" is refused as 4294967295 instead of wrapping to -1.
    const qlonglong value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

QString CorrectNumberText(const QString &text, int smallestAllowed, int fallback)
{
    // With a smallest value of 1 and a fallback of 30, "0" and "abc" become "30", while "$1F"
    // becomes "31". The fallback itself is not checked against the smallest value.
    const auto value = StrictWholeNumber(text);
    return QString::number(value && *value >= smallestAllowed ? *value : fallback);
}

// Chooses only the day; the time in the answer is that of backupTime. With nothing stored, an
// interval of 1 and a backup time of 08:00:00, a save at 09:30 gives tomorrow 08:00:00 and a save
// at 07:00 gives today 08:00:00.
QString NextBackupTimeText(const QString &storedNext, const QDateTime &backupTime, int intervalDays,
                           const QDateTime &now)
{
    const QDate today = now.date();
    // Going through text drops the milliseconds, so the due moment built from it falls on a whole
    // second.
    const QString timeText = backupTime.time().toString(QStringLiteral("HH:mm:ss"));
    const QTime timeOfDay = QTime::fromString(timeText, QStringLiteral("HH:mm:ss"));
    QDateTime due;
    if (storedNext.isEmpty()) {
        due = QDateTime(today, timeOfDay, now.timeSpec());
    } else {
        const auto stored = ReadCalendarText(storedNext);
        if (!stored)
            throw AppException(QStringLiteral("'") + storedNext +
                               QStringLiteral("' 不是有效的日期时间"));
        // The stored time of day decides whether the run is due, even if the box now shows another
        // time. Taking the time spec of now keeps both sides of the comparison in the same terms.
        due = QDateTime(stored->date(), stored->time(), now.timeSpec());
    }
    const QDateTime nowToSecond(now.date(),
                                QTime(now.time().hour(), now.time().minute(), now.time().second()),
                                now.timeSpec());
    // Reaching the due second counts as due. An overdue run is counted from today, not from its
    // old date: five days late with an interval of 3 gives three days from now. A date still ahead
    // is kept, with the new time of day.
    const QDate day = nowToSecond >= due ? today.addDays(intervalDays) : due.date();
    return day.toString(QStringLiteral("yyyy-MM-dd")) + ' ' + timeText;
}

void WriteBackupSettingsForm(const QString &iniPath, const BackupSettingsForm &f,
                             const QDateTime &now)
{
    SettingsWriter w(iniPath);
    const QString bak = BackupCfg::BakSection;
    w.flag(bak, "B_flag0", f.backupOnExit);
    w.flag(bak, "B_flag1", f.scheduledBackup);
    w.flag(bak, "B_flag2", f.databaseJobBackup);
    w.flag(bak, "B_print0", f.printStyles);
    // Converted ahead of its write because the next backup time below needs the same number.
    const int interval = wholeNumberOrThrow(f.intervalDays);
    w.number(bak, "B_intervaldays", interval);
    w.text(bak, "B_cfgdate", f.backupTime.toString(DateTimeFormat));
    w.text(bak, "B_path", f.backupFolder);
    w.number(bak, "B_retentiondays", wholeNumberOrThrow(f.retentionDays));
    // Uses the stored date from the load, and throws when that text is no date, at which point the
    // keys above are already written.
    w.text(bak, BackupCfg::NextBackupKey,
           NextBackupTimeText(f.storedNextDate, f.backupTime, interval, now));
    const QString mail = BackupCfg::EmailSection;
    w.flag(mail, "E_flag", f.mail);
    w.text(mail, "E_host", f.mailHost);
    w.number(mail, "E_port", wholeNumberOrThrow(f.mailPort));
    w.text(mail, "E_username", f.mailUser);
    w.secret(mail, "E_password", f.mailPassword, f);
    w.text(mail, "E_rcvname", f.mailRecipient);
    const QString ftp = BackupCfg::FtpSection;
    w.flag(ftp, "F_flag", f.ftp);
    w.text(ftp, "F_host", f.ftpHost);
    w.number(ftp, "F_port", wholeNumberOrThrow(f.ftpPort));
    w.text(ftp, "F_username", f.ftpUser);
    w.secret(ftp, "F_password", f.ftpPassword, f);
    w.text(ftp, "F_folder", f.ftpFolder);
    const QString cloud = BackupCfg::CloudSection;
    w.flag(cloud, "B_N_flag", f.cloud);
    w.secret(cloud, "B_N_code", f.cloudCode, f);
    w.text(cloud, "B_N_folder", f.cloudFolder);
}
