#include "common/PrivateFiles.h"

#include "common/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr mode_t FileMode = 0600;
constexpr mode_t FolderMode = 0700;

// Sets the mode when it differs: a log written many times a minute costs one stat.
bool setMode(const QByteArray &path, mode_t mode)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return false;
    return (info.st_mode & 07777) == mode || ::chmod(path.constData(), mode) == 0;
}

} // namespace

bool MakeFilePrivate(const QString &path)
{
    return setMode(QFile::encodeName(path), FileMode);
}

bool MakePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The missing folders, outermost first, each made 0700 as it is made.
    QStringList missing;
    for (QString at = folder; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString &at : missing)
        if (::mkdir(QFile::encodeName(at).constData(), FolderMode) != 0 && !QFileInfo(at).isDir())
            return false;
    setMode(QFile::encodeName(folder), FolderMode);
    return QFileInfo(folder).isDir();
}

bool OpenPrivateFile(QFile &file, QIODevice::OpenMode mode)
{
    // The open of a pipe waits for its other end for ever, and that of a device may start it.
    if (QFileInfo::exists(file.fileName()) && !IsRegularFile(file.fileName()))
        return false;
    if (!file.open(mode, PrivateFilePermissions))
        return false;
    ::fchmod(file.handle(), FileMode); // a new file has it already; another user's keeps his
    return true;
}

bool CreateEmptyPrivateFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FileMode);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, FileMode) == 0;
    ::close(fd);
    return ok;
}
