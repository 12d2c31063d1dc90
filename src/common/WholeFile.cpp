#include "common/WholeFile.h"

#include "common/Descriptor.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"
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
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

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

// fsync's answer on a file system that does not sync (a pipe, some network or special mounts)
// says nothing about the data; the errors of a full or failing disk do.
bool syncFailed(int error)
{
    return error != EINVAL && error != EROFS && error != ENOTSUP;
}

// ---- The file a write lands on ----

const QString LinkLoopText = QStringLiteral("符号链接形成循环");
const QString NotRegularText = QStringLiteral("不是普通文件");
// As many links as the system itself follows in one path.
constexpr int MaxLinkHops = 40;

// Why nothing may be written under the name as it stands now: a pipe, device, socket or folder
// is never replaced. A link is no reason (a rename replaces the link, never what it names).
QString landingRefusal(const QString &file)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(file).constData(), &info) != 0 || S_ISREG(info.st_mode) ||
        S_ISLNK(info.st_mode))
        return {};
    return NotRegularText;
}

} // namespace

// Links are followed by hand rather than through realpath(), so that a link that names nothing
// still gives the name it gives.
QString WriteTargetOf(const QString &path, QString &failure)
{
    QByteArray current = QFile::encodeName(path);
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat info {};
        // Nothing, or a path that cannot be looked at, is written as it is: the write itself
        // tells what is wrong with it.
        if (::lstat(current.constData(), &info) != 0 || S_ISREG(info.st_mode))
            return QFile::decodeName(current);
        if (!S_ISLNK(info.st_mode)) {
            failure = NotRegularText;
            return {};
        }
        QByteArray named(PATH_MAX, '\0');
        const ssize_t size = ::readlink(current.constData(), named.data(), size_t(named.size()));
        if (size < 0 || size >= named.size())
            return QFile::decodeName(current);
        named.truncate(size);
        const qsizetype slash = current.lastIndexOf('/');
        current = named.startsWith('/') || slash < 0 ? named : current.left(slash + 1) + named;
    }
    failure = LinkLoopText;
    return {};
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

// A fresh noted name beside the target: "<target><mark><id>".
QString partFileBeside(const QString &target, const QString &kindMark = PartMark)
{
    const QString mark = kindMark + QUuid::createUuid().toString(QUuid::Id128).left(PartIdLength);
    // A target whose name is near the system's limit gets a shorter temporary name.
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    QString name = target.mid(slash + 1);
    while (!name.isEmpty() && QFile::encodeName(name + mark).size() > FileNameMaxBytes)
        name.chop(name.size() > 1 && name.back().isLowSurrogate() ? 2 : 1);
    const QString part = target.left(slash + 1) + name + mark;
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

QString renameOver(const QString &from, const QString &to, bool sync)
{
    if (sync) {
        if (const int error = SyncPath(from, false))
            return FileErrorText(error);
    }
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return FileErrorText(errno);
    dropNote(from);
    if (sync)
        SyncPath(QFileInfo(to).absolutePath(), true); // the rename itself survives a power cut
    return {};
}

// Gives a file a second name, the target's, unless a file has that name already; the temporary
// name goes. Answers "" or the reason.
QString linkAsNew(const QString &part, const QString &target)
{
    const QByteArray from = QFile::encodeName(part);
    const QByteArray to = QFile::encodeName(target);
    if (::link(from.constData(), to.constData()) != 0) {
        const int error = errno;
        if (error == EEXIST)
            return FileErrorText(error);
        // A file system without hard links: the name is taken unless it is there by now.
        if (QFileInfo::exists(target))
            return FileErrorText(EEXIST);
        return renameOver(part, target, false);
    }
    RemovePartFile(part);
    return {};
}

// The mode of a private file made beside the target.
mode_t privateModeOf(FileAccess access, const QString &realTarget)
{
    if (access == FileAccess::PrivateProgram)
        return 0700;
    return mode_t(PrivateFileModeIn(QFileInfo(realTarget).absolutePath()));
}

QFileDevice::Permissions permissionsOf(FileAccess access)
{
    using P = QFileDevice;
    switch (access) {
    case FileAccess::Private:
        return PrivateFilePermissions;
    case FileAccess::PrivateProgram:
        return PrivateFolderPermissions;
    case FileAccess::Shared:
        break;
    }
    return P::ReadOwner | P::WriteOwner | P::ReadGroup | P::WriteGroup | P::ReadOther |
           P::WriteOther;
}

// The mode a file written over the target takes, from the mode it was made with. Any file
// written through a link keeps that of the file the link names (the link's maker chose both),
// and a shared file the replaced file's; a private file takes the private mode of its folder
// otherwise (0600, 0660 where a group shares it), a new shared file keeps the umask's and gains
// the group's read and write where a group shares the folder, and a program is 0700 whatever a
// link names. A file its owner runs gains the owner's execute bit, and nothing more. The private
// mode of the folder is looked up unless it is known already (privateMode).
mode_t modeFor(mode_t made, const QString &target, const QString &realTarget,
               const WholeFileOptions &options, std::optional<int> privateMode)
{
    const FileAccess access = options.access;
    if (access == FileAccess::PrivateProgram)
        return privateModeOf(access, realTarget);
    struct stat link {};
    const bool throughLink = ::lstat(QFile::encodeName(target).constData(), &link) == 0 &&
                             S_ISLNK(link.st_mode);
    struct stat real {};
    const bool replacing = ::lstat(QFile::encodeName(realTarget).constData(), &real) == 0 &&
                           S_ISREG(real.st_mode);
    mode_t mode = made & 0777;
    if (replacing && (throughLink || access == FileAccess::Shared))
        mode = real.st_mode & 0777;
    else if (access == FileAccess::Private)
        mode = privateMode ? mode_t(*privateMode) : privateModeOf(access, realTarget);
    else if (IsGroupSharedFolder(QFileInfo(realTarget).absolutePath()))
        mode |= S_IRGRP | S_IWGRP;
    if (options.ownerRuns)
        mode |= S_IXUSR;
    return mode;
}

// Gives a finished file the mode it takes over the target: on its descriptor while it is open,
// by its name (a file of our own name, made exclusively) otherwise.
void setModeFor(int fd, const QString &part, const QString &target, const QString &realTarget,
                const WholeFileOptions &options, std::optional<int> privateMode = std::nullopt)
{
    struct stat made {};
    if (fd >= 0) {
        if (::fstat(fd, &made) == 0)
            ::fchmod(fd, modeFor(made.st_mode, target, realTarget, options, privateMode));
        return;
    }
    const QByteArray path = QFile::encodeName(part);
    if (::stat(path.constData(), &made) == 0)
        ::chmod(path.constData(), modeFor(made.st_mode, target, realTarget, options, privateMode));
}

} // namespace

int SyncPath(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 || !syncFailed(errno) ? 0 : errno;
    ::close(fd);
    return error;
}

bool IsDiskFullError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

QString FileErrorText(int error)
{
    return IsDiskFullError(error) ? QStringLiteral("磁盘空间不足")
                                  : QString::fromLocal8Bit(std::strerror(error));
}

QString NewPartFile(const QString &target, QString *failure)
{
    // Beside the file the write lands on, so that the rename reaches it.
    QString refusal;
    const QString resolved = WriteTargetOf(target, refusal);
    if (!refusal.isEmpty()) {
        if (failure)
            *failure = refusal;
        return {};
    }
    return partFileBeside(resolved);
}

QString NewWorkFileBeside(const QString &file, WorkFileKind kind)
{
    return partFileBeside(file, kind == WorkFileKind::CompactedCopy ? CompactedCopyMark
                                                                    : OldNameMark);
}

QString MoveFileOver(const QString &from, const QString &to, bool sync, TargetLinks links,
                     FileAccess access)
{
    if (links == TargetLinks::Replace) {
        setModeFor(-1, from, to, to, {.access = access});
        return renameOver(from, to, sync);
    }
    QString failure;
    const QString target = WriteTargetOf(to, failure);
    if (!failure.isEmpty())
        return failure;
    setModeFor(-1, from, to, target, {.access = access});
    return renameOver(from, target, sync);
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
        DropWorkNote(note.id);
        // Whatever the note says, only a file of the note's own name can go.
        const QString &part = note.path;
        const QString mark = markOf(part);
        if (mark.isEmpty() || !QFileInfo(part).fileName().endsWith(mark + note.id))
            continue;
        // Without its first name the old data file's second name may be all that is left of
        // the data: it stays.
        if (mark == OldNameMark &&
            !QFileInfo(part.left(part.size() - mark.size() - PartIdLength)).isFile())
            continue;
        removeLeftOver(part);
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
    QString linkFailure;
    writeTarget_ = WriteTargetOf(target_, linkFailure);
    if (!linkFailure.isEmpty()) {
        fail(0, linkFailure);
        return false;
    }
    setFileName(partFileBeside(writeTarget_));
    errno = 0;
    if (!QFile::open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered,
                     permissionsOf(options_.access))) {
        fail(errno, errorString());
        dropNote(fileName());
        return false;
    }
    opened_ = true;
    // A private file has its mode whatever the umask took away; commit() gives it again.
    if (options_.access != FileAccess::Shared) {
        privateMode_ = int(privateModeOf(options_.access, writeTarget_));
        if (::fchmod(handle(), mode_t(*privateMode_)) != 0)
            fail(errno);
    }
    return !failed_;
}

bool WholeFile::seek(qint64 pos)
{
    writePending();
    const bool ok = QFile::seek(pos);
    if (!ok && isOpen())
        fail(0, errorString());
    return ok;
}

bool WholeFile::resize(qint64 size)
{
    writePending();
    errno = 0;
    const bool ok = QFile::resize(size);
    // A file grown past the room left fails like a write (EFBIG, ENOSPC), and says so.
    if (!ok && isOpen())
        fail(errno, errorString());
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
    errorText_ = error != 0 ? QString() : text;
    setErrorString(failure());
}

QString WholeFile::failure() const
{
    if (!failed_)
        return {};
    if (error_ != 0)
        return FileErrorText(error_);
    return errorText_.isEmpty() ? QStringLiteral("无法写入文件") : errorText_;
}

QString WholeFile::failureText() const
{
    return QStringLiteral("%1：%2").arg(target_, failure());
}

FileCopyResult WholeFile::copyFrom(const QString &source)
{
    FileCopyResult result;
    const Descriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd() < 0) {
        result.readFailed = true;
        result.failure = FileErrorText(errno);
        return result;
    }
    const std::unique_ptr<char[]> buffer(new char[CopyBufferBytes]);
    for (;;) {
        const ssize_t n = ::read(in.fd(), buffer.get(), size_t(CopyBufferBytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.readFailed = true;
            result.failure = FileErrorText(errno);
            return result;
        }
        if (n == 0 || write(buffer.get(), n) != n)
            break;
    }
    result.failure = failure();
    return result;
}

bool WholeFile::finish()
{
    if (!isOpen())
        return finished_;
    writePending();
    if (!failed_ && options_.sync && ::fsync(handle()) != 0 && syncFailed(errno))
        fail(errno);
    close();
    if (error() != QFileDevice::NoError)
        fail(0, errorString());
    finished_ = !failed_;
    return finished_;
}

bool WholeFile::commit()
{
    // Set on the descriptor before it closes; a file finished earlier is set by its name.
    const bool wasOpen = isOpen();
    if (wasOpen)
        setModeFor(handle(), fileName(), target_, writeTarget_, options_, privateMode_);
    if (!finish()) {
        discard();
        return false;
    }
    if (!wasOpen)
        setModeFor(-1, fileName(), target_, writeTarget_, options_, privateMode_);
    // A pipe, device or folder that took the name since the file was opened is never replaced.
    QString failure = landingRefusal(writeTarget_);
    // The file was flushed already; only the folder's entry is left to flush.
    if (failure.isEmpty())
        failure = options_.replace ? renameOver(fileName(), writeTarget_, false)
                                   : linkAsNew(fileName(), writeTarget_);
    if (!failure.isEmpty()) {
        fail(0, failure);
        discard();
        return false;
    }
    if (options_.sync)
        SyncPath(QFileInfo(writeTarget_).absolutePath(), true);
    return true;
}

void WholeFile::discard()
{
    pending_.clear(); // nothing more goes to a file that is removed
    if (isOpen())
        close();
    if (opened_)
        RemovePartFile(fileName());
    opened_ = false;
    finished_ = false;
}

QString WriteWholeFile(const QString &target, const QByteArray &bytes, WholeFileOptions options)
{
    WholeFile file(target, options);
    if (file.open() && file.write(bytes) == bytes.size() && file.commit())
        return {};
    return file.failure();
}

QString WriteFailureText(const QString &target, const QString &failure)
{
    return QStringLiteral("无法写入文件：%1（%2）").arg(target, failure);
}

FileCopyResult CopyFileWhole(const QString &source, const QString &target,
                             WholeFileOptions options)
{
    WholeFile file(target, options);
    if (!file.open())
        return {false, file.failure()};
    const FileCopyResult copy = file.copyFrom(source);
    if (!copy.ok() || file.commit())
        return copy;
    return {false, file.failure()};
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
        return file.failed() ? file.failure() : writer.errorString();
    return file.commit() ? QString() : file.failure();
}
