#include "common/FileMove.h"

#include "common/Descriptor.h"
#include "common/DiskSync.h"
#include "common/WorkNotes.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr qsizetype FileNameMaxBytes = 255;
constexpr int PartIdLength = 12;
constexpr size_t CopyBufferBytes = 1 << 20;

// Gives the file the name in one step where nothing holds it (renameat2 without replacing), else
// as a second name (link) before the first goes. 0 or the error (EEXIST for a name taken).
int renameAsNew(int from, const QByteArray &name, int to, const QByteArray &toName)
{
    if (::renameat2(from, name.constData(), to, toName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::linkat(from, name.constData(), to, toName.constData(), 0) != 0) {
        const int error = errno;
        if (error == EEXIST || error == EXDEV)
            return error;
        // A file system without hard links: the name is taken unless it is there by now.
        struct stat info {
        };
        if (::fstatat(to, toName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            return EEXIST;
        return ::renameat(from, name.constData(), to, toName.constData()) == 0 ? 0 : errno;
    }
    ::unlinkat(from, name.constData(), 0);
    return 0;
}

int renameOnce(int from, const QByteArray &name, int to, const QByteArray &toName, MoveOver over)
{
    if (over == MoveOver::OnlyNew)
        return renameAsNew(from, name, to, toName);
    return ::renameat(from, name.constData(), to, toName.constData()) == 0 ? 0 : errno;
}

// Writes every byte of the source (from its start) into the target: in the kernel where it can,
// through a buffer where it cannot. 0 or the error.
int copyBytes(int source, int target)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(source, nullptr, target, nullptr, 1 << 30, 0);
        if (n == 0)
            return 0;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        break; // the rest through the buffer, from where the kernel's copy stopped
    }
    const std::unique_ptr<char[]> buffer(new char[CopyBufferBytes]);
    for (;;) {
        const ssize_t n = ::read(source, buffer.get(), CopyBufferBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::write(target, buffer.get() + done, size_t(n - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : ENOSPC;
            done += written;
        }
    }
}

// The copy's own name beside the target's, shortened where the target's is near the limit.
QByteArray copyNameFor(const QByteArray &toName, const QString &id)
{
    const QByteArray mark = ".part-" + id.toLatin1();
    QString kept = QFile::decodeName(toName);
    while (!kept.isEmpty() && QFile::encodeName(kept).size() + mark.size() > FileNameMaxBytes)
        kept.chop(kept.size() > 1 && kept.back().isLowSurrogate() ? 2 : 1);
    return QFile::encodeName(kept) + mark;
}

// The copy of a move the system cannot rename: made, flushed and named in the target's folder,
// then the first name goes. 0 or the error; on failure the file keeps its first name.
int copyAcross(int from, const QByteArray &name, int to, const QByteArray &toName, MoveOver over,
               const QString &notedFolder)
{
    const Descriptor source(
        ::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {
    };
    if (source.fd() < 0 || ::fstat(source.fd(), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(PartIdLength);
    const QByteArray copyName = copyNameFor(toName, id);
    const bool noted = !notedFolder.isEmpty();
    if (noted && !WriteWorkNote(id, notedFolder + QLatin1Char('/') + QFile::decodeName(copyName)))
        return errno != 0 ? errno : EIO;
    const auto dropNote = [&] {
        if (noted)
            DropWorkNote(id);
    };
    const Descriptor copy(::openat(to, copyName.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copy.fd() < 0) {
        const int error = errno;
        dropNote();
        return error;
    }
    // The file's own mode (set for the folder it goes to) and times, as a rename keeps them; it
    // takes the group every file made in that folder takes.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    int error = copyBytes(source.fd(), copy.fd());
    if (error == 0 && ::fchmod(copy.fd(), info.st_mode & 0777) != 0)
        error = errno;
    if (error == 0 && ::futimens(copy.fd(), times) != 0)
        error = errno;
    if (error == 0)
        error = SyncToDisk(copy.fd());
    if (error == 0)
        error = renameOnce(to, copyName, to, toName, over);
    if (error != 0) {
        ::unlinkat(to, copyName.constData(), 0);
        dropNote();
        return error;
    }
    // The new name on the disk before the first one goes: a cut between them leaves two whole
    // files, never none.
    SyncToDisk(to);
    dropNote();
    ::unlinkat(from, name.constData(), 0);
    return 0;
}

} // namespace

int MoveFileBetween(int from, const QByteArray &name, int to, const QByteArray &toName,
                    MoveOver over, const QString &notedFolder)
{
    const int error = renameOnce(from, name, to, toName, over);
    if (error != EXDEV)
        return error;
    return copyAcross(from, name, to, toName, over, notedFolder);
}
