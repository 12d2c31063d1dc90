#include "common/PrivateFiles.h"

#include "common/AppException.h"
#include "common/Descriptor.h"
#include "common/Globals.h"
#include "common/PathRule.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool refused(QString *reason, const QString &text, int *error = nullptr, int systemError = 0)
{
    if (reason)
        *reason = text;
    if (error)
        *error = systemError;
    return false;
}

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

FolderKind kindOf(OwnFolder::Making making)
{
    switch (making) {
    case OwnFolder::Making::Shared:
        return FolderKind::Shared;
    case OwnFolder::Making::Private:
        return FolderKind::Private;
    case OwnFolder::Making::None:
        break;
    }
    return FolderKind::Found;
}

// ---- Scratch folders ----

QString userScratchName(const QString &name)
{
    return name + QLatin1Char('-') + QString::number(::geteuid());
}

// The faults that send the user to a scratch folder of his own beside the name: it is taken by
// something that is not his folder. A folder that cannot be made (a full disk, no right to write)
// fails as it is.
bool takenByOther(FileFault fault)
{
    return fault == FileFault::Link || fault == FileFault::NotFolder ||
           fault == FileFault::OthersOwn || fault == FileFault::ForeignLink;
}

// ---- The folder the work folders lie in ----

QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.startsWith(QLatin1Char('/')))
        return home;
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return {};
}

// Where the user's state lies, as the XDG base directories have it.
QString stateHome()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.startsWith(QLatin1Char('/')))
        return state;
    const QString home = homeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/state");
}

// The user's folder for the installation whose program folder lies at the place given (every link
// resolved).
QString installationFolder(const QString &place)
{
    const QString state = stateHome();
    if (state.isEmpty())
        return {};
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(place), QCryptographicHash::Sha256).toHex();
    return state + QStringLiteral("/quorvane/") + QString::fromLatin1(key.left(16));
}

// Only the user (and root) may write the folder: it is his, and neither its group nor others
// may write it.
bool onlyTheUserWrites(int folder)
{
    struct stat info {
    };
    return ::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The scratch folders of the name in the folder that are the user's own, "<folder>/<name>" and
// "<folder>/<name>-<user id>", each reached under the rule and never through a link; nothing is
// made.
QStringList ownScratchFoldersIn(const QString &base, const QString &name)
{
    QStringList found;
    if (base.isEmpty())
        return found;
    for (const QString &candidate : {name, userScratchName(name)}) {
        const QString path = base + QLatin1Char('/') + candidate;
        if (OpenFolderByRule(path, FolderKind::UsersOwn, false).isOpen())
            found << path;
    }
    return found;
}

// WorkFolderBase, made when missing only where `make` is set.
QString workBase(bool make, QString *failure, int *error = nullptr)
{
    const auto fail = [&](const QString &folder, const QString &reason, int systemError) {
        refused(failure, FolderFailureText(folder, reason), error, systemError);
        return QString();
    };
    if (AppFolder.isEmpty())
        return fail(QStringLiteral("."), FileErrorText(ENOENT), ENOENT);
    const QString program = cleanAbsolute(AppFolder);
    const HeldFolder folder = OpenFolderByRule(program);
    if (!folder.isOpen())
        return fail(program, folder.reason, folder.error);
    if (onlyTheUserWrites(folder.fd.fd()))
        return program;
    const QString own = installationFolder(folder.path);
    if (own.isEmpty())
        return fail(QStringLiteral("~/.local/state/quorvane"), FileErrorText(ENOENT), ENOENT);
    const HeldFolder base = OpenFolderByRule(own, FolderKind::UsersOwn, make);
    return base.isOpen() ? own : fail(own, base.reason, base.error);
}

// The open flags of a QFile open mode, as QFile gives them to the system.
int openFlagsOf(QIODevice::OpenMode mode)
{
    const bool reads = mode & QIODevice::ReadOnly;
    const bool writes = mode & (QIODevice::WriteOnly | QIODevice::Append);
    int flags = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (writes)
        flags |= O_CREAT;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    else if (writes && (mode & QIODevice::Truncate || !reads))
        flags |= O_TRUNC;
    return flags;
}

} // namespace

QString FolderFailureText(const QString &folder, const QString &reason)
{
    return QStringLiteral("无法创建目录：%1（%2）").arg(folder, reason);
}

OwnFolder::OwnFolder(const QString &path, Making making) : path_(path)
{
    HeldFolder held = OpenFolderByRule(path, kindOf(making));
    reason_ = held.reason;
    faultAt_ = held.faultAt;
    fault_ = held.fault;
    error_ = held.error;
    fd_ = held.fd.release();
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

bool MakePrivateFolder(const QString &path, QString *reason)
{
    const OwnFolder folder(path, OwnFolder::Making::Private);
    return folder.isOpen() || refused(reason, folder.reason());
}

bool MakeNewOwnWorkFolder(const QString &path, QString *reason, int *error)
{
    const QString folder = cleanAbsolute(path);
    const QString parentPath = QFileInfo(folder).path();
    const OwnFolder parent(parentPath, OwnFolder::Making::Private);
    if (!parent.isOpen())
        return refused(reason,
                       parent.faultAt() + QStringLiteral("：") +
                           FileFaultText(parent.fault(), parent.error()),
                       error, parent.error());
    const QByteArray name = QFile::encodeName(QFileInfo(folder).fileName());
    if (::mkdirat(parent.fd(), name.constData(), 0700) != 0) {
        const int failed = errno;
        return refused(reason, FileErrorText(failed), error, failed);
    }
    // Settled to 0700 on its own descriptor, whatever the folder it lies in hands down.
    const HeldFolder made = OpenFolderByRule(folder, FolderKind::UsersOwn, false);
    return made.isOpen() || refused(reason, made.reason, error, made.error);
}

void RequirePrivateFolder(const QString &path)
{
    const OwnFolder folder(path, OwnFolder::Making::Private);
    if (!folder.isOpen())
        throw AppException(folder.failureText(), folder.error());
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
        throw AppException(folder.failureText(), folder.error());
}

bool OpenPrivateFile(QFile &file, QIODevice::OpenMode mode, PrivateFileOpening *done)
{
    const WritePlace place = FindWritePlace(file.fileName(), TargetLinks::Follow);
    if (!place.ok())
        return false;
    const int folder = place.folder.fd();
    // Another member's link is not followed: the file takes its name.
    if (!place.replacedForeignLink.isEmpty()) {
        if (::unlinkat(folder, place.name.constData(), 0) != 0 && errno != ENOENT)
            return false;
        if (done)
            done->replacedLink = place.replacedForeignLink;
    }
    ModeFolder folderInfo;
    if (!ReadModeFolder(folder, folderInfo))
        return false;
    const mode_t wanted = PrivateFileMode(folderInfo);
    // The open of a pipe waits for its other end for ever, and that of a device may start it.
    struct stat info {
    };
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    Descriptor fd(KeepRegularFileDescriptor(
        ::openat(folder, place.name.constData(),
                 openFlagsOf(mode) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, wanted),
        info, opening, error));
    if (fd.fd() < 0)
        return false;
    // Another user's file keeps his mode and group, and so does a file that a link names. So
    // does one of several names: whoever put the name beside another file of the user's (root,
    // or anyone where the system lets links to others' files be made) chose which file it is.
    if (!place.throughLink &&
        SetOwnFileModeInFolder(fd.fd(), folderInfo, wanted) == OwnFileMode::SeveralNames && done)
        done->keptMode = place.path();
    if (!file.open(fd.fd(), mode, QFileDevice::AutoCloseHandle))
        return false;
    fd.release();
    return true;
}

bool CreateEmptyPrivateFile(const QString &path)
{
    const WritePlace place = FindWritePlace(path, TargetLinks::Replace);
    ModeFolder folderInfo;
    if (!place.ok() || !ReadModeFolder(place.folder.fd(), folderInfo))
        return false;
    const mode_t mode = PrivateFileMode(folderInfo);
    const Descriptor fd(::openat(place.folder.fd(), place.name.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    return fd.fd() >= 0 && SetModeInFolder(fd.fd(), folderInfo, mode) == 0;
}

QString WorkFolderBase(QString *failure)
{
    return workBase(true, failure);
}

QString ScratchFolder(const QString &name, QString *failure, int *error)
{
    const QString base = workBase(true, failure, error);
    if (base.isEmpty())
        return {};
    for (const QString &candidate : {name, userScratchName(name)}) {
        const QString path = base + QLatin1Char('/') + candidate;
        const HeldFolder scratch = OpenFolderByRule(path, FolderKind::UsersOwn);
        if (scratch.isOpen())
            return path;
        if (candidate != name || !takenByOther(scratch.fault)) {
            refused(failure, FolderFailureText(path, scratch.reason), error, scratch.error);
            return {};
        }
    }
    return {};
}

QString RequireScratchFolder(const QString &name)
{
    QString failure;
    int error = 0;
    const QString folder = ScratchFolder(name, &failure, &error);
    if (folder.isEmpty())
        throw AppException(failure, error);
    return folder;
}

QStringList ExistingScratchFolders(const QString &name)
{
    return ownScratchFoldersIn(workBase(false, nullptr), name);
}

QStringList EarlierScratchFolders(const QString &name)
{
    if (AppFolder.isEmpty())
        return {};
    const QString program = cleanAbsolute(AppFolder);
    const HeldFolder folder = OpenFolderByRule(program);
    // Where only the user writes the program folder his work folders lie there still.
    if (!folder.isOpen() || onlyTheUserWrites(folder.fd.fd()))
        return {};
    // Each name looked at in the program folder held, without following a link and without
    // changing its mode: a folder that stays keeps it.
    QStringList found;
    for (const QString &candidate : {name, userScratchName(name)}) {
        struct stat info {
        };
        if (::fstatat(folder.fd.fd(), QFile::encodeName(candidate).constData(), &info,
                      AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
            found << program + QLatin1Char('/') + candidate;
    }
    return found;
}
