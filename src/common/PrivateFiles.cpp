#include "common/PrivateFiles.h"

#include "common/AppException.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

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

bool nameExists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool refused(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

// Why a name could not be opened as a folder of its own.
QString whyNoFolder(const QByteArray &name, int openError)
{
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("是符号链接");
        if (!S_ISDIR(info.st_mode))
            return QStringLiteral("不是文件夹");
    }
    return FileErrorText(openError);
}

} // namespace

bool MakeFilePrivate(const QString &path)
{
    return setMode(QFile::encodeName(path), FileMode);
}

bool MakePrivateFolder(const QString &path, QString *reason)
{
    if (path.isEmpty())
        return refused(reason, FileErrorText(ENOENT));
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The missing folders, outermost first, each made 0700 as it is made. A link counts as
    // there, whatever it names.
    QStringList missing;
    for (QString at = folder; !nameExists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString &at : missing)
        if (::mkdir(QFile::encodeName(at).constData(), FolderMode) != 0 && errno != EEXIST)
            return refused(reason, FileErrorText(errno));
    // The folder itself, never what a link of its name names, is opened, and its mode set on
    // the descriptor: nothing else can take its place between the look and the change.
    const QByteArray name = QFile::encodeName(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return refused(reason, whyNoFolder(name, errno));
    struct stat info {};
    // Another user's folder keeps its mode, under root too.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
        (info.st_mode & 07777) != FolderMode)
        ::fchmod(fd, FolderMode);
    ::close(fd);
    return true;
}

void RequirePrivateFolder(const QString &path)
{
    QString reason;
    if (!MakePrivateFolder(path, &reason))
        throw AppException(QStringLiteral("无法创建目录：%1（%2）").arg(path, reason));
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
