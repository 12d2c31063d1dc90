#include "common/Folders.h"

#include "common/Descriptor.h"
#include "common/PathRule.h"
#include "common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QList<QByteArray> namesIn(int folder, int *error = nullptr)
{
    QList<QByteArray> names;
    // A descriptor of its own (closedir() closes it), read from the start whatever was read
    // through the folder's.
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir) {
        if (error)
            *error = errno;
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
        errno = 0;
    }
    if (errno != 0 && error)
        *error = errno;
    ::closedir(dir);
    return names;
}

// Removes everything in the open folder, each name relative to it: a link is removed itself, a
// folder is opened without following a link and emptied before it goes.
bool emptyAt(int folder)
{
    bool all = true;
    for (const QByteArray &name : namesIn(folder)) {
        struct stat info {
        };
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const Descriptor inner(::openat(folder, name.constData(), FolderFlags));
            if (inner.fd() >= 0)
                all = emptyAt(inner.fd()) && all;
        }
        if (::unlinkat(folder, name.constData(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0)
            all = false;
    }
    return all;
}

// True when everything in the open folder, and below it, is the user's own (links themselves).
bool allOwnAt(int folder)
{
    for (const QByteArray &name : namesIn(folder)) {
        struct stat info {
        };
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            info.st_uid != ::geteuid())
            return false;
        if (!S_ISDIR(info.st_mode))
            continue;
        const Descriptor inner(::openat(folder, name.constData(), FolderFlags));
        if (inner.fd() < 0 || !allOwnAt(inner.fd()))
            return false;
    }
    return true;
}

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The folder a name lies in, for work relative to it: links on the way are the installation's,
// followed as the rule of common/PathRule.h follows them. errno tells why there is none.
int openFolderOf(const QString &path)
{
    HeldFolder folder = OpenFolderByRule(QFileInfo(path).path());
    if (!folder.isOpen())
        errno = folder.error != 0 ? folder.error : EPERM;
    return folder.fd.release();
}

// A name in the folder that holds it, opened under the rule: the work on the name goes through
// the folder's descriptor. No folder (errno telling why) where it cannot be had.
struct NameInFolder {
    Descriptor folder;
    QByteArray name;
};

NameInFolder nameInFolder(const QString &path)
{
    const QString clean = cleanAbsolute(path);
    NameInFolder at;
    at.name = QFile::encodeName(QFileInfo(clean).fileName());
    at.folder = Descriptor(openFolderOf(clean)); // the last call: errno is its own
    return at;
}

} // namespace

QList<QByteArray> NamesInFolder(int folder, int *error)
{
    return namesIn(folder, error);
}

bool EmptyFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const NameInFolder at = nameInFolder(folder);
    if (at.folder.fd() < 0)
        return false;
    const Descriptor own(::openat(at.folder.fd(), at.name.constData(), FolderFlags));
    return own.fd() >= 0 && emptyAt(own.fd());
}

bool RemoveFolderTree(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const NameInFolder at = nameInFolder(folder);
    if (at.folder.fd() < 0)
        return false;
    const int parent = at.folder.fd();
    struct stat info {
    };
    if (::fstatat(parent, at.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISLNK(info.st_mode))
        return ::unlinkat(parent, at.name.constData(), 0) == 0;
    if (!S_ISDIR(info.st_mode))
        return false;
    {
        const Descriptor tree(::openat(parent, at.name.constData(), FolderFlags));
        if (tree.fd() < 0)
            return false;
        emptyAt(tree.fd());
    }
    return ::unlinkat(parent, at.name.constData(), AT_REMOVEDIR) == 0;
}

bool RemoveOwnFolderTree(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const NameInFolder at = nameInFolder(folder);
    if (at.folder.fd() < 0)
        return false;
    const Descriptor tree(::openat(at.folder.fd(), at.name.constData(), FolderFlags));
    struct stat info {
    };
    if (tree.fd() < 0 || ::fstat(tree.fd(), &info) != 0 || info.st_uid != ::geteuid() ||
        !allOwnAt(tree.fd()))
        return false;
    emptyAt(tree.fd());
    return ::unlinkat(at.folder.fd(), at.name.constData(), AT_REMOVEDIR) == 0;
}

bool RemoveOwnFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const NameInFolder at = nameInFolder(path);
    if (at.folder.fd() < 0)
        return errno == ENOENT;
    return ::unlinkat(at.folder.fd(), at.name.constData(), 0) == 0 || errno == ENOENT;
}

void EmptyScratchFolders(const QString &name)
{
    for (const QString &folder : ExistingScratchFolders(name))
        EmptyFolder(folder);
}

void RemoveScratchFolders(const QString &name)
{
    for (const QString &folder : ExistingScratchFolders(name))
        RemoveFolderTree(folder);
}
