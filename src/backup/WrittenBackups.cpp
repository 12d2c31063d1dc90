/*
 * Keeps a JSON list that ties each archive path to the device and inode of the file a backup wrote
 * there, and tells whether a path still holds that file. Every change reads the list, alters it in
 * memory and writes it whole, with recordMutex held from the read to the write so that two threads
 * cannot lose each other's entries. The free functions take the lock for one call, while a
 * WrittenBackupRecord holds it for its whole life. A thread that has one open must therefore not
 * call the recording functions, CarryOverWrittenBackups or FindWrittenBackup, which lock the same
 * non-recursive mutex.
 */
#include "backup/WrittenBackups.h"

#include "common/Descriptor.h"
#include "common/FileNames.h"
#include "common/PathRule.h"
#include "common/PrivateFiles.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cerrno>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString RecordFolderName = QStringLiteral("T_Backups");
// The leading slash lets recordPath append the name to a folder; readEarlierRecord cuts it off,
// since openat would take a name with it as absolute and ignore the held folder.
const QString RecordFileName = QStringLiteral("/archives.json");
// The format has neither fractions of a second nor a zone, so a time read back is whole seconds in
// local time.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Far more than years of daily backups take; a larger file is no record of ours.
constexpr qint64 MostRecordBytes = 16 * 1024 * 1024;

// One change of the record at a time in this process (a backup and the history window's
// deletion); other members of a group share have records of their own.
std::mutex &recordMutex()
{
    static std::mutex mutex;
    return mutex;
}

// An empty answer means the folder could not be had: readRecord then sees no entries, and
// writeRecord passes the failure on.
QString recordPath(QString *failure, int *error = nullptr)
{
    const QString folder = ScratchFolder(RecordFolderName, failure, error);
    return folder.isEmpty() ? QString() : folder + RecordFileName;
}

// The identities are written as decimal texts: a JSON number would round a 64-bit inode.
QJsonObject toJson(const WrittenBackup &entry)
{
    QJsonObject object{{QStringLiteral("path"), entry.path},
                       {QStringLiteral("device"), QString::number(quint64(entry.device))},
                       {QStringLiteral("inode"), QString::number(quint64(entry.inode))},
                       {QStringLiteral("written"), entry.written.toString(TimeFormat)}};
    if (entry.row)
        object.insert(QStringLiteral("row"),
                      QJsonObject{{QStringLiteral("kind"), entry.row->kind},
                                  {QStringLiteral("operator"), entry.row->operatorName},
                                  {QStringLiteral("firstName"), entry.row->firstName},
                                  {QStringLiteral("file"), RecordedFileJson(entry.row->file)}});
    return object;
}

std::optional<BackupHistoryRow> rowFromJson(const QJsonValue &value)
{
    // An entry saved without a row has no "row" key, which arrives here as an undefined value and
    // so gives none.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<RecordedFile> file =
        RecordedFileFromJson(object.value(QStringLiteral("file")).toObject());
    if (!file)
        return std::nullopt;
    BackupHistoryRow row{object.value(QStringLiteral("kind")).toString(),
                         object.value(QStringLiteral("operator")).toString(),
                         object.value(QStringLiteral("firstName")).toString(), *file};
    // A missing kind reads as empty text and voids the row, whereas the operator and the first
    // name may be empty.
    if (row.kind.isEmpty())
        return std::nullopt;
    return row;
}

std::optional<WrittenBackup> fromJson(const QJsonObject &object)
{
    WrittenBackup entry;
    bool deviceRead = false;
    bool inodeRead = false;
    entry.path = object.value(QStringLiteral("path")).toString();
    // The flags tell a missing or garbled number, which also converts to 0, from a stored 0.
    entry.device =
        dev_t(object.value(QStringLiteral("device")).toString().toULongLong(&deviceRead));
    entry.inode = ino_t(object.value(QStringLiteral("inode")).toString().toULongLong(&inodeRead));
    entry.written =
        QDateTime::fromString(object.value(QStringLiteral("written")).toString(), TimeFormat);
    // A row that cannot be read costs only the row: the entry still identifies its archive by
    // path, device and inode.
    entry.row = rowFromJson(object.value(QStringLiteral("row")));
    if (entry.path.isEmpty() || !deviceRead || !inodeRead || !entry.written.isValid())
        return std::nullopt;
    return entry;
}

// The entries a record file, open for reading, holds; nothing when it is garbled.
QList<WrittenBackup> entriesIn(QFile &file)
{
    if (file.size() > MostRecordBytes)
        return {};
    // Text that does not parse gives a null document, hence an empty object and an empty array,
    // and the loop below has nothing to do.
    const QJsonArray array =
        QJsonDocument::fromJson(file.read(MostRecordBytes)).object().value("archives").toArray();
    QList<WrittenBackup> entries;
    // An entry that cannot be read is skipped alone; it also vanishes from the file at the next
    // write, which holds only what was read.
    for (const QJsonValue &value : array)
        if (const auto entry = fromJson(value.toObject()))
            entries << *entry;
    return entries;
}

// The entries of the record; nothing when it is missing, unreadable or garbled.
QList<WrittenBackup> readRecord()
{
    const QString path = recordPath(nullptr);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (OpenRegularFile(file) != FileOpening::Opened)
        return {};
    return entriesIn(file);
}

// The entries of the record an earlier version kept in the folder, a folder of the user's own
// opened without following a link, its record file too.
QList<WrittenBackup> readEarlierRecord(const QString &folder)
{
    const Descriptor held(::open(QFile::encodeName(folder).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {
    };
    if (held.fd() < 0 || ::fstat(held.fd(), &info) != 0 || info.st_uid != ::geteuid())
        return {};
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    // O_NONBLOCK keeps the open from waiting for a writer should the name be a FIFO.
    const Descriptor record(KeepRegularFileDescriptor(
        ::openat(held.fd(), QFile::encodeName(RecordFileName.mid(1)).constData(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
        info, opening, error));
    QFile file;
    // DontCloseHandle leaves the closing to the descriptor's owner, which is declared before the
    // QFile and so outlives it.
    if (record.fd() < 0 || info.st_uid != ::geteuid() ||
        !file.open(record.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    return entriesIn(file);
}

} // namespace

bool IsWrittenBackupFile(const WrittenBackup &entry, const QString &path)
{
    const ArchiveFolder folder(path);
    struct stat info {
    };
    // Device and inode are compared together because an inode number is unique only within one
    // file system. A copy of the archive fails the test even with the same bytes, while the
    // archive renamed within its file system passes under its new path.
    return folder.fd() >= 0 &&
           ::fstatat(folder.fd(), folder.name().constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && info.st_dev == entry.device && info.st_ino == entry.inode;
}

namespace
{

// True while the archive of the entry is the file the backup wrote.
bool stillWritten(const WrittenBackup &entry)
{
    return IsWrittenBackupFile(entry, entry.path);
}

// Writes the record whole; its temporary file lies in the work folder where one is given and a
// rename reaches the record from it.
QString writeRecord(const QList<WrittenBackup> &entries, int *error = nullptr,
                    const QString &workFolder = QString())
{
    // The caller holds recordMutex and passes the complete list, because an entry left out of it
    // is gone from the file.
    QString failure;
    const QString path = recordPath(&failure, error);
    if (path.isEmpty())
        return failure;
    QJsonArray array;
    for (const WrittenBackup &entry : entries)
        array << toJson(entry);
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("archives"), array}}).toJson();
    const QString reason = WriteWholeFile(
        path, bytes, {.access = FileAccess::Private, .workFolder = workFolder}, error);
    return reason.isEmpty() ? QString() : WriteFailureText(path, reason);
}

} // namespace

ArchiveFolder::ArchiveFolder(const QString &archivePath)
{
    const qsizetype slash = archivePath.lastIndexOf(QLatin1Char('/'));
    const QString name = archivePath.mid(slash + 1);
    if (!IsPlainFileName(name)) {
        error_ = ENOENT; // no file can have such a name
        reason_ = FileErrorText(ENOENT);
        return;
    }
    name_ = QFile::encodeName(name);
    // For "a.zip" slash is -1 and the folder is "."; for "/a.zip" slash is 0 and qMax keeps one
    // character, "/", where left(0) would give an empty path; for "/x/a.zip" slash is 2 and the
    // folder is "/x".
    const QString folder = slash < 0 ? QStringLiteral(".") : archivePath.left(qMax(slash, 1));
    HeldFolder held = OpenFolderByRule(folder);
    // The descriptor passes from the held folder to this object, whose destructor closes it;
    // copying is deleted so that it is closed once.
    fd_ = held.fd.release();
    error_ = held.error;
    reason_ = held.reason;
}

ArchiveFolder::~ArchiveFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace
{

// The time and the row are left out, so entries that differ only there count as the same.
bool sameEntry(const WrittenBackup &a, const WrittenBackup &b)
{
    return a.path == b.path && a.device == b.device && a.inode == b.inode;
}

// Adds the entry, in place of one of its path and of the one it replaces.
QString addEntry(const WrittenBackup &entry, int *error, const QString &workFolder,
                 const std::optional<WrittenBackup> &replacing = std::nullopt)
{
    std::lock_guard<std::mutex> lock(recordMutex());
    QList<WrittenBackup> entries = readRecord();
    // Say an archive was recorded as "/b/x1" and then took the name "/b/x2": the entry passed as
    // `replacing` goes, and so does an older one for "/b/x2", leaving a single entry. An entry for
    // "/b/x1" with another inode stays, as it belongs to another file.
    entries.removeIf([&](const WrittenBackup &e) {
        return e.path == entry.path || (replacing && sameEntry(e, *replacing));
    });
    entries << entry;
    return writeRecord(entries, error, workFolder);
}

} // namespace

QString RecordWrittenBackup(const QString &archivePath, const QDateTime &written, int *error,
                            const QString &workFolder, const std::optional<BackupHistoryRow> &row,
                            const std::optional<WrittenBackup> &replacing)
{
    const ArchiveFolder folder(archivePath);
    struct stat info {
    };
    // The answer is empty here as on success, so an empty answer does not prove that an entry was
    // made.
    if (folder.fd() < 0 ||
        ::fstatat(folder.fd(), folder.name().constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return {}; // written through a link: the file there is no archive of this path
    // The file data in the caller's row are replaced by those just read, so that the row and the
    // entry's device and inode describe the same file.
    std::optional<BackupHistoryRow> now = row;
    if (now)
        now->file = RecordedFileOf(info);
    return addEntry({archivePath, info.st_dev, info.st_ino, written, now}, error, workFolder,
                    replacing);
}

QString RecordBackupBeforeNaming(const QString &archivePath, const QString &partial,
                                 const QDateTime &written, const BackupHistoryRow &row, int *error,
                                 const QString &workFolder)
{
    struct stat info {
    };
    // The identity comes from the temporary file but is stored under the archive's path, so
    // IsWrittenBackupFile fails for this entry until the rename has happened.
    if (::lstat(QFile::encodeName(partial).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    BackupHistoryRow finished = row;
    finished.file = RecordedFileOf(info);
    return addEntry({archivePath, info.st_dev, info.st_ino, written, finished}, error, workFolder);
}

QStringList EarlierRecordFolders()
{
    return EarlierScratchFolders(RecordFolderName);
}

QString CarryOverWrittenBackups(const QString &earlierFolder)
{
    // This read needs no lock, since the mutex guards only the current record.
    const QList<WrittenBackup> earlier = readEarlierRecord(earlierFolder);
    std::lock_guard<std::mutex> lock(recordMutex());
    QList<WrittenBackup> entries = readRecord();
    QSet<QString> recorded;
    for (const WrittenBackup &entry : entries)
        recorded.insert(entry.path);
    bool added = false;
    for (const WrittenBackup &entry : earlier) {
        // The record of now knows an archive of the path better; a file replaced since is no
        // archive of the program's any more.
        if (recorded.contains(entry.path) || !stillWritten(entry))
            continue;
        // Noting the path at once makes the first of several earlier entries for one path win.
        recorded.insert(entry.path);
        entries << entry;
        added = true;
    }
    // With nothing added the file is left untouched, so a repeated run only reads.
    return added ? writeRecord(entries) : QString();
}

std::optional<WrittenBackup> FindWrittenBackup(const QString &archivePath)
{
    // The temporary object locks, reads the whole file and is gone when the statement ends; for
    // many paths, one WrittenBackupRecord kept open spares the repeated reads.
    return WrittenBackupRecord().find(archivePath);
}

// Members are initialised in the order they are declared, so lock_ must stay declared before
// entries_, or the file would be read before the lock is held.
WrittenBackupRecord::WrittenBackupRecord() : lock_(recordMutex()), entries_(readRecord()) {}

std::optional<WrittenBackup> WrittenBackupRecord::find(const QString &archivePath) const
{
    for (const WrittenBackup &entry : entries_)
        if (entry.path == archivePath)
            return entry;
    return std::nullopt;
}

void WrittenBackupRecord::forget(const QString &archivePath)
{
    // The removal stands left of || on purpose: with changed_ first, a change made earlier would
    // short-circuit it and the entry would stay.
    changed_ =
        entries_.removeIf([&](const WrittenBackup &e) { return e.path == archivePath; }) > 0 ||
        changed_;
}

QList<WrittenBackup> WrittenBackupRecord::withRowsToCheck() const
{
    QList<WrittenBackup> found;
    for (const WrittenBackup &entry : entries_)
        if (entry.row)
            found << entry;
    return found;
}

void WrittenBackupRecord::settle(const QString &archivePath,
                                 const std::optional<WrittenBackup> &entry)
{
    // The new entry may bear another path than archivePath, so both paths are cleared: settling
    // "/b/x1" with an entry for "/b/x2" drops what either had and leaves the one given.
    forget(archivePath);
    if (entry) {
        entries_.removeIf([&](const WrittenBackup &e) { return e.path == entry->path; });
        entries_ << *entry;
        changed_ = true;
    }
}

void WrittenBackupRecord::forgetUnnamed(const QDate &writtenBefore, const QStringList &namedPaths)
{
    const QSet<QString> named(namedPaths.cbegin(), namedPaths.cend());
    // The comparison is strict and by day: with 10 March as the limit, an unnamed entry of 9 March
    // 23:59 goes and one of 10 March 00:00 stays. As in forget, the removal comes before changed_
    // so that it is never skipped.
    changed_ = entries_.removeIf([&](const WrittenBackup &e) {
        return e.written.date() < writtenBefore && !named.contains(e.path);
    }) > 0 || changed_;
}

void WrittenBackupRecord::save()
{
    // The flag is cleared before the write, so a second save() without a new change does nothing,
    // even when the first write failed. Nothing saves on destruction: changes not followed by
    // save() are lost.
    if (std::exchange(changed_, false))
        writeRecord(entries_);
}
