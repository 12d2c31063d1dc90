#include "common/PathRule.h"

#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <atomic>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// As many links as the system itself follows in one path.
constexpr int MaxLinkHops = 40;
// Tries at a name that another writer makes or removes at the same moment.
constexpr int MaxRaces = 8;

const QString LinkText = QStringLiteral("是符号链接");
const QString NoFolderText = QStringLiteral("不是文件夹");
const QString OthersText = QStringLiteral("属于其他用户");
const QString LoopText = QStringLiteral("符号链接形成循环");
const QString NotRegularText = QStringLiteral("不是普通文件");

std::atomic<long long> walkSteps{0};

// One name to go through, and which name of the given path it stands for (a link's target stands
// for the link).
struct Step {
    QByteArray name;
    int origin = 0;
    bool viaLink = false;
};

QList<QByteArray> partsOf(const QByteArray &path)
{
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            parts << part;
    return parts;
}

QList<Step> stepsOf(const QList<QByteArray> &parts, int origin, bool viaLink)
{
    QList<Step> steps;
    for (int i = 0; i < parts.size(); ++i)
        steps << Step{parts[i], viaLink ? origin : origin + i, viaLink};
    return steps;
}

// The path, absolute and not cleaned: ".." after a link means what it means to the system.
QByteArray absolutePath(const QString &path)
{
    const QByteArray raw = QFile::encodeName(path);
    return raw.startsWith('/') ? raw : QFile::encodeName(QDir::currentPath()) + '/' + raw;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray parentOf(const QByteArray &folder)
{
    const qsizetype slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : folder.left(slash);
}

// What a link holds; empty (with errno) when it cannot be read.
QByteArray readLink(int link)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(link, "", target.data(), size_t(target.size()));
    if (size <= 0 || size >= target.size()) {
        if (size >= 0)
            errno = ENAMETOOLONG;
        return {};
    }
    target.truncate(size);
    return target;
}

// The mode a folder the program has just made takes in its parent.
mode_t newFolderMode(FolderKind kind, const struct stat &parent, mode_t made)
{
    switch (kind) {
    case FolderKind::Private:
        return IsGroupShared(parent) ? 02770 : 0700;
    case FolderKind::UsersOwn:
        return 0700;
    case FolderKind::Found:
    case FolderKind::Shared:
        break;
    }
    return IsGroupShared(parent) ? (made & 0777) | S_ISGID | S_IRWXG : made & 07777;
}

// The mode a folder of the user's own that is there already is narrowed to, or 0 to keep it.
mode_t narrowedFolderMode(FolderKind kind, const struct stat &parent, const struct stat &folder)
{
    if (folder.st_uid != ::geteuid())
        return 0;
    const mode_t mode = folder.st_mode & 07777;
    if (kind == FolderKind::UsersOwn)
        return mode == 0700 ? 0 : 0700;
    // A folder the installation set up for its group keeps its mode.
    if (kind != FolderKind::Private || IsGroupShared(folder))
        return 0;
    const mode_t allowed = IsGroupShared(parent) ? 02770 : 0700;
    return (mode & ~allowed) != 0 ? allowed : 0;
}

// A walk through folders under the rule, each name opened in the folder before it.
class FolderWalk
{
  public:
    // The names of the given path, for the reasons of failures.
    explicit FolderWalk(QList<QByteArray> shown) : shown_(std::move(shown)) {}

    bool startAtRoot()
    {
        folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        path = "/";
        return folder.fd() >= 0;
    }

    // Goes through the steps from the folder reached so far, making missing folders of the kind,
    // and leaves the last one open (for reading where it may be read). False with the reason.
    bool go(QList<Step> steps, FolderKind kind)
    {
        int hops = 0;
        int races = 0;
        bool lastThroughLink = false;
        bool lastMade = false;
        struct stat parentInfo {
        };
        while (!steps.isEmpty()) {
            const Step step = steps.takeFirst();
            const bool last = steps.isEmpty();
            walkSteps.fetch_add(1, std::memory_order_relaxed);
            if (step.name == "..") {
                Descriptor up(::openat(folder.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (up.fd() < 0)
                    return failed(step, errno);
                folder = std::move(up);
                path = parentOf(path);
                lastThroughLink = true; // never narrowed: it is no folder of this path's own
                continue;
            }
            Descriptor entry(
                ::openat(folder.fd(), step.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat info {
            };
            if (entry.fd() < 0 || ::fstat(entry.fd(), &info) != 0) {
                const int error = errno;
                const FolderKind making = kindOf(kind, last);
                if (error != ENOENT || making == FolderKind::Found || !make || step.viaLink)
                    return failed(step, error);
                if (++races > MaxRaces)
                    return failed(step, EAGAIN);
                const int made = makeFolder(step.name, making);
                if (made != 0 && made != EEXIST)
                    return failed(step, made);
                lastMade = lastMade || (last && made == 0);
                steps.prepend(step); // opened as any folder, by the next round
                continue;
            }
            if (S_ISLNK(info.st_mode)) {
                struct stat here {
                };
                if (::fstat(folder.fd(), &here) != 0)
                    return failed(step, errno);
                if (!MayFollowLink(here, info))
                    return refused(step, ForeignLinkText);
                if (++hops > MaxLinkHops)
                    return refused(step, LoopText);
                const QByteArray target = readLink(entry.fd());
                if (target.isEmpty())
                    return failed(step, errno);
                if (target.startsWith('/') && !startAtRoot())
                    return failed(step, errno);
                steps = stepsOf(partsOf(target), step.origin, true) + steps;
                lastThroughLink = last;
                continue;
            }
            if (!S_ISDIR(info.st_mode))
                return refused(step, NoFolderText);
            if (last) {
                if (::fstat(folder.fd(), &parentInfo) != 0)
                    return failed(step, errno);
                lastThroughLink = lastThroughLink || step.viaLink;
                lastStep_ = step;
            }
            folder = std::move(entry);
            path = joined(path, step.name);
        }
        return settle(kind, parentInfo, lastThroughLink, lastMade);
    }

    // Missing folders of a kind other than Found are made.
    bool make = true;
    // A folder that may be written but not read (a drop box) is kept as reached.
    bool readable = true;
    Descriptor folder;
    QByteArray path;
    QString reason;
    int error = 0;

  private:
    // Folders made on the way to a work folder of the user's own are private ones.
    static FolderKind kindOf(FolderKind kind, bool last)
    {
        return kind == FolderKind::UsersOwn && !last ? FolderKind::Private : kind;
    }

    // Makes the folder in the current one with the mode of its kind, set on its descriptor: the
    // umask and the set-group-ID bit a folder inherits change what mkdir was given. 0 or the
    // error (EEXIST when another writer came first).
    int makeFolder(const QByteArray &name, FolderKind kind)
    {
        const mode_t asked = kind == FolderKind::Shared ? 0777 : 0700;
        if (::mkdirat(folder.fd(), name.constData(), asked) != 0)
            return errno;
        const Descriptor made(::openat(folder.fd(), name.constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat parent {
        };
        struct stat info {
        };
        if (made.fd() >= 0 && ::fstat(folder.fd(), &parent) == 0 && ::fstat(made.fd(), &info) == 0)
            ::fchmod(made.fd(), newFolderMode(kind, parent, info.st_mode));
        return 0;
    }

    // Opens the folder reached for reading and gives a folder of the user's own the mode its kind
    // keeps. A folder reached through a link keeps its mode, and is no work folder of his own.
    bool settle(FolderKind kind, const struct stat &parentInfo, bool throughLink, bool made)
    {
        Descriptor opened(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (opened.fd() < 0) {
            if (readable || errno != EACCES)
                return failed(lastStep_, errno);
            return true;
        }
        folder = std::move(opened);
        const bool reached = lastStep_.name.size() > 0; // not the root itself
        if (!reached || made || (kind != FolderKind::Private && kind != FolderKind::UsersOwn))
            return true;
        struct stat info {
        };
        if (::fstat(folder.fd(), &info) != 0)
            return failed(lastStep_, errno);
        if (kind == FolderKind::UsersOwn && throughLink)
            return refused(lastStep_, LinkText);
        if (kind == FolderKind::UsersOwn && info.st_uid != ::geteuid())
            return refused(lastStep_, OthersText);
        if (const mode_t narrowed = throughLink ? 0 : narrowedFolderMode(kind, parentInfo, info))
            ::fchmod(folder.fd(), narrowed);
        return true;
    }

    // A name of a link's target that is missing: the link names nothing.
    bool failed(const Step &step, int systemError)
    {
        error = systemError;
        if (step.viaLink && systemError == ENOENT)
            return refused(step, LinkText);
        return refused(step, FileErrorText(systemError));
    }

    bool refused(const Step &step, const QString &why)
    {
        const QString at = shownPrefix(step.origin);
        reason = at == shownPrefix(int(shown_.size()) - 1) ? why : at + QStringLiteral("：") + why;
        folder = Descriptor();
        return false;
    }

    QString shownPrefix(int origin) const
    {
        QByteArray at;
        for (int i = 0; i <= origin && i < shown_.size(); ++i)
            at += '/' + shown_[i];
        return QFile::decodeName(at.isEmpty() ? QByteArray("/") : at);
    }

    QList<QByteArray> shown_;
    Step lastStep_;
};

} // namespace

bool MayFollowLink(const struct stat &folder, const struct stat &link)
{
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == 0 || link.st_uid == folder.st_uid;
}

bool IsGroupShared(const struct stat &folder)
{
    return S_ISDIR(folder.st_mode) && (folder.st_mode & S_ISGID) && (folder.st_mode & S_IWGRP);
}

mode_t PrivateFileMode(const struct stat &folder)
{
    return IsGroupShared(folder) ? 0660 : 0600;
}

mode_t WrittenFileMode(FileAccess access, bool ownerRuns, const struct stat &folder,
                       const struct stat *replaced, bool throughLink, mode_t made)
{
    if (access == FileAccess::PrivateProgram)
        return 0700;
    mode_t mode = made & 0777;
    if (replaced && (throughLink || access == FileAccess::Shared))
        mode = replaced->st_mode & 0777;
    else if (access == FileAccess::Private)
        mode = PrivateFileMode(folder);
    else if (IsGroupShared(folder))
        mode |= S_IRGRP | S_IWGRP;
    if (ownerRuns)
        mode |= S_IXUSR;
    return mode;
}

HeldFolder OpenFolderByRule(const QString &path, FolderKind kind, bool make)
{
    HeldFolder held;
    if (path.isEmpty()) {
        held.error = ENOENT;
        held.reason = FileErrorText(ENOENT);
        return held;
    }
    const QList<QByteArray> parts = partsOf(absolutePath(path));
    FolderWalk walk(parts);
    walk.make = make;
    if (!walk.startAtRoot() || !walk.go(stepsOf(parts, 0, false), kind)) {
        held.reason = walk.reason.isEmpty() ? FileErrorText(errno) : walk.reason;
        held.error = walk.error;
        return held;
    }
    held.fd = std::move(walk.folder);
    held.path = QFile::decodeName(walk.path);
    return held;
}

QString WritePlace::path() const
{
    return QFile::decodeName(joined(QFile::encodeName(folderPath), name));
}

WritePlace FindWritePlace(const QString &path, TargetLinks links, FolderKind folders)
{
    WritePlace place;
    const auto refuse = [&](const QString &why, int error = 0) {
        place.folder = Descriptor();
        place.failure = error != 0 ? FileErrorText(error) : why;
        place.error = error;
        return std::move(place);
    };
    QList<QByteArray> parts = partsOf(absolutePath(path));
    if (parts.isEmpty() || parts.last() == "..")
        return refuse(NotRegularText);
    FolderWalk walk(parts);
    walk.readable = false;
    QByteArray name = parts.takeLast();
    const int linkOrigin = int(parts.size());
    if (!walk.startAtRoot() || !walk.go(stepsOf(parts, 0, false), folders))
        return refuse(walk.reason.isEmpty() ? FileErrorText(errno) : walk.reason, walk.error);
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        walkSteps.fetch_add(1, std::memory_order_relaxed);
        const Descriptor entry(
            ::openat(walk.folder.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {
        };
        struct stat here {
        };
        if (entry.fd() < 0 && errno != ENOENT)
            return refuse({}, errno);
        if (entry.fd() >= 0 && ::fstat(entry.fd(), &info) != 0)
            return refuse({}, errno);
        const bool link = entry.fd() >= 0 && S_ISLNK(info.st_mode);
        if (entry.fd() >= 0 && !link && !S_ISREG(info.st_mode))
            return refuse(NotRegularText);
        if (link && links == TargetLinks::Follow && ::fstat(walk.folder.fd(), &here) != 0)
            return refuse({}, errno);
        if (!link || links == TargetLinks::Replace || !MayFollowLink(here, info)) {
            if (link && links == TargetLinks::Follow)
                place.replacedForeignLink = QFile::decodeName(joined(walk.path, name));
            place.folder = std::move(walk.folder);
            place.folderPath = QFile::decodeName(walk.path);
            place.name = name;
            return place;
        }
        const QByteArray raw = readLink(entry.fd());
        if (raw.isEmpty())
            return refuse({}, errno);
        QList<QByteArray> target = partsOf(raw);
        if (target.isEmpty() || target.last() == "..")
            return refuse(NotRegularText); // it names a folder
        if (raw.startsWith('/') && !walk.startAtRoot())
            return refuse({}, errno);
        name = target.takeLast();
        place.throughLink = true;
        if (!walk.go(stepsOf(target, linkOrigin, true), FolderKind::Found))
            return refuse(walk.reason, walk.error);
    }
    return refuse(LoopText);
}

long long RuleWalkSteps()
{
    return walkSteps.load(std::memory_order_relaxed);
}

int OpenOwnFileAt(int folder, const QByteArray &name, int flags)
{
    const int fd =
        ::openat(folder, name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {
    };
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (info.st_uid != ::geteuid())
        error = EPERM;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
