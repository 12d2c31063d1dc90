#include "common/WholeFile.h"

#include "common/Descriptor.h"
#include "common/DiskSync.h"
#include "common/ErrorLog.h"
#include "common/FileFaults.h"
#include "common/FileMove.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/PathRule.h"
#include "common/RegularFile.h"
#include "common/WorkNotes.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The marks of the noted files' names: "<file><mark><12 hex digits>".
const QString PartMark = QStringLiteral(".part-");
const QString CompactedCopyMark = QStringLiteral(".compact-");
const QString OldNameMark = QStringLiteral(".bak-");
const QStringList NotedMarks = {PartMark, CompactedCopyMark, OldNameMark};
constexpr int PartIdLength = 12;
constexpr qsizetype FileNameMaxBytes = 255;
const QStringList JournalSuffixes = {QStringLiteral("-wal"), QStringLiteral("-shm"),
                                     QStringLiteral("-journal")};
constexpr qint64 CopyBufferBytes = 1 << 20;
// The bytes gathered before they go to the disk together.
constexpr qint64 PendingBytes = 64 << 10;

// Why nothing may be written under the name in the folder as it stands now: a pipe, device,
// socket or folder is never replaced. A link is no reason (a rename replaces the link, never what
// it names).
QString landingRefusal(int folder, const QByteArray &name)
{
    struct stat info {
    };
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
        return {};
    return FileFaultText(FileFault::NotRegular);
}

// The regular file a write replaces in the folder, if one is there.
bool replacedFile(int folder, const QByteArray &name, struct stat &info)
{
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

// Flushes a folder held open; one opened only to be reached (a folder that cannot be read)
// cannot be, and a file system that does not flush is no failure.
void syncFolder(int folder)
{
    SyncToDisk(folder);
}

// The mount the file or folder open at fd lies on, or 0 where the system does not tell.
std::uint64_t mountOf(int fd)
{
    struct statx info {
    };
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0 || !(info.stx_mask & STATX_MNT_ID))
        return 0;
    return info.stx_mnt_id;
}

// The caller's work folder held open, where a temporary file of the target's folder (held open)
// may lie in it instead: a rename reaches the target from it (the same mount), the user may
// write the target's folder (where he may not, the write fails as ever, before a byte is
// written), and no group shares it (a file made there takes the folder's group, which the
// program cannot give a file moved in where the user is not in the group). Nothing otherwise.
Descriptor workFolderFor(const QString &workFolder, int targetFolder)
{
    if (workFolder.isEmpty() || ::faccessat(targetFolder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return Descriptor();
    ModeFolder target;
    if (!ReadModeFolder(targetFolder, target) || target.groupShared)
        return Descriptor();
    HeldFolder work = OpenFolderByRule(workFolder, FolderKind::Found, false);
    if (!work.isOpen())
        return Descriptor();
    const std::uint64_t mount = mountOf(work.fd.fd());
    return mount != 0 && mount == mountOf(targetFolder) ? std::move(work.fd) : Descriptor();
}

// A link another member of a group share made where the program writes is replaced, not
// followed: the log keeps where.
void logReplacedLink(const QString &link)
{
    if (!link.isEmpty())
        LogReplacedForeignLink(link);
}

} // namespace

QString WriteTargetOf(const QString &path, QString &failure)
{
    const WritePlace place = FindWritePlace(path, TargetLinks::Follow);
    if (!place.ok()) {
        // A folder that cannot be had is the write's own failure; links and kinds fail here.
        if (place.error == 0)
            failure = place.failure;
        return place.error == 0 ? QString() : path;
    }
    return place.path();
}

namespace
{

// ---- The notes of the temporary files that exist (common/WorkNotes.h) ----
// Each note is named by the temporary file's id.

// The mark of a noted name ("<file><mark><id>"), or nothing for any other name.
QString markOf(const QString &part)
{
    for (const QString &mark : NotedMarks) {
        const qsizetype at = part.lastIndexOf(mark);
        if (at >= 0 && part.size() - at - mark.size() == PartIdLength)
            return mark;
    }
    return {};
}

// The id of a noted name, or nothing for any other name.
QString partIdOf(const QString &part)
{
    return markOf(part).isEmpty() ? QString() : part.right(PartIdLength);
}

void notePartFile(const QString &part)
{
    WriteWorkNote(partIdOf(part), part);
}

void dropNote(const QString &part)
{
    DropWorkNote(partIdOf(part));
}

// A fresh name beside the target, "<target><mark><id>", noted unless it lies in a noted work
// folder.
QString partFileBeside(const QString &target, const QString &kindMark = PartMark, bool noted = true)
{
    const QString mark = kindMark + QUuid::createUuid().toString(QUuid::Id128).left(PartIdLength);
    // A target whose name is near the system's limit gets a shorter temporary name.
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    QString name = target.mid(slash + 1);
    while (!name.isEmpty() && QFile::encodeName(name + mark).size() > FileNameMaxBytes)
        name.chop(name.size() > 1 && name.back().isLowSurrogate() ? 2 : 1);
    const QString part = target.left(slash + 1) + name + mark;
    if (noted)
        notePartFile(part);
    return part;
}

// Removes a temporary file a killed process left, with what was made of it: SQLite's journals,
// libzip's copy of an archive it was changing ("<name>.XXXXXX").
void removeLeftOver(const QString &part)
{
    RemoveSqliteFile(part);
    static const QRegularExpression zipCopy(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    const QFileInfo info(part);
    const QString name = info.fileName();
    for (const QFileInfo &entry :
         info.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.fileName().startsWith(name) &&
            zipCopy.match(entry.fileName().mid(name.size())).hasMatch())
            RemoveOwnFile(entry.absoluteFilePath());
}

// The folder of the file a write lands on, under whose path a copy across mounts is noted.
QString folderOf(const QString &path)
{
    return QFileInfo(path).path();
}

// The reason a staged or finished file is not moved: it is no regular file of the user's own.
QString unmovableText(int error)
{
    if (error == EPERM)
        return FileFaultText(FileFault::OthersOwn);
    return error == ELOOP || error == EINVAL ? FileFaultText(FileFault::NotRegular)
                                             : FileErrorText(error);
}

} // namespace

int SyncPath(const QString &path, bool folder)
{
    const Descriptor fd(::open(QFile::encodeName(path).constData(),
                               O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    return fd.fd() < 0 ? errno : SyncToDisk(fd.fd());
}

bool IsDiskFullError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

QString NewPartFile(const QString &target, QString *failure, const QString &workFolder)
{
    const WritePlace place = FindWritePlace(target, TargetLinks::Follow);
    if (!place.ok() && place.error == 0) {
        if (failure)
            *failure = place.failure;
        return {};
    }
    // A folder that cannot be had fails the library's own write.
    if (!place.ok())
        return partFileBeside(target);
    // What a stopped process leaves in the work folder goes with it: no note.
    if (workFolderFor(workFolder, place.folder.fd()).fd() >= 0)
        return partFileBeside(workFolder + QLatin1Char('/') + QFile::decodeName(place.name),
                              PartMark, false);
    // Beside the file the write lands on, so that the rename reaches it.
    return partFileBeside(place.path());
}

QString NewWorkFileBeside(const QString &file, WorkFileKind kind)
{
    return partFileBeside(file,
                          kind == WorkFileKind::CompactedCopy ? CompactedCopyMark : OldNameMark);
}

namespace
{

// MoveFileOver and MoveFileAsNew: the file given its mode and flushed, then its new name, over a
// file of that name or only where none is.
QString moveFile(const QString &from, const QString &to, bool sync, TargetLinks links,
                 FileAccess access, int *error, bool replace)
{
    const auto refuse = [&](const QString &reason, int systemError) {
        if (error)
            *error = systemError;
        return reason;
    };
    const auto failed = [&](int systemError) {
        return refuse(FileErrorText(systemError), systemError);
    };
    // The file is taken through a descriptor of its own, opened without following a link: a name
    // that anyone could have put a link or another file under is never given a mode by its path.
    const WritePlace source = FindWritePlace(from, TargetLinks::Replace);
    if (!source.ok())
        return refuse(source.failure, source.error);
    const Descriptor file(OpenOwnFileAt(source.folder.fd(), source.name, O_RDONLY));
    if (const int unmovable = errno; file.fd() < 0)
        return refuse(unmovableText(unmovable), unmovable);
    const WritePlace target = FindWritePlace(to, links);
    if (!target.ok())
        return refuse(target.failure, target.error);
    ModeFolder folder;
    struct stat made {
    };
    struct stat replaced {
    };
    if (!ReadModeFolder(target.folder.fd(), folder) || ::fstat(file.fd(), &made) != 0)
        return failed(errno);
    const bool replacing = replace && replacedFile(target.folder.fd(), target.name, replaced);
    if (const int unmoded =
            SetModeInFolder(file.fd(), folder,
                            WrittenFileMode(access, false, folder, replacing ? &replaced : nullptr,
                                            target.throughLink, made.st_mode));
        unmoded != 0)
        return failed(unmoded);
    if (const int synced = sync ? SyncToDisk(file.fd()) : 0; synced != 0)
        return failed(synced);
    if (replace)
        if (const QString refusal = landingRefusal(target.folder.fd(), target.name);
            !refusal.isEmpty())
            return refusal;
    // The name must still hold the file given the mode.
    struct stat now {
    };
    if (::fstatat(source.folder.fd(), source.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != made.st_dev || now.st_ino != made.st_ino)
        return FileFaultText(FileFault::NotRegular);
    if (const int moved = MoveFileBetween(
            source.folder.fd(), source.name, target.folder.fd(), target.name,
            replace ? MoveOver::Replace : MoveOver::OnlyNew, folderOf(target.path()));
        moved != 0)
        return failed(moved);
    // The new name on the disk before the note goes: a cut between them finds the note of a
    // file that is gone, never a file without a note.
    if (sync)
        syncFolder(target.folder.fd());
    dropNote(from);
    logReplacedLink(target.replacedForeignLink);
    return {};
}

} // namespace

QString MoveFileOver(const QString &from, const QString &to, bool sync, TargetLinks links,
                     FileAccess access, int *error)
{
    return moveFile(from, to, sync, links, access, error, true);
}

QString MoveFileAsNew(const QString &from, const QString &to, bool sync, FileAccess access,
                      int *error)
{
    // A link at the name is a name taken like any other: it is not followed.
    return moveFile(from, to, sync, TargetLinks::Replace, access, error, false);
}

void RemoveSqliteFile(const QString &path)
{
    RemoveOwnFile(path);
    for (const QString &suffix : JournalSuffixes)
        RemoveOwnFile(path + suffix);
}

void RemovePartFile(const QString &part)
{
    RemoveSqliteFile(part);
    dropNote(part);
}

void RemovePartFileLeftovers()
{
    static const QRegularExpression noteName(QStringLiteral("^[0-9a-f]{%1}$").arg(PartIdLength));
    for (const WorkNote &note : ReadWorkNotes()) {
        // The notes of work folders are read by their own kind of work.
        if (!noteName.match(note.id).hasMatch())
            continue;
        // Whatever the note says, only a file of the note's own name can go. The note goes after
        // its file, so that a start cut short in between still finds the file by its note.
        const QString &part = note.path;
        const QString mark = markOf(part);
        const bool ownName = !mark.isEmpty() && QFileInfo(part).fileName().endsWith(mark + note.id);
        // Without its first name the old data file's second name may be all that is left of
        // the data: it stays.
        const bool lastOfTheData =
            mark == OldNameMark &&
            !QFileInfo(part.left(part.size() - mark.size() - PartIdLength)).isFile();
        if (ownName && !lastOfTheData)
            removeLeftOver(part);
        DropWorkNote(note.id);
    }
}

WholeFile::WholeFile(const QString &target, WholeFileOptions options)
    : target_(target), options_(options)
{
}

WholeFile::~WholeFile()
{
    if (!finished_)
        discard();
}

bool WholeFile::open()
{
    WritePlace place = FindWritePlace(target_, TargetLinks::Follow);
    if (!place.ok()) {
        // A system error reads as its reason alone, as every other failure of the write does.
        fail(place.error, place.error != 0 ? QString() : place.failure);
        return false;
    }
    folder_ = std::move(place.folder);
    targetName_ = place.name;
    writeTarget_ = place.path();
    throughLink_ = place.throughLink;
    replacedLink_ = place.replacedForeignLink;
    ModeFolder folder;
    if (!ReadModeFolder(folder_.fd(), folder)) {
        fail(errno);
        return false;
    }
    // A private file has its mode from its first byte, whatever the umask took away; in a share
    // no file is open to others while it is written either.
    const mode_t mode = NewFileMode(options_.access, folder, 0666);
    // In the caller's work folder, where there may be one, the file goes with it: no note.
    workFolder_ = workFolderFor(options_.workFolder, folder_.fd());
    if (workFolder_.fd() >= 0)
        options_.noted = false;
    const QString besideOf = workFolder_.fd() >= 0 ? options_.workFolder + QLatin1Char('/') +
                                                         QFile::decodeName(targetName_)
                                                   : writeTarget_;
    partPath_ = partFileBeside(besideOf, PartMark, options_.noted);
    partName_ = QFile::encodeName(QFileInfo(partPath_).fileName());
    const int fd = ::openat(partFolder(), partName_.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        fail(errno);
        dropOwnNote();
        return false;
    }
    errno = 0;
    if (!QFile::open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        ::close(fd);
        ::unlinkat(partFolder(), partName_.constData(), 0);
        dropOwnNote();
        fail(error);
        return false;
    }
    opened_ = true;
    if (options_.access != FileAccess::Shared && ::fchmod(fd, mode) != 0)
        fail(errno);
    return !failed_;
}

bool WholeFile::seek(qint64 pos)
{
    writePending();
    errno = 0;
    const bool ok = QFile::seek(pos);
    if (!ok && isOpen())
        fail(errno);
    return ok;
}

bool WholeFile::resize(qint64 size)
{
    writePending();
    errno = 0;
    const bool ok = QFile::resize(size);
    // A file grown past the room left fails like a write (EFBIG, ENOSPC), and says so.
    if (!ok && isOpen())
        fail(errno);
    return ok;
}

qint64 WholeFile::size() const
{
    const_cast<WholeFile *>(this)->writePending();
    return QFile::size();
}

void WholeFile::close()
{
    if (isOpen())
        writePending();
    QFile::close();
}

qint64 WholeFile::readData(char *data, qint64 maxlen)
{
    if (!writePending())
        return -1;
    return QFile::readData(data, maxlen);
}

qint64 WholeFile::writeData(const char *data, qint64 len)
{
    if (len >= PendingBytes) {
        if (!writePending() || !writeToDisk(data, len))
            return -1;
        return len;
    }
    if (pending_.capacity() < PendingBytes)
        pending_.reserve(PendingBytes);
    pending_.append(data, len);
    if (pending_.size() >= PendingBytes && !writePending())
        return -1;
    return len;
}

bool WholeFile::writePending()
{
    if (pending_.isEmpty())
        return !failed_;
    const bool ok = writeToDisk(pending_.constData(), pending_.size());
    pending_.truncate(0); // keeps its capacity
    return ok;
}

bool WholeFile::writeToDisk(const char *data, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::write(handle(), data + done, size_t(len - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += n;
    }
    return !failed_;
}

void WholeFile::fail(int error, const QString &text)
{
    if (failed_)
        return;
    failed_ = true;
    error_ = error;
    errorText_ = text;
    setErrorString(failure());
}

QString WholeFile::failure() const
{
    if (!failed_)
        return {};
    if (!errorText_.isEmpty())
        return errorText_;
    return error_ != 0 ? FileErrorText(error_) : QStringLiteral("无法写入文件");
}

QString WholeFile::failureText() const
{
    return QStringLiteral("%1：%2").arg(target_, failure());
}

FileCopyResult WholeFile::copyFrom(const QString &source)
{
    // A pipe under the source's name would hold the copy for ever: only a regular file is read.
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    const Descriptor in(OpenRegularFileDescriptor(source, opening, error));
    if (in.fd() < 0)
        return {true, FileOpeningFailure(opening, error), error};
    return copyFrom(in.fd());
}

FileCopyResult WholeFile::copyFrom(int source)
{
    FileCopyResult result;
    const std::unique_ptr<char[]> buffer(new char[CopyBufferBytes]);
    for (;;) {
        const ssize_t n = ::read(source, buffer.get(), size_t(CopyBufferBytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.readFailed = true;
            result.error = errno;
            result.failure = FileErrorText(result.error);
            return result;
        }
        if (n == 0 || write(buffer.get(), n) != n)
            break;
    }
    result.failure = failure();
    result.error = error_;
    return result;
}

bool WholeFile::finish()
{
    if (!isOpen())
        return finished_;
    writePending();
    if (const int error = !failed_ && options_.sync ? SyncToDisk(handle()) : 0; error != 0)
        fail(error);
    errno = 0;
    close();
    if (error() != QFileDevice::NoError)
        fail(errno);
    finished_ = !failed_;
    return finished_;
}

void WholeFile::dropOwnNote()
{
    if (options_.noted)
        dropNote(partPath_);
}

void WholeFile::setModeOn(int fd)
{
    ModeFolder folder;
    struct stat made {
    };
    struct stat replaced {
    };
    if (!ReadModeFolder(folder_.fd(), folder) || ::fstat(fd, &made) != 0)
        return;
    const bool replacing = replacedFile(folder_.fd(), targetName_, replaced);
    SetModeInFolder(fd, folder,
                    WrittenFileMode(options_.access, options_.ownerRuns, folder,
                                    replacing ? &replaced : nullptr, throughLink_, made.st_mode));
}

// Gives the finished file the target's name; false (the failure set) when it cannot take it.
bool WholeFile::placeUnderTarget()
{
    // A pipe, device or folder that took the name since the file was opened is never replaced.
    if (QString refusal = landingRefusal(folder_.fd(), targetName_); !refusal.isEmpty()) {
        fail(0, refusal);
        return false;
    }
    // The file was flushed already; only the folder's entry is left to flush.
    const int error = MoveFileBetween(partFolder(), partName_, folder_.fd(), targetName_,
                                      options_.replace ? MoveOver::Replace : MoveOver::OnlyNew,
                                      folderOf(writeTarget_));
    if (error != 0)
        fail(error);
    return error == 0;
}

bool WholeFile::commit()
{
    // Set on the descriptor before it closes; a file finished earlier is set on a descriptor
    // opened without following a link.
    const bool wasOpen = isOpen();
    if (wasOpen)
        setModeOn(handle());
    if (!finish()) {
        discard();
        return false;
    }
    if (!wasOpen) {
        const Descriptor own(OpenOwnFileAt(partFolder(), partName_, O_RDONLY));
        if (const int unmovable = errno; own.fd() < 0) {
            fail(unmovable, unmovableText(unmovable));
            discard();
            return false;
        }
        setModeOn(own.fd());
    }
    if (!placeUnderTarget()) {
        discard();
        return false;
    }
    // The new name on the disk before the note goes (as in MoveFileOver).
    if (options_.sync)
        syncFolder(folder_.fd());
    dropOwnNote();
    logReplacedLink(replacedLink_);
    return true;
}

void WholeFile::discard()
{
    pending_.clear(); // nothing more goes to a file that is removed
    if (isOpen())
        close();
    if (opened_) {
        ::unlinkat(partFolder(), partName_.constData(), 0);
        dropOwnNote();
    }
    opened_ = false;
    finished_ = false;
}

QString WriteWholeFile(const QString &target, const QByteArray &bytes, WholeFileOptions options,
                       int *error)
{
    WholeFile file(target, options);
    if (file.open() && file.write(bytes) == bytes.size() && file.commit())
        return {};
    if (error)
        *error = file.systemError();
    return file.failure();
}

QString WriteFailureText(const QString &target, const QString &failure)
{
    return QStringLiteral("无法写入文件：%1（%2）").arg(target, failure);
}

namespace
{

template <typename Source>
FileCopyResult copyWhole(const Source &source, const QString &target, WholeFileOptions options)
{
    WholeFile file(target, options);
    if (!file.open())
        return {false, file.failure(), file.systemError()};
    const FileCopyResult copy = file.copyFrom(source);
    if (!copy.ok() || file.commit())
        return copy;
    return {false, file.failure(), file.systemError()};
}

} // namespace

FileCopyResult CopyFileWhole(const QString &source, const QString &target, WholeFileOptions options)
{
    return copyWhole(source, target, options);
}

FileCopyResult CopyFileWhole(int source, const QString &target, WholeFileOptions options)
{
    return copyWhole(source, target, options);
}

QString SaveImageWhole(const QImage &image, const QString &target, const QByteArray &format,
                       WholeFileOptions options, int quality)
{
    WholeFile file(target, options);
    if (!file.open())
        return file.failure();
    QImageWriter writer(&file, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return file.failed() ? file.failure() : ImageWriteErrorText(writer.error());
    return file.commit() ? QString() : file.failure();
}
