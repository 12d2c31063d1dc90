#include "backup/BackupRun.h"

#include "backup/ArchiveRemoval.h"
#include "backup/ArchiveWriter.h"
#include "backup/BackupFiles.h"
#include "backup/WrittenBackups.h"
#include "backup/delivery/DeliveryChannels.h"
#include "backup/delivery/DeliveryCommon.h"
#include "common/AppException.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/PrivateFiles.h"
#include "data/BackupSettings.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/DataModule.h"

#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

BackupDeliveryChannels ProgramDeliveryChannels()
{
    return {[] { return DeliverByMail(DeliverMode); },
            [] { return DeliverToCloudDrive(DeliverMode); },
            [] { return DeliverToFtp(DeliverMode); }};
}

BackupDeliveryChannels DeliveryChannels = ProgramDeliveryChannels();
std::function<void(BackupStep)> BackupStepHook;

namespace
{

void BackupStepReached(BackupStep step)
{
    if (BackupStepHook)
        BackupStepHook(step);
}

const QString BackupLogTag = QStringLiteral("S_10000");

struct RunResult {
    bool archived = false; // the archive was written and its row inserted
    QString reason;        // what failed and why, as the box says it
};

// "备份失败！" with what failed and why on the next line, as the windows show a refusal.
QString failedBecause(const QString &reason)
{
    return BackupFailedText + QLatin1Char('\n') + reason;
}

BackupSettings currentSettings()
{
    return TheDataModule ? TheDataModule->backupSettings() : BackupSettings();
}

// A staging folder of this run alone, below the user's scratch folder T_Zip.
QString makeStagingFolder()
{
    const QString folder = RequireScratchFolder(QStringLiteral("T_Zip")) +
                           QStringLiteral("/backup-") + QUuid::createUuid().toString(QUuid::Id128);
    RequirePrivateFolder(folder);
    return folder;
}

// Writes the backup's row into xt_baklog; answers "" or why it could not be written: the data
// layer's reason (such as "database is locked" when another save holds the file past the wait),
// or "备份日志重复！" where a row of key 0 is there.
QString writeHistoryRow(const QString &kind, const QDateTime &instant, const QString &archivePath,
                        const QString &operatorName)
{
    const QString values = SqlTextLiteral(kind) + ',' +
                           SqlTextLiteral(instant.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) +
                           ',' + SqlTextLiteral(archivePath) + ',' + SqlTextLiteral(operatorName);
    QString reason;
    const QString reply = InsertWithDuplicateCheck(
        QStringLiteral("xt_baklog"), QStringLiteral("accountname,bakdate,bakfile,operator"), values,
        QStringLiteral("baklogid=0"), QStringLiteral("备份日志"), QStringLiteral("baklogid"),
        &reason);
    return reason.isEmpty() ? reply : reason;
}

// True when the archive would replace one of the program's own data files.
bool namesADataFile(const QString &archivePath)
{
    const QFileInfo archive(archivePath);
    for (const QString &name : {DataFileName(), GridConfigFileName(), UpdateConfigFileName()}) {
        const QFileInfo data(AppPath(name));
        if (archive.absoluteFilePath() == data.absoluteFilePath() ||
            (archive.exists() && archive.canonicalFilePath() == data.canonicalFilePath()))
            return true;
    }
    return false;
}

// The print styles to pack, found under the rule for links: what another member of a group share
// linked in Print or in its place is left out, and the log says which and why; the backup goes on
// with the rest.
QList<ArchiveEntry> printStyleEntries()
{
    QList<LeftOutFile> leftOut;
    const QList<ArchiveEntry> entries =
        FolderArchiveEntries(AppPath(QStringLiteral("Print")), QStringLiteral("Print/"), &leftOut);
    for (const LeftOutFile &file : leftOut)
        ErrorLogWriter(BackupLogTag,
                       QStringLiteral("备份未包含：%1（%2）").arg(file.path, file.reason), -1, -1);
    return entries;
}

// The first of the archive's numbered names that holds nothing now (ArchiveNaming::FirstFree),
// the name it will most likely take.
QString firstFreeNameNow(const QString &archivePath)
{
    for (int number = 1; number <= MostNumberedNames; ++number) {
        const QString name = NumberedArchiveName(archivePath, number);
        struct stat info {
        };
        if (::lstat(QFile::encodeName(name).constData(), &info) != 0 && errno == ENOENT)
            return name;
    }
    return archivePath;
}

// Stages a copy of the data file, writes the archive and records it, in the user's record of
// the archives he wrote and in xt_baklog; archivePath becomes the path the archive took. Throws
// AppException when a step fails.
void archiveAndRecord(const QString &staging, const QString &stem, const QString &kind,
                      const QDateTime &instant, QString &archivePath, ArchiveNaming naming,
                      const QString &operatorName, const BackupSettings &settings)
{
    if (namesADataFile(archivePath))
        throw AppException(QStringLiteral("备份文件不能覆盖数据文件：") + archivePath);
    const QString copy = staging + '/' + stem + QStringLiteral("_data.bak");
    // SQLite's online backup copies one state of the file, whatever other copies of the program
    // write, compact or restore meanwhile.
    QString error = CopyDatabaseFile(AppPath(DataFileName()), copy);
    if (!error.isEmpty())
        throw AppException(QStringLiteral("复制数据文件失败：") + error);
    // The print styles go into the archive straight from their folder: copies of them would
    // only cost time and room.
    QList<ArchiveEntry> entries = {{copy, QFileInfo(copy).fileName()}};
    if (settings.BackupPrintStyles == 1)
        entries += printStyleEntries();
    int systemError = 0;
    QString written;
    // Only the user's own record lets the expiry remove the archive: without it the archive
    // stays, and the log says why. It is written before the archive takes its name, with the
    // history row still to come, so that a start after a stop between the two finds the row
    // missing and writes it (CompleteInterruptedBackups).
    const BackupHistoryRow row{kind, operatorName,
                               naming == ArchiveNaming::FirstFree ? archivePath : QString()};
    std::optional<WrittenBackup> recorded;
    const auto logUnrecorded = [&](const QString &unrecorded, int recordError) {
        if (!unrecorded.isEmpty())
            ErrorLogWriter(
                BackupLogTag,
                FailureLogText(QStringLiteral("备份记录无法保存：") + unrecorded, recordError), -1,
                -1);
    };
    const auto recordBeforeNaming = [&](const QString &partial) {
        // Under the name it is to take: never in place of the entry of an archive that holds a
        // name before it.
        const QString expected =
            naming == ArchiveNaming::FirstFree ? firstFreeNameNow(archivePath) : archivePath;
        int recordError = 0;
        logUnrecorded(
            RecordBackupBeforeNaming(expected, partial, instant, row, &recordError, staging),
            recordError);
        recorded = FindWrittenBackup(expected);
        BackupStepReached(BackupStep::Recorded);
    };
    // The archive and the record are made in the staging folder, which every start empties, and
    // renamed into place where they can be: their temporary files need no notes there.
    error = WriteZipArchive(entries, archivePath, &systemError, naming, &written, staging,
                            recordBeforeNaming);
    if (!error.isEmpty()) // it names the archive
        throw AppException(QStringLiteral("写入备份文件失败：") + error, systemError);
    // Another name than the one recorded (the first taken), or another file (copied to another
    // mount): the record follows the archive.
    if (recorded && (written != recorded->path || !IsWrittenBackupFile(*recorded, written))) {
        int recordError = 0;
        logUnrecorded(RecordWrittenBackup(written, instant, &recordError, staging, row, recorded),
                      recordError);
    }
    archivePath = written;
    BackupStepReached(BackupStep::Named);
    const QString rowFailure = writeHistoryRow(kind, instant, archivePath, operatorName);
    if (!rowFailure.isEmpty())
        throw AppException(QStringLiteral("备份文件已写入：%1\n备份日志无法保存：%2")
                               .arg(archivePath, rowFailure));
    BackupStepReached(BackupStep::RowWritten);
}

// One run: the staging folder is its own and is removed at the end on every path. archivePath
// becomes the path the archive took.
RunResult runBackup(const QString &kind, const QDateTime &instant, const QString &operatorName,
                    const BackupSettings &settings,
                    const std::function<QString(const QString &stem)> &archivePathFor,
                    ArchiveNaming naming, QString &archivePath)
{
    if (TheDataModule)
        TheDataModule->DeliveryFileList.clear();
    RunResult result;
    QString staging;
    try {
        const QString stem = BackupNameStem(operatorName, kind, instant);
        archivePath = archivePathFor(stem);
        staging = makeStagingFolder();
        archiveAndRecord(staging, stem, kind, instant, archivePath, naming, operatorName, settings);
        result.archived = true;
    } catch (const std::exception &e) {
        result.reason = QString::fromUtf8(e.what());
        if (!result.reason.isEmpty())
            ErrorLogWriter(BackupLogTag, ExceptionLogText(e), -1, -1);
    }
    RemoveFolderTree(staging);
    return result;
}

// Whether the name holds the file the entry's backup wrote, there or where its link leads (as
// the write went).
bool holdsRecordedFile(const QString &name, const WrittenBackup &entry)
{
    const ArchiveFolder folder(name);
    struct stat info {
    };
    return folder.fd() >= 0 && ::fstatat(folder.fd(), folder.name().constData(), &info, 0) == 0 &&
           S_ISREG(info.st_mode) && info.st_dev == entry.device &&
           RecordedFileOf(info) == entry.row->file;
}

// Where the archive of a backup stopped before its history row lies: the file the record names,
// under the name recorded or, for an archive that takes the first free of its numbered names,
// under another of them. Empty where none holds it: the backup stopped before the archive took
// its name.
QString placedArchiveOf(const WrittenBackup &entry)
{
    if (holdsRecordedFile(entry.path, entry))
        return entry.path;
    const QString &first = entry.row->firstName;
    for (int number = 1; !first.isEmpty() && number <= MostNumberedNames; ++number)
        if (const QString name = NumberedArchiveName(first, number); holdsRecordedFile(name, entry))
            return name;
    return {};
}

enum class ArchiveState { Whole, Broken, Unread };

// Whether the archive reads as a whole zip archive: its directory there and consistent. One that
// cannot be read now (no room for a descriptor, a read error) is no broken one.
ArchiveState archiveState(const QString &path)
{
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip)
        return code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS ? ArchiveState::Broken
                                                             : ArchiveState::Unread;
    zip_discard(zip);
    return ArchiveState::Whole;
}

bool hasHistoryRow(const QString &archivePath, const QDateTime &instant)
{
    DbConnection conn(DataConnectionDefName);
    return conn.scalarInt(QStringLiteral("select count(*) from xt_baklog where bakfile=") +
                          SqlTextLiteral(archivePath) + QStringLiteral(" and bakdate=") +
                          SqlTextLiteral(instant.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))) >
           0;
}

// The archive of the entry, found not whole: removed where its name holds the very file (never
// through a link), and the log says so.
void removeBrokenArchive(const WrittenBackup &entry, const QString &placed)
{
    const ArchiveFolder folder(placed);
    const bool removed = IsWrittenBackupFile(entry, placed) &&
                         ::unlinkat(folder.fd(), folder.name().constData(), 0) == 0;
    ErrorLogWriter(BackupLogTag,
                   (removed ? QStringLiteral("备份文件不完整，已删除：")
                            : QStringLiteral("备份文件不完整：")) +
                       placed,
                   -1, -1);
}

// The entry settled: its row found or written, its archive's name the one it took; an archive
// that cannot be read now or a row that cannot be written leaves it for the next start.
void settleEntry(WrittenBackupRecord &record, const WrittenBackup &entry)
{
    const QString placed = placedArchiveOf(entry);
    if (placed.isEmpty()) {
        record.settle(entry.path, std::nullopt);
        return;
    }
    const ArchiveState state = archiveState(placed);
    if (state == ArchiveState::Unread)
        return;
    if (state == ArchiveState::Broken) {
        removeBrokenArchive(entry, placed);
        record.settle(entry.path, std::nullopt);
        return;
    }
    if (!hasHistoryRow(placed, entry.written)) {
        const QString failure =
            writeHistoryRow(entry.row->kind, entry.written, placed, entry.row->operatorName);
        if (!failure.isEmpty()) {
            ErrorLogWriter(BackupLogTag,
                           QStringLiteral("备份日志无法补记：%1（%2）").arg(placed, failure), -1,
                           -1);
            return;
        }
    }
    WrittenBackup settled = entry;
    settled.path = placed;
    settled.row.reset();
    // Written through a link: the file there is no archive of the name, as for every backup.
    record.settle(entry.path,
                  IsWrittenBackupFile(settled, placed) ? std::optional(settled) : std::nullopt);
}

} // namespace

void CompleteInterruptedBackups()
{
    WrittenBackupRecord record;
    for (const WrittenBackup &entry : record.withRowsToCheck())
        settleEntry(record, entry);
    record.save();
}

namespace
{

// The archives the history rows name.
QStringList namedArchives(DbConnection &conn)
{
    MemTable named;
    conn.selectInto(named, QStringLiteral("select distinct bakfile from xt_baklog"));
    QStringList paths;
    for (int row = 0; row < named.rowCount(); ++row)
        paths << named.text(row, QStringLiteral("bakfile"));
    return paths;
}

bool channelPortUsable(int port, const QString &channel)
{
    if (port >= 1 && port <= 65535)
        return true;
    ErrorLogWriter(channel, QStringLiteral("端口号必须在1到65535之间：") + QString::number(port),
                   -1, -1);
    return false;
}

void callWithRetry(const std::function<QString()> &channel)
{
    if (!channel)
        return; // the channel is not built into this program yet
    if (channel().isEmpty())
        return;
    QThread::msleep(10);
    channel();
}

// A channel that is switched on and set up but whose secret cannot be read here (sealed with a
// key this user does not have): it cannot deliver, and the operator is told, as the log is.
struct UnreadableSecretChannel {
    QString secretKey; // "section/key"
    QString tag;
    QString failure; // the line the operator reads
};

const UnreadableSecretChannel MailSecret{
    BackupCfg::EmailSection + QStringLiteral("/E_password"), QStringLiteral("S_10001"),
    QStringLiteral("备份未发送到邮箱：邮箱授权码/密码无法读取，请在备份设置中重新输入")};
const UnreadableSecretChannel CloudSecret{
    BackupCfg::CloudSection + QStringLiteral("/B_N_code"), QStringLiteral("S_10005"),
    QStringLiteral("备份未上传到网盘：网盘授权码无法读取，请在备份设置中重新输入")};
const UnreadableSecretChannel FtpSecret{
    BackupCfg::FtpSection + QStringLiteral("/F_password"), QStringLiteral("S_10008"),
    QStringLiteral("备份未上传到ftp服务器：ftp密码无法读取，请在备份设置中重新输入")};

// The failure line of a channel whose secret is stored but unreadable, logged with the reason;
// empty when the secret is at hand.
QString unreadableSecretFailure(const BackupSettings &s, const QString &plain,
                                const UnreadableSecretChannel &channel)
{
    if (!plain.isEmpty() || !s.UnreadableSecrets.contains(channel.secretKey))
        return {};
    ErrorLogWriter(channel.tag,
                   channel.failure + QStringLiteral("（") + channel.secretKey +
                       QStringLiteral("：") + s.UnreadableSecrets.value(channel.secretKey) +
                       QStringLiteral("）"),
                   -1, -1);
    return channel.failure;
}

// The answer of a backup that was written, with the deliveries that could not start below it.
QString withUndelivered(const QString &answer, const QString &undelivered)
{
    return undelivered.isEmpty() ? answer : answer + QLatin1Char('\n') + undelivered;
}

} // namespace

std::mutex &BackupWorkMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString BackupNameStem(const QString &operatorName, const QString &kind, const QDateTime &instant)
{
    return VersionText() + '_' + SafeFileNamePart(operatorName) + '_' + kind + '_' +
           instant.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString ExitBackupArchivePath(const QString &backupFolder, const QString &stem)
{
    QString folder = backupFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = AppPath(QStringLiteral("自动备份数据"));
        RequirePrivateFolder(folder);
    }
    if (!folder.endsWith('/') && !folder.endsWith('\\'))
        folder += '/';
    return folder + stem + QStringLiteral(".zip");
}

QString DeliverBackupArchive(const BackupSettings &s, const QString &archivePath)
{
    if (!QFileInfo(archivePath).isFile())
        return {};
    if (s.MailDelivery != 1 && s.CloudDelivery != 1 && s.FtpDelivery != 1)
        return {};
    if (TheDataModule)
        TheDataModule->DeliveryFileList << QString() << archivePath
                                        << VersionText() + QStringLiteral(".zip");
    QStringList failures;
    const bool mailSetUp = s.MailDelivery == 1 && !s.MailHost.isEmpty() && s.MailPort != 0 &&
                           !s.MailUserName.isEmpty() && !s.MailRecipient.isEmpty();
    const QString mailUnread =
        mailSetUp ? unreadableSecretFailure(s, s.MailPassword, MailSecret) : QString();
    if (!mailUnread.isEmpty())
        failures << mailUnread;
    else if (mailSetUp && !s.MailPassword.isEmpty() &&
             channelPortUsable(s.MailPort, QStringLiteral("S_10001")))
        callWithRetry(DeliveryChannels.mail);
    const QString cloudUnread =
        s.CloudDelivery == 1 ? unreadableSecretFailure(s, s.CloudAuthCode, CloudSecret) : QString();
    if (!cloudUnread.isEmpty())
        failures << cloudUnread;
    else if (s.CloudDelivery == 1 && !s.CloudAuthCode.isEmpty())
        callWithRetry(DeliveryChannels.cloudDrive);
    const bool ftpSetUp = s.FtpDelivery == 1 && !s.FtpHost.isEmpty() && s.FtpPort != 0 &&
                          !s.FtpUserName.isEmpty() && !s.FtpFolder.isEmpty();
    const QString ftpUnread =
        ftpSetUp ? unreadableSecretFailure(s, s.FtpPassword, FtpSecret) : QString();
    if (!ftpUnread.isEmpty())
        failures << ftpUnread;
    else if (ftpSetUp && !s.FtpPassword.isEmpty() &&
             channelPortUsable(s.FtpPort, QStringLiteral("S_10008")))
        callWithRetry(DeliveryChannels.ftp);
    return failures.join(QLatin1Char('\n'));
}

QString RunManualBackup(const QString &archivePath, const QDateTime &instant,
                        const QString &operatorName)
{
    try {
        std::lock_guard<std::mutex> lock(BackupWorkMutex());
        const BackupSettings settings = currentSettings();
        // A file the operator chose is replaced; where none was, another backup may take the name
        // meanwhile, and this one takes the next.
        const ArchiveNaming naming =
            QFileInfo::exists(archivePath) ? ArchiveNaming::Replace : ArchiveNaming::FirstFree;
        QString path;
        const RunResult run = runBackup(
            ManualBackupKind, instant, operatorName, settings,
            [&](const QString &) { return archivePath; }, naming, path);
        if (!run.archived)
            return run.reason.isEmpty() ? BackupFailedText : failedBecause(run.reason);
        const QString undelivered = DeliverBackupArchive(settings, path);
        RemoveExpiredBackups(settings.BackupRetentionDays);
        return withUndelivered(BackupSucceededText, undelivered);
    } catch (const std::exception &e) {
        const QString reason = QString::fromLocal8Bit(e.what());
        ErrorLogWriter(BackupLogTag, reason, -1, -1);
        return failedBecause(reason);
    }
}

QString RunExitBackup(const QDateTime &instant, const QString &operatorName)
{
    try {
        std::lock_guard<std::mutex> lock(BackupWorkMutex());
        const BackupSettings settings = currentSettings();
        QString path;
        const RunResult run = runBackup(
            ExitBackupKind, instant, operatorName, settings,
            [&](const QString &stem) {
                return ExitBackupArchivePath(settings.AutoBackupFolder, stem);
            },
            ArchiveNaming::FirstFree, path);
        if (!run.archived)
            return run.reason.isEmpty() ? BackupFailedText : failedBecause(run.reason);
        const QString undelivered = DeliverBackupArchive(settings, path);
        RemoveExpiredBackups(settings.BackupRetentionDays);
        IniFile ini(AppPath(QStringLiteral("config.ini")));
        // The program is ending: the log keeps what could not be written.
        if (!ini.writeString(BackupCfg::BakSection, QStringLiteral("B_lastdate0"),
                             Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))))
            ErrorLogWriter(BackupLogTag, ini.logText(), -1, -1);
        return undelivered.isEmpty() ? QString()
                                     : withUndelivered(BackupSucceededText, undelivered);
    } catch (const std::exception &e) {
        const QString reason = QString::fromLocal8Bit(e.what());
        ErrorLogWriter(BackupLogTag, reason, -1, -1);
        return failedBecause(reason);
    }
}

void RemoveExpiredBackups(int retentionDays)
{
    if (retentionDays <= 0)
        return;
    // A row expires once its day lies more than the period before today; an archive once the
    // backup that wrote it does.
    const QDate writtenBefore = Today().addDays(-retentionDays);
    try {
        DbConnection conn(DataConnectionDefName);
        Transaction transaction(conn);
        WrittenBackupRecord record;
        MemTable expired;
        conn.selectInto(expired,
                        QStringLiteral("select baklogid,bakfile from xt_baklog where "
                                       "datediff('d',bakdate,date())>? order by bakdate"),
                        {retentionDays});
        for (int row = 0; row < expired.rowCount(); ++row) {
            const QString file = expired.text(row, QStringLiteral("bakfile"));
            conn.exec(QStringLiteral("delete from xt_baklog where baklogid=?"),
                      {expired.value(row, QStringLiteral("baklogid"))});
            const int stillNamed = conn.scalarInt(
                QStringLiteral("select count(*) from xt_baklog where bakfile=?"), {file});
            if (stillNamed == 0)
                RemoveRecordedBackup(file, writtenBefore, record);
        }
        record.forgetUnnamed(writtenBefore, namedArchives(conn));
        record.save();
        transaction.commit();
    } catch (const AppException &e) {
        if (e.message() != AbortMarker)
            ErrorLogWriter(QStringLiteral("L_10000"), e.logText(), -1, 0);
    } catch (const std::exception &e) {
        ErrorLogWriter(QStringLiteral("L_10000"), QString::fromUtf8(e.what()), -1, 0);
    }
}
