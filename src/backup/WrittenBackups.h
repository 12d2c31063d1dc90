#pragma once
// The user's own record of the backup archives his program wrote: the one ground on which the
// expiry and the history window remove an archive. A backup-history row comes from the data file,
// which every member of a group share writes and a restore brings from elsewhere, so a row alone
// never makes an archive the program's.
//
// The record is one small file written whole in the user's own scratch folder T_Backups (which
// no start empties): for each archive the path as its row names it, the device and inode of the
// file the backup made, and the time of the backup. A record that is missing or cannot be read
// holds nothing.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

#include <sys/types.h>

#include "common/RecordedFile.h"

// The history row of a backup, kept in the record from before its archive takes its name until
// the next start finds the row in xt_baklog (or writes it): a backup stopped between the two
// leaves no whole archive that 备份日志 never shows.
struct BackupHistoryRow {
    QString kind;
    QString operatorName;
    // The name asked for where the archive takes the first free of its numbered names
    // (ArchiveNaming::FirstFree), empty where it takes the name given.
    QString firstName;
    // The archive as it was finished, which it stays under its name (common/RecordedFile.h):
    // a file made since under a number freed meanwhile is told apart by its size and time.
    RecordedFile file;
};

struct WrittenBackup {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    QDateTime written;
    std::optional<BackupHistoryRow> row; // the row xt_baklog may still lack
};

// An archive's folder, opened under the rule of common/PathRule.h (links on the way that the
// installation or the user made followed), and the archive's name in it. Work on the archive
// goes through the folder's descriptor, so that a folder swapped on the path afterwards changes
// nothing.
class ArchiveFolder
{
  public:
    explicit ArchiveFolder(const QString &archivePath);
    ~ArchiveFolder();
    ArchiveFolder(const ArchiveFolder &) = delete;
    ArchiveFolder &operator=(const ArchiveFolder &) = delete;

    // The folder's descriptor, or -1 with the system's error in error() (ENOENT: no such
    // folder; 0 for a refusal of the rule) and the reason in reason().
    int fd() const { return fd_; }
    int error() const { return error_; }
    const QString &reason() const { return reason_; }
    const QByteArray &name() const { return name_; }

  private:
    QByteArray name_;
    int fd_ = -1;
    int error_ = 0;
    QString reason_;
};

// Adds the archive a backup has just written, replacing an entry of the same path. An archive
// name that is no regular file (a link it was written through) is not recorded. The record's
// temporary file lies in the work folder given (one every start empties: the backup's staging
// folder) where a rename reaches the record from it, and needs no note there. Answers "" or
// why the record could not be written ("无法创建目录：..." or "无法写入文件：..."), with the
// system's error behind it in *error (0 where none is known).
// With a row, the entry keeps it for the next start to look for, and takes the place of the
// entry `replacing` as well (the one recorded before the archive took another name).
QString RecordWrittenBackup(const QString &archivePath, const QDateTime &written,
                            int *error = nullptr, const QString &workFolder = QString(),
                            const std::optional<BackupHistoryRow> &row = std::nullopt,
                            const std::optional<WrittenBackup> &replacing = std::nullopt);

// Adds the archive a backup is about to name, as RecordWrittenBackup does, before it takes its
// name: the finished temporary file, which stays the same file under the archive's name (a rename
// keeps it), with the history row still to be written. A temporary file that is no regular file
// is not recorded.
QString RecordBackupBeforeNaming(const QString &archivePath, const QString &partial,
                                 const QDateTime &written, const BackupHistoryRow &row,
                                 int *error = nullptr, const QString &workFolder = QString());

// True while the path holds the file the entry's backup wrote: a regular file (not a link) of
// the same device and inode.
bool IsWrittenBackupFile(const WrittenBackup &entry, const QString &path);

// The entry of the path, if the record has one.
std::optional<WrittenBackup> FindWrittenBackup(const QString &archivePath);

// The folders of the user's own in which an earlier version kept his record, in the program
// folder, where his work folders lie outside it now (EarlierScratchFolders, common/PrivateFiles.h).
QStringList EarlierRecordFolders();

// Adds to the record the entries of the record an earlier version kept in the folder (his
// T_Backups in the program folder, a folder of the user's own, read without following a link)
// whose archives are still the files its backups wrote; an archive the record holds already keeps
// its entry. Answers "" or why the record could not be written.
QString CarryOverWrittenBackups(const QString &earlierFolder);

// The record read once for a run of removals (the expiry, the history window's deletion) and
// written back once, when save() is called and anything was dropped. Only one is open in the
// process at a time.
class WrittenBackupRecord
{
  public:
    WrittenBackupRecord();
    WrittenBackupRecord(const WrittenBackupRecord &) = delete;
    WrittenBackupRecord &operator=(const WrittenBackupRecord &) = delete;

    std::optional<WrittenBackup> find(const QString &archivePath) const;
    // Drops the entry of the path (its archive was removed or is gone).
    void forget(const QString &archivePath);
    // The entries whose history row may still be missing (BackupHistoryRow).
    QList<WrittenBackup> withRowsToCheck() const;
    // Puts the entry in place of the one of the path, or drops that one (nullopt).
    void settle(const QString &archivePath, const std::optional<WrittenBackup> &entry);
    // Drops the entries written before the day whose paths no history row names any more: no
    // row can make the program remove their archives.
    void forgetUnnamed(const QDate &writtenBefore, const QStringList &namedPaths);
    // Writes the record back when an entry was dropped; one that cannot be written keeps
    // entries whose files are gone, which remove nothing.
    void save();

  private:
    std::unique_lock<std::mutex> lock_;
    QList<WrittenBackup> entries_;
    bool changed_ = false;
};
