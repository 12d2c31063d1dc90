#include "common/PrivateFiles.h"

#include "common/AppException.h"
#include "common/Descriptor.h"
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
constexpr mode_t GroupFileMode = 0660;
constexpr mode_t FolderMode = 0700;
constexpr mode_t GroupFolderMode = 02770;
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

const QString LinkText = QStringLiteral("是符号链接");
const QString NoFolderText = QStringLiteral("不是文件夹");
const QString OthersText = QStringLiteral("属于其他用户");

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

bool groupShared(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && (info.st_mode & S_ISGID) && (info.st_mode & S_IWGRP);
}

bool groupSharedAt(int folder)
{
    struct stat info {};
    return ::fstat(folder, &info) == 0 && groupShared(info);
}

// Why the folder cannot be opened: the first name on the way that is no folder (a link that
// names nothing, or anything but a folder), else the open's own error.
QString whyNoFolder(const QString &folder, int openError)
{
    QString at;
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        const QByteArray raw = QFile::encodeName(at);
        struct stat info {};
        QString why;
        if (::stat(raw.constData(), &info) != 0) {
            const int error = errno;
            struct stat link {};
            why = ::lstat(raw.constData(), &link) == 0 && S_ISLNK(link.st_mode)
                      ? LinkText
                      : FileErrorText(error);
        } else if (!S_ISDIR(info.st_mode)) {
            why = NoFolderText;
        }
        if (!why.isEmpty())
            return at == folder ? why : at + QStringLiteral("：") + why;
    }
    return FileErrorText(openError);
}

// Gives a folder just made in the parent the mode its kind asks for, on its descriptor: the
// umask and the set-group-ID bit a folder inherits change what mkdir was given.
void settleNewFolder(int parent, const QByteArray &name, OwnFolder::Making making)
{
    const Descriptor made(::openat(parent, name.constData(), FolderFlags | O_NOFOLLOW));
    struct stat info {};
    if (made.fd() < 0 || ::fstat(made.fd(), &info) != 0)
        return;
    const bool shared = groupSharedAt(parent);
    if (making == OwnFolder::Making::Private)
        ::fchmod(made.fd(), shared ? GroupFolderMode : FolderMode);
    else if (shared)
        ::fchmod(made.fd(), (info.st_mode & 0777) | S_ISGID | S_IRWXG);
}

// Makes the missing folders down to the folder, each in its parent as found (links followed).
// Answers "" or the reason, after "<name>：" when a name on the way is at fault.
QString makeMissing(const QString &folder, OwnFolder::Making making)
{
    QStringList missing;
    for (QString at = folder;; at = QFileInfo(at).path()) {
        struct stat info {};
        if (::lstat(QFile::encodeName(at).constData(), &info) == 0 || errno != ENOENT)
            break;
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    const mode_t mode = making == OwnFolder::Making::Private ? FolderMode : 0777;
    for (const QString &at : missing) {
        const QString parentPath = QFileInfo(at).path();
        const Descriptor parent(::open(QFile::encodeName(parentPath).constData(), FolderFlags));
        if (parent.fd() < 0)
            return whyNoFolder(parentPath, errno);
        const QByteArray name = QFile::encodeName(QFileInfo(at).fileName());
        if (::mkdirat(parent.fd(), name.constData(), mode) == 0) {
            settleNewFolder(parent.fd(), name, making);
        } else if (errno != EEXIST) {
            const int error = errno;
            return at == folder ? FileErrorText(error)
                                : at + QStringLiteral("：") + FileErrorText(error);
        }
    }
    return {};
}

// Narrows a folder of the user's own that allows more than a private folder of its parent may,
// on its own descriptor. A link in the folder's place is left as it is, and so is what it names.
void narrowPrivateFolder(const QString &path, int opened)
{
    const QString folder = cleanAbsolute(path);
    const QString parentPath = QFileInfo(folder).path();
    if (parentPath == folder)
        return;
    const Descriptor parent(::open(QFile::encodeName(parentPath).constData(), FolderFlags));
    const Descriptor own(parent.fd() < 0
                             ? -1
                             : ::openat(parent.fd(),
                                        QFile::encodeName(QFileInfo(folder).fileName()).constData(),
                                        FolderFlags | O_NOFOLLOW));
    struct stat info {};
    struct stat seen {};
    if (own.fd() < 0 || ::fstat(own.fd(), &info) != 0 || ::fstat(opened, &seen) != 0 ||
        info.st_dev != seen.st_dev || info.st_ino != seen.st_ino)
        return;
    // Another user's folder keeps its mode, under root too, and so does a folder the
    // installation set up for its group.
    if (info.st_uid != ::geteuid() || groupShared(info))
        return;
    const mode_t allowed = groupSharedAt(parent.fd()) ? GroupFolderMode : FolderMode;
    if ((info.st_mode & 07777 & ~allowed) != 0)
        ::fchmod(own.fd(), allowed);
}

// Sets the mode when it differs: a log written many times a minute costs one stat.
bool setMode(const QByteArray &path, mode_t mode)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return false;
    return (info.st_mode & 07777) == mode || ::chmod(path.constData(), mode) == 0;
}

QString parentOf(const QString &path)
{
    return QFileInfo(cleanAbsolute(path)).path();
}

// ---- Scratch folders ----

QString userScratchName(const QString &name)
{
    return name + QLatin1Char('-') + QString::number(::geteuid());
}

// Opens the name in the program folder as a scratch folder of the user's own, never through a
// link, making it when asked; it is made or narrowed to 0700. -1 with the reason in `why`.
int openScratch(int program, const QString &name, bool make, QString &why)
{
    const QByteArray raw = QFile::encodeName(name);
    int fd = ::openat(program, raw.constData(), FolderFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && make) {
        if (::mkdirat(program, raw.constData(), FolderMode) != 0 && errno != EEXIST) {
            why = FileErrorText(errno);
            return -1;
        }
        fd = ::openat(program, raw.constData(), FolderFlags | O_NOFOLLOW);
    }
    struct stat info {};
    if (fd < 0) {
        const int error = errno;
        if (::fstatat(program, raw.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            why = S_ISLNK(info.st_mode) ? LinkText : NoFolderText;
        else
            why = FileErrorText(error);
        return -1;
    }
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        why = OthersText;
        ::close(fd);
        return -1;
    }
    if (make && (info.st_mode & 07777) != FolderMode)
        ::fchmod(fd, FolderMode);
    return fd;
}

} // namespace

bool IsGroupSharedFolder(const QString &folder)
{
    struct stat info {};
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && groupShared(info);
}

QString FolderFailureText(const QString &folder, const QString &reason)
{
    return QStringLiteral("无法创建目录：%1（%2）").arg(folder, reason);
}

int PrivateFileModeIn(const QString &folder)
{
    return int(IsGroupSharedFolder(folder) ? GroupFileMode : FileMode);
}

OwnFolder::OwnFolder(const QString &path, Making making) : path_(path)
{
    if (path.isEmpty()) {
        reason_ = FileErrorText(ENOENT);
        return;
    }
    const QString folder = cleanAbsolute(path);
    const QByteArray raw = QFile::encodeName(folder);
    fd_ = ::open(raw.constData(), FolderFlags);
    if (fd_ >= 0)
        return;
    int error = errno;
    if (error == ENOENT && making != Making::None) {
        reason_ = makeMissing(folder, making);
        if (!reason_.isEmpty())
            return;
        fd_ = ::open(raw.constData(), FolderFlags);
        if (fd_ >= 0)
            return;
        error = errno;
    }
    reason_ = whyNoFolder(folder, error);
}

OwnFolder::~OwnFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString OwnFolder::failureText() const
{
    return FolderFailureText(path_, reason_);
}

bool MakeFilePrivate(const QString &path)
{
    return setMode(QFile::encodeName(path), mode_t(PrivateFileModeIn(parentOf(path))));
}

bool MakePrivateFolder(const QString &path, QString *reason)
{
    const OwnFolder folder(path, OwnFolder::Making::Private);
    if (!folder.isOpen())
        return refused(reason, folder.reason());
    narrowPrivateFolder(path, folder.fd());
    return true;
}

bool MakeNewPrivateFolder(const QString &path, QString *reason)
{
    const QString folder = cleanAbsolute(path);
    const QString parentPath = QFileInfo(folder).path();
    const OwnFolder parent(parentPath, OwnFolder::Making::Private);
    if (!parent.isOpen()) {
        // A reason that names no folder is the parent's own.
        const QString &why = parent.reason();
        return refused(reason, why.startsWith(QLatin1Char('/'))
                                   ? why
                                   : parentPath + QStringLiteral("：") + why);
    }
    const QByteArray name = QFile::encodeName(QFileInfo(folder).fileName());
    if (::mkdirat(parent.fd(), name.constData(), FolderMode) != 0)
        return refused(reason, FileErrorText(errno));
    settleNewFolder(parent.fd(), name, OwnFolder::Making::Private);
    return true;
}

void RequirePrivateFolder(const QString &path)
{
    QString reason;
    if (!MakePrivateFolder(path, &reason))
        throw AppException(FolderFailureText(path, reason));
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
    // A new file has the mode already (but for the group's share); another user's keeps his,
    // and so does a file that a link names.
    struct stat info {};
    if (!throughLink && ::fstat(file.handle(), &info) == 0 && info.st_uid == ::geteuid()) {
        const mode_t wanted = mode_t(PrivateFileModeIn(parentOf(file.fileName())));
        if ((info.st_mode & 07777) != wanted)
            ::fchmod(file.handle(), wanted);
    }
    return true;
}

bool CreateEmptyPrivateFile(const QString &path)
{
    const mode_t mode = mode_t(PrivateFileModeIn(parentOf(path)));
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    return fd.fd() >= 0 && ::fchmod(fd.fd(), mode) == 0;
}

QString ScratchFolder(const QString &name, QString *failure)
{
    if (AppFolder.isEmpty()) {
        if (failure)
            *failure = FolderFailureText(name, FileErrorText(ENOENT));
        return {};
    }
    const QString program = cleanAbsolute(AppFolder);
    const Descriptor folder(::open(QFile::encodeName(program).constData(), FolderFlags));
    if (folder.fd() < 0) {
        if (failure)
            *failure = FolderFailureText(program, whyNoFolder(program, errno));
        return {};
    }
    // Only a name taken by something that is not the user's folder sends him beside it; a
    // folder that cannot be made (a full disk, no right to write) fails as it is.
    for (const QString &candidate : {name, userScratchName(name)}) {
        QString why;
        const Descriptor scratch(openScratch(folder.fd(), candidate, true, why));
        if (scratch.fd() >= 0)
            return program + QLatin1Char('/') + candidate;
        if (candidate != name || (why != LinkText && why != NoFolderText && why != OthersText)) {
            if (failure)
                *failure = FolderFailureText(program + QLatin1Char('/') + candidate, why);
            return {};
        }
    }
    return {};
}

QString RequireScratchFolder(const QString &name)
{
    QString failure;
    const QString folder = ScratchFolder(name, &failure);
    if (folder.isEmpty())
        throw AppException(failure);
    return folder;
}

QStringList ExistingScratchFolders(const QString &name)
{
    QStringList found;
    if (AppFolder.isEmpty())
        return found;
    const QString program = cleanAbsolute(AppFolder);
    const Descriptor folder(::open(QFile::encodeName(program).constData(), FolderFlags));
    if (folder.fd() < 0)
        return found;
    for (const QString &candidate : {name, userScratchName(name)}) {
        QString why;
        const Descriptor scratch(openScratch(folder.fd(), candidate, false, why));
        if (scratch.fd() >= 0)
            found << program + QLatin1Char('/') + candidate;
    }
    return found;
}
