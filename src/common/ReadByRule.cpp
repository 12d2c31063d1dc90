#include "common/ReadByRule.h"

#include "common/FailureReasons.h"
#include "common/Folders.h"
#include "common/PathRule.h"
#include "common/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace
{

FileForReading refused(const QString &reason, int error)
{
    FileForReading file;
    file.reason = reason;
    file.error = error;
    return file;
}

// The names in the folder, sorted, without "." and ".."; empty with errno when it cannot be read.
std::optional<QList<QByteArray>> entryNames(int folder)
{
    int error = 0;
    QList<QByteArray> names = NamesInFolder(folder, &error);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// How many folders of a listing stay open for the files found in them; the files of any further
// folder are opened by their paths, so that a tree of very many folders never runs the process
// out of descriptors.
constexpr int MostListedFolders = 64;

// A regular file opened by its name in the folder, without following a link and without waiting.
FileForReading openInFolder(int folder, const QByteArray &name)
{
    FileForReading file;
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    // Without waiting: a pipe put under the name since it was looked at never blocks the open.
    file.fd = Descriptor(KeepRegularFileDescriptor(
        ::openat(folder, name.constData(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
        file.info, opening, error));
    if (!file.ok())
        return refused(FileOpeningFailure(opening, error), error);
    return file;
}

class FolderLister
{
  public:
    FolderLister(const QString &base, FolderListing &listing) : base_(base), listing_(listing) {}

    // Lists the folder held, whose entries are named after the prefix. The files found in it keep
    // it open, so that each is opened in it later.
    void list(const ListedFolder &folder, const QString &prefix)
    {
        const auto names = entryNames(folder->fd());
        if (!names) {
            leaveOut(prefix.isEmpty() ? base_ : pathOf(prefix.chopped(1)), FileErrorText(errno));
            return;
        }
        const ListedFolder kept = listedFolders_ < MostListedFolders ? folder : ListedFolder();
        bool keptOpen = false;
        for (const QByteArray &name : *names)
            keptOpen |= look(folder->fd(), kept, name, prefix + QFile::decodeName(name));
        if (keptOpen && kept)
            ++listedFolders_;
    }

  private:
    // One entry, looked at without following a link. True when it is a file of this folder.
    bool look(int folder, const ListedFolder &kept, const QByteArray &name, const QString &relative)
    {
        struct stat info {
        };
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) // gone meanwhile: nothing to copy
                leaveOut(pathOf(relative), FileErrorText(errno));
            return false;
        }
        if (S_ISREG(info.st_mode)) {
            listing_.files << FoundFile{pathOf(relative), relative, info, kept, name};
            return true;
        }
        if (S_ISDIR(info.st_mode)) {
            const auto inner = std::make_shared<const Descriptor>(::openat(
                folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner->fd() < 0)
                leaveOut(pathOf(relative), FileErrorText(errno));
            else
                list(inner, relative + QLatin1Char('/'));
        } else if (S_ISLNK(info.st_mode)) {
            lookThroughLink(relative);
        }
        return false;
    }

    // A link gives the file it names where the rule follows it; a link to a folder is not
    // followed, and one that names nothing gives nothing.
    void lookThroughLink(const QString &relative)
    {
        const QString path = pathOf(relative);
        if (OpenFolderByRule(path, FolderKind::Found, false).isOpen())
            return;
        const FileForReading file = OpenFileByRule(path);
        if (file.ok())
            listing_.files << FoundFile{path, relative, file.info, {}, {}};
        else if (file.error != ENOENT)
            leaveOut(path, file.reason);
    }

    QString pathOf(const QString &relative) const { return base_ + QLatin1Char('/') + relative; }

    void leaveOut(const QString &path, const QString &reason)
    {
        listing_.leftOut << LeftOutFile{path, reason};
    }

    QString base_;
    FolderListing &listing_;
    int listedFolders_ = 0; // the folders kept open for their files
};

} // namespace

FileForReading OpenFileByRule(const QString &path)
{
    const WritePlace place = FindWritePlace(path, TargetLinks::Follow);
    if (!place.ok())
        return refused(place.failure, place.error);
    if (!place.replacedForeignLink.isEmpty()) {
        // The name itself, or a link that a link the rule follows leads to.
        return refused(place.throughLink
                           ? place.replacedForeignLink + QStringLiteral("：") + ForeignLinkText
                           : ForeignLinkText,
                       0);
    }
    return openInFolder(place.folder.fd(), place.name);
}

FileForReading OpenFoundFile(const FoundFile &file)
{
    return file.folder ? openInFolder(file.folder->fd(), file.name) : OpenFileByRule(file.path);
}

QString OpenForReadingByRule(QFile &file)
{
    FileForReading opened = OpenFileByRule(file.fileName());
    if (!opened.ok())
        return opened.reason;
    errno = 0;
    if (!file.open(opened.fd.fd(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return FileErrorText(LastSystemError());
    opened.fd.release();
    return {};
}

QString ReadOpenedFile(int fd, qint64 limit, QByteArray &bytes)
{
    bytes.clear();
    constexpr qint64 Chunk = 64 * 1024;
    while (bytes.size() <= limit) {
        const qsizetype had = bytes.size();
        const qint64 wanted = std::min(Chunk, limit + 1 - had);
        bytes.resize(had + qsizetype(wanted));
        const ssize_t n = ::read(fd, bytes.data() + had, size_t(wanted));
        if (n < 0 && errno == EINTR) {
            bytes.resize(had);
            continue;
        }
        if (n < 0) {
            const int error = errno;
            bytes.clear();
            return FileErrorText(error);
        }
        bytes.resize(had + n);
        if (n == 0)
            break;
    }
    return {};
}

QString ReadFailureText(const QString &file, const QString &reason)
{
    return QStringLiteral("无法读取文件：%1（%2）").arg(file, reason);
}

FileCopyResult CopyFileByRule(const QString &source, const QString &target,
                              WholeFileOptions options)
{
    const FileForReading in = OpenFileByRule(source);
    if (!in.ok())
        return {true, in.reason};
    return CopyFileWhole(in.fd.fd(), target, options);
}

FolderListing ListFilesByRule(const QString &folder)
{
    FolderListing listing;
    HeldFolder held = OpenFolderByRule(folder, FolderKind::Found, false);
    if (!held.isOpen()) {
        if (held.error != ENOENT)
            listing.leftOut << LeftOutFile{folder, held.reason};
        return listing;
    }
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    FolderLister(base, listing)
        .list(std::make_shared<const Descriptor>(std::move(held.fd)), QString());
    return listing;
}
