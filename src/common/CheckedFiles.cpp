/*
 * Writes files through POSIX descriptors and builds a file copy on that writer. The writer
 * remembers its first error; from then on write() and finish() return false, and failure() turns
 * the error into text. A copy opens the source, then the target, moves blocks until the input ends
 * or something fails, and relies on a successful finish() to keep the target from being unlinked
 * on destruction.
 */
#include "common/CheckedFiles.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr qint64 CopyBufferBytes = 1 << 20;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file opened for reading, closed when it goes.
class ReadFile
{
  public:
    explicit ReadFile(const QString &path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~ReadFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadFile(const ReadFile &) = delete;
    ReadFile &operator=(const ReadFile &) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

} // namespace

bool IsDiskFullError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

QString WriteFailureText(int error)
{
    return IsDiskFullError(error) ? QStringLiteral("磁盘空间不足") : systemText(error);
}

CheckedFileWriter::CheckedFileWriter(const QString &path, int mode) : path_(path)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                 mode_t(mode));
    if (fd_ < 0)
        error_ = errno;
    opened_ = fd_ >= 0;
}

CheckedFileWriter::~CheckedFileWriter()
{
    // The descriptor is still open here when finish() was never called or returned early because
    // of an earlier error.
    if (fd_ >= 0)
        ::close(fd_);
    if (opened_ && !finished_)
        ::unlink(QFile::encodeName(path_).constData());
}

void CheckedFileWriter::fail(int error)
{
    if (error_ == 0)
        error_ = error;
}

bool CheckedFileWriter::write(const char *data, qint64 size)
{
    if (fd_ < 0 || error_ != 0)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so it counts as ENOSPC; retrying it could loop without
            // end.
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        // A short write is continued: if 600 of 1000 bytes were taken, the next round offers the
        // remaining 400.
        data += n;
        size -= n;
    }
    return true;
}

bool CheckedFileWriter::finish(bool sync)
{
    if (fd_ < 0 || error_ != 0)
        return false;
    if (sync && ::fsync(fd_) != 0)
        fail(errno);
    // Closed even after a failed fsync, whose error fail() then keeps.
    if (::close(fd_) != 0)
        fail(errno);
    // Stops the destructor from closing the same descriptor number again.
    fd_ = -1;
    finished_ = error_ == 0;
    return finished_;
}

QString CheckedFileWriter::failure() const
{
    return error_ == 0 ? QString() : WriteFailureText(error_);
}

QString PartialNameBeside(const QString &path)
{
    return path + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

FileCopyResult CopyFileChecked(const QString &source, const QString &target, bool sync, int mode)
{
    FileCopyResult result;
    const ReadFile in(source);
    if (in.fd() < 0) {
        result.readFailed = true;
        result.failure = systemText(errno);
        return result;
    }
    // Made only once the source is open, so an unreadable source leaves an existing target
    // untouched.
    CheckedFileWriter out(target, mode);
    const std::unique_ptr<char[]> buffer(new char[CopyBufferBytes]);
    for (;;) {
        const ssize_t n = ::read(in.fd(), buffer.get(), size_t(CopyBufferBytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.readFailed = true;
            result.failure = systemText(errno);
            // Returning without finish() makes the writer's destructor remove the partial target.
            return result;
        }
        if (n == 0)
            break;
        if (!out.write(buffer.get(), n))
            break;
    }
    if (!out.finish(sync))
        result.failure = out.failure();
    return result;
}
