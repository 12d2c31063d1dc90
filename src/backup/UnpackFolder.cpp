/*
 * Turns entry names into files below one root folder by walking their folder parts from a held
 * descriptor. create and remove both go through folderOf, which keeps the last folder it reached,
 * so a run of entries from one folder walks the path once. The descriptor folderOf hands out still
 * belongs to the object and must not be closed or kept by its caller.
 */
#include "backup/UnpackFolder.h"

#include "common/AppException.h"
#include "common/WholeFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

// O_NOFOLLOW guards only the last component of a path, which is why folderOf opens one part at a
// time.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QString folderPart(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : name.left(slash);
}

QByteArray leafOf(const QString &name)
{
    return QFile::encodeName(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
}

// The folder of the name in the open folder, made private first where it is missing and
// `make` asks for it.
Descriptor openBelow(int folder, const QByteArray &name, bool make)
{
    Descriptor opened(::openat(folder, name.constData(), FolderFlags));
    if (opened.fd() >= 0 || errno != ENOENT || !make)
        return opened;
    // EEXIST passes because the folder may have appeared since the first open; the second open
    // decides whether it really is a folder.
    if (::mkdirat(folder, name.constData(), 0700) != 0 && errno != EEXIST)
        return opened;
    return Descriptor(::openat(folder, name.constData(), FolderFlags));
}

} // namespace

UnpackFolder::UnpackFolder(const QString &path) : root_(path, OwnFolder::Making::Private)
{
    if (!root_.isOpen())
        throw AppException(root_.failureText(), root_.error());
}

int UnpackFolder::folderOf(const QString &name, bool make)
{
    const QString folder = folderPart(name);
    if (folder.isEmpty())
        return root_.fd();
    if (held_.fd() >= 0 && folder == heldName_)
        return held_.fd();
    // Letting go first means a walk that fails leaves nothing held, so a stale heldName_ cannot
    // match on the next call.
    held_ = Descriptor();
    Descriptor current;
    for (const QString &part : folder.split(QLatin1Char('/'))) {
        Descriptor next =
            openBelow(current.fd() >= 0 ? current.fd() : root_.fd(), QFile::encodeName(part), make);
        if (next.fd() < 0)
            return -1;
        current = std::move(next);
    }
    held_ = std::move(current);
    heldName_ = folder;
    return held_.fd();
}

Descriptor UnpackFolder::create(const QString &name)
{
    const int folder = folderOf(name, true);
    Descriptor file(folder < 0
                        ? -1
                        : ::openat(folder, leafOf(name).constData(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd() < 0)
        throw AppException(FileErrorText(errno));
    return file;
}

void UnpackFolder::remove(const QString &name)
{
    const int folder = folderOf(name, false);
    if (folder >= 0)
        ::unlinkat(folder, leafOf(name).constData(), 0);
}
