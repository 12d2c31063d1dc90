#pragma once
// The backup runs: the manual backup into an archive the operator chose, the backup on exit into
// the backup folder, each recorded as a row of xt_baklog and followed by the deliveries and the
// removal of expired backups.

#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>

struct BackupSettings;

inline const QString ManualBackupKind = QStringLiteral("手动备份");
inline const QString ExitBackupKind = QStringLiteral("退出备份");
inline const QString BackupSucceededText = QStringLiteral("备份成功！");
inline const QString BackupFailedText = QStringLiteral("备份失败！");

// One lock for the whole process: a backup, a backup on exit, the check of a backup before a
// restore, the restore itself and a channel test never run at the same time.
std::mutex &BackupWorkMutex();

// Version, operator, kind and time: 16.1_管理员_手动备份_20250314093015. Characters that a
// file name cannot hold are replaced in the operator's name.
QString BackupNameStem(const QString &operatorName, const QString &kind, const QDateTime &instant);

// The archive of a backup on exit: in the folder (a separator put between when it has none), or
// in the program's folder 自动备份数据 (made when missing) when the folder does not exist. Where a
// file holds that name (another copy's backup of the same second), the backup takes the first
// free one of "<stem>-2.zip", "<stem>-3.zip" … (ArchiveNaming::FirstFree, backup/BackupFiles.h).
QString ExitBackupArchivePath(const QString &backupFolder, const QString &stem);

// The manual backup into the archive path, dated by the instant at which the command started. A
// file at the path when the run starts (the operator chose it) is replaced; a name another backup
// takes meanwhile is left to it, and the archive takes the next free one. Answers "备份成功！" when
// the archive was written and recorded, otherwise "备份失败！" with the file or folder and the
// reason on the next line (as the error log has them): for an archive written whose history row
// could not be saved, "备份文件已写入：<archive>" and "备份日志无法保存：<reason>" on two lines.
// Below "备份成功！" stand the lines of the deliveries that could not start (DeliverBackupArchive).
// Lets no exception out.
QString RunManualBackup(const QString &archivePath, const QDateTime &instant,
                        const QString &operatorName);

// The backup on exit. Shows nothing; answers an empty text when the archive was written and
// recorded and its deliveries could start, otherwise the text for the operator as
// RunManualBackup words it. Only after
// a recorded archive are the archive delivered, expired backups removed and B_lastdate0
// written. Lets no exception out.
QString RunExitBackup(const QDateTime &instant, const QString &operatorName);

// Removes the backups whose date lies more than the retention period of days before today: their
// rows, and the archives no remaining row names when the user's program wrote them before that
// day (RemoveRecordedBackup, backup/ArchiveRemoval.h; an archive that stays is logged), in one
// transaction. A period of 0 or less keeps everything. Failures go to the error log.
void RemoveExpiredBackups(int retentionDays);

// Completes at start-up what a backup stopped between its archive's name and its history row
// left: for each archive the user's record holds with its row still to be found
// (BackupHistoryRow, backup/WrittenBackups.h), the file the backup wrote under its name or one of
// its numbered names gets its row in xt_baklog where none is there, so that 备份日志 shows every
// whole archive; one no longer whole is removed. An archive that never took its name leaves
// nothing to do. A row that cannot be written now is left to the next start, and the log says
// why. Runs once the data file is open.
void CompleteInterruptedBackups();

// The steps of a backup's archive, in their order; tests stop a backup at one.
enum class BackupStep {
    Recorded,   // the user's record holds the archive, which has not taken its name yet
    Named,      // the archive took its name; its history row is still to be written
    RowWritten, // its history row is in xt_baklog
};
extern std::function<void(BackupStep)> BackupStepHook;

// The delivery channels of a backup (mail, cloud drive, FTP), each answering an empty text or a
// failure text; the program's own channels (backup/delivery/DeliveryChannels.h) by default.
// Tests may put others in their place; a channel without a function delivers nothing.
struct BackupDeliveryChannels {
    std::function<QString()> mail;
    std::function<QString()> cloudDrive;
    std::function<QString()> ftp;
};
extern BackupDeliveryChannels DeliveryChannels;
// The program's own channels on the data module's settings and delivery list.
BackupDeliveryChannels ProgramDeliveryChannels();

// Hands an archive to every channel that is switched on and fully set up, in the order mail,
// cloud drive, FTP; a channel that fails is called once more after 10 ms (and logs its failure
// itself). A channel set up whose secret is stored but cannot be read here (sealed with another
// user's key) cannot deliver: the error log says so with the reason, and the answer holds a line
// for it ("备份未上传到ftp服务器：ftp密码无法读取，请在备份设置中重新输入"); otherwise it is empty.
QString DeliverBackupArchive(const BackupSettings &settings, const QString &archivePath);
