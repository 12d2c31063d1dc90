#include "common/PrivateFiles.h"

#include "common/AppException.h"
#include "common/Globals.h"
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
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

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

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString programFolder()
{
    return AppFolder.isEmpty() ? QString() : cleanAbsolute(AppFolder);
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Why a name in the parent could not be opened as a folder of its own.
QString whyNoFolder(int parent, const QByteArray &name, int openError)
{
    struct stat info {};
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("是符号链接");
        if (!S_ISDIR(info.st_mode))
            return QStringLiteral("不是文件夹");
    }
    return FileErrorText(openError);
}

// Opens one name of the parent as a folder, never what a link of that name names, making it
// when it is missing and asked for. -1 with the reason in `why`.
int openFolderStep(int parent, const QString &name, OwnFolder::Making making, bool ownersOnly,
                   QString &why, int &error)
{
    const QByteArray raw = QFile::encodeName(name);
    int fd = ::openat(parent, raw.constData(), FolderFlags | O_NOFOLLOW);
    bool made = false;
    if (fd < 0 && errno == ENOENT && making != OwnFolder::Making::None) {
        const mode_t mode = making == OwnFolder::Making::Private ? FolderMode : 0777;
        made = ::mkdirat(parent, raw.constData(), mode) == 0;
        if (!made && errno != EEXIST) {
            error = errno;
            why = FileErrorText(error);
            return -1;
        }
        fd = ::openat(parent, raw.constData(), FolderFlags | O_NOFOLLOW);
    }
    if (fd < 0) {
        error = errno;
        why = whyNoFolder(parent, raw, error);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        why = FileErrorText(errno);
    else if (ownersOnly && info.st_uid != ::geteuid())
        why = QStringLiteral("属于其他用户");
    if (!why.isEmpty()) {
        ::close(fd);
        return -1;
    }
    // A new private folder has its mode whatever the umask took away.
    if (made && making == OwnFolder::Making::Private)
        ::fchmod(fd, FolderMode);
    return fd;
}

// Outside the program folder the missing folders above the one asked for are made by their
// paths, as the operator's own tools would (private ones 0700).
bool makeMissingParents(const QString &folder, OwnFolder::Making making, QString &why)
{
    QStringList missing;
    for (QString at = folder; !nameExists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    const mode_t mode = making == OwnFolder::Making::Private ? FolderMode : 0777;
    for (const QString &at : missing)
        if (::mkdir(QFile::encodeName(at).constData(), mode) != 0 && errno != EEXIST) {
            why = FileErrorText(errno);
            return false;
        }
    return true;
}

} // namespace

bool IsBelowProgramFolder(const QString &path)
{
    const QString root = programFolder();
    if (root.isEmpty() || path.isEmpty())
        return false;
    return cleanAbsolute(path).startsWith(joined(root, QString()));
}

OwnFolder::OwnFolder(const QString &path, Making making) : path_(path)
{
    if (path.isEmpty()) {
        error_ = ENOENT;
        reason_ = FileErrorText(error_);
        return;
    }
    const QString folder = cleanAbsolute(path);
    const QString root = programFolder();
    // Where the walk starts, opened as the system finds it, and the names checked below it.
    QString start;
    QStringList names;
    const bool below = IsBelowProgramFolder(folder);
    if (below) {
        start = root;
        names = folder.mid(joined(root, QString()).size()).split(QLatin1Char('/'));
    } else if (folder != root && QFileInfo(folder).path() != folder) {
        start = QFileInfo(folder).path();
        names << QFileInfo(folder).fileName();
        if (making != Making::None && !makeMissingParents(start, making, reason_))
            return;
    } else {
        start = folder; // the program folder where the operator put it, or "/"
    }
    int fd = ::open(QFile::encodeName(start).constData(), FolderFlags);
    if (fd < 0) {
        error_ = errno;
        reason_ = FileErrorText(error_);
        return;
    }
    QString at = start;
    for (const QString &name : names) {
        at = joined(at, name);
        QString why;
        const int next = openFolderStep(fd, name, making, below, why, error_);
        ::close(fd);
        if (next < 0) {
            reason_ = at == folder ? why : at + QStringLiteral("：") + why;
            return;
        }
        fd = next;
    }
    fd_ = fd;
}

OwnFolder::~OwnFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString OwnFolder::failureText() const
{
    return QStringLiteral("无法创建目录：%1（%2）").arg(path_, reason_);
}

bool MakeFilePrivate(const QString &path)
{
    return setMode(QFile::encodeName(path), FileMode);
}

bool MakePrivateFolder(const QString &path, QString *reason)
{
    const OwnFolder folder(path, OwnFolder::Making::Private);
    if (!folder.isOpen())
        return refused(reason, folder.reason());
    // The mode is set on the descriptor: nothing else can take the folder's place between the
    // look and the change. Another user's folder (outside the program folder) keeps its mode,
    // under root too.
    struct stat info {};
    if (::fstat(folder.fd(), &info) == 0 && info.st_uid == ::geteuid() &&
        (info.st_mode & 07777) != FolderMode)
        ::fchmod(folder.fd(), FolderMode);
    return true;
}

void RequirePrivateFolder(const QString &path)
{
    QString reason;
    if (!MakePrivateFolder(path, &reason))
        throw AppException(QStringLiteral("无法创建目录：%1（%2）").arg(path, reason));
}

bool MakeOwnFolder(const QString &path, QString *reason)
{
    const OwnFolder folder(path, OwnFolder::Making::Shared);
    return folder.isOpen() || refused(reason, folder.reason());
}

void RequireOwnFolder(const QString &path)
{
    const OwnFolder folder(path, OwnFolder::Making::Shared);
    if (!folder.isOpen())
        throw AppException(folder.failureText());
}

bool OpenPrivateFile(QFile &file, QIODevice::OpenMode mode)
{
    // The open of a pipe waits for its other end for ever, and that of a device may start it.
    if (QFileInfo::exists(file.fileName()) && !IsRegularFile(file.fileName()))
        return false;
    const bool throughLink = QFileInfo(file.fileName()).isSymLink();
    if (!file.open(mode, PrivateFilePermissions))
        return false;
    // A new file has the mode already; another user's keeps his, and so does a file that a
    // link names.
    if (!throughLink)
        ::fchmod(file.handle(), FileMode);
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
