#include "backup/ArchiveRemoval.h"

#include "backup/BackupFiles.h"
#include "backup/WrittenBackups.h"
#include "common/Descriptor.h"
#include "common/ErrorLog.h"
#include "common/FailureReasons.h"
#include "common/FileFaults.h"
#include "common/Globals.h"
#include "common/PathRule.h"
#include "common/WholeFile.h"
#include "data/BackupSettings.h"
#include "data/DataModule.h"
#include "data/LiveDataFiles.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::function<void(const QString &path)> BeforeArchiveRemoval;

namespace
{

const QString NotWrittenText = QStringLiteral("不是本程序写入的备份文件");
const QString ReplacedText = QStringLiteral("文件已更换");
const QString RecentText = QStringLiteral("备份时间在保留天数之内");

// Why an archive stays (no reason: it went, or nothing was there). A backup that is only not old
// enough yet is told apart by its kind: its record entry stays for a later expiry.
struct ArchiveStay {
    ArchiveStay(QString reason = {}, bool recent = false)
        : why(std::move(reason)), tooRecent(recent)
    {
    }
    QString why;
    bool tooRecent;
};
const ArchiveStay StillRecent(RecentText, true);

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool writtenInTime(const QDateTime &written, const std::optional<QDate> &writtenBefore)
{
    return !writtenBefore || written.date() < *writtenBefore;
}

// True when the folder is one the backup on exit writes into: B_path, or the program's
// 自动备份数据 (where it goes when B_path names no folder). Both are had under the rule for
// links, as the backup on exit has them: where another member of a group share put a link in
// their place, the folder it names is none of them.
bool isExitBackupFolder(int folder)
{
    struct stat opened {
    };
    if (::fstat(folder, &opened) != 0)
        return false;
    QStringList exitFolders = {AppPath(QStringLiteral("自动备份数据"))};
    if (TheDataModule && !TheDataModule->backupSettings().AutoBackupFolder.isEmpty())
        exitFolders << TheDataModule->backupSettings().AutoBackupFolder;
    for (const QString &path : exitFolders) {
        const HeldFolder exitFolder = OpenFolderByRule(path, FolderKind::Found, false);
        struct stat found {
        };
        if (exitFolder.isOpen() && ::fstat(exitFolder.fd.fd(), &found) == 0 &&
            sameFile(found, opened))
            return true;
    }
    return false;
}

// Why an archive that the record holds stays: another file under its name now, or a backup that
// is not old enough. Run as root, whom the system's permissions stop nowhere, only a file of
// root's own goes; any other user may remove it as the system lets him (a backup folder on a
// share may show every file as its mounter's).
ArchiveStay whyRecordedArchiveStays(const WrittenBackup &recorded, const struct stat &found,
                                    const std::optional<QDate> &writtenBefore)
{
    if (::geteuid() == 0 && found.st_uid != 0)
        return FileFaultText(FileFault::OthersOwn);
    if (recorded.device != found.st_dev || recorded.inode != found.st_ino)
        return ReplacedText;
    return writtenInTime(recorded.written, writtenBefore) ? ArchiveStay() : StillRecent;
}

// Why a file that the record does not hold stays. The previous version kept no record: an
// archive it wrote goes from a folder of the backup on exit, when it is the user's own backup
// archive, last written in time.
ArchiveStay whyUnrecordedArchiveStays(const ArchiveFolder &folder, const struct stat &found,
                                      const std::optional<QDate> &writtenBefore)
{
    if (found.st_uid != ::geteuid())
        return FileFaultText(FileFault::OthersOwn);
    if (!isExitBackupFolder(folder.fd()))
        return NotWrittenText;
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(found.st_mtim.tv_sec);
    if (!writtenInTime(modified, writtenBefore))
        return StillRecent;
    // A handle that opens nothing for reading: closing it drops no lock, whatever file it is.
    const Descriptor handle(
        ::openat(folder.fd(), folder.name().constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {
    };
    if (handle.fd() < 0 || ::fstat(handle.fd(), &held) != 0 || !sameFile(held, found))
        return ReplacedText;
    // Only SQLite may open the data files in use; the handle names exactly the file checked.
    const QString heldPath = QStringLiteral("/proc/self/fd/") + QString::number(handle.fd());
    if (IsLiveDataFile(heldPath))
        return NotWrittenText;
    const Descriptor reading(
        ::open(QFile::encodeName(heldPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (reading.fd() < 0)
        return FileErrorLogText(errno);
    return IsBackupArchiveFile(reading.fd()) ? QString() : NotWrittenText;
}

// Removes the archive or answers why it stays; "" too for a path that names nothing.
ArchiveStay removeArchive(const QString &path, const std::optional<QDate> &writtenBefore,
                          const WrittenBackupRecord &record)
{
    const ArchiveFolder folder(path);
    if (folder.fd() < 0)
        return folder.error() == ENOENT ? QString() : folder.reason();
    struct stat found {
    };
    if (::fstatat(folder.fd(), folder.name().constData(), &found, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? QString() : FileErrorLogText(errno);
    if (S_ISLNK(found.st_mode))
        return FileFaultText(FileFault::Link);
    if (!S_ISREG(found.st_mode))
        return FileFaultText(FileFault::NotRegular);
    const std::optional<WrittenBackup> recorded = record.find(path);
    const ArchiveStay stay = recorded ? whyRecordedArchiveStays(*recorded, found, writtenBefore)
                                      : whyUnrecordedArchiveStays(folder, found, writtenBefore);
    if (!stay.why.isEmpty())
        return stay;
    if (BeforeArchiveRemoval)
        BeforeArchiveRemoval(path);
    struct stat last {
    };
    if (::fstatat(folder.fd(), folder.name().constData(), &last, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(last, found))
        return ReplacedText;
    if (::unlinkat(folder.fd(), folder.name().constData(), 0) != 0 && errno != ENOENT)
        return FileErrorLogText(errno);
    return {};
}

} // namespace

void RemoveRecordedBackup(const QString &path, const std::optional<QDate> &writtenBefore,
                          WrittenBackupRecord &record)
{
    const ArchiveStay stay = removeArchive(path, writtenBefore, record);
    if (!stay.why.isEmpty())
        ErrorLogWriter(QStringLiteral("L_10000"),
                       QStringLiteral("备份文件未删除：%1（%2）").arg(path, stay.why), -1, 0);
    // An entry stays only for an archive that is still to expire; any other can never be
    // removed by it again.
    if (!stay.tooRecent)
        record.forget(path);
}
