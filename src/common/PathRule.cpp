#include "common/PathRule.h"

#include "common/Globals.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// As many links as the system itself follows in one path.
constexpr int MaxLinkHops = 40;
// Tries at a name that another writer makes or removes at the same moment.
constexpr int MaxRaces = 8;

// Who may have made what a walk follows: root, the running user and the installer.
struct Trust {
    uid_t user = ::geteuid();
    std::optional<uid_t> installer;
    bool trusts(uid_t owner) const
    {
        return owner == 0 || owner == user || (installer && owner == *installer);
    }
};

// A folder a walk has reached, with what the rule knows of it.
struct Reached {
    QByteArray path;
    struct stat info {
    };
    bool anchored = false;
};

bool othersMayWrite(const struct stat &folder)
{
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// True when no one but root, the user or the installer could have put the folder (its `info`)
// in the parent: the parent is anchored itself, and only its owner may write it, one of them;
// or it is a sticky folder of theirs, where only an entry's owner moves or removes the entry,
// and the folder is theirs.
bool placedByTrusted(const Reached &parent, const struct stat &info, const Trust &trust)
{
    if (!parent.anchored || !trust.trusts(parent.info.st_uid))
        return false;
    return !othersMayWrite(parent.info) ||
           ((parent.info.st_mode & S_ISVTX) && trust.trusts(info.st_uid));
}

bool followable(const Reached &folder, const struct stat &link, const Trust &trust)
{
    return trust.trusts(link.st_uid) || (folder.anchored && link.st_uid == folder.info.st_uid);
}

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
mode_t newFolderMode(FolderKind kind, bool parentShared, mode_t made)
{
    switch (kind) {
    case FolderKind::Private:
        return parentShared ? 02770 : 0700;
    case FolderKind::UsersOwn:
        return 0700;
    case FolderKind::Found:
    case FolderKind::Shared:
        break;
    }
    return parentShared ? (made & 0770) | S_ISGID | S_IRWXG : made & 07777;
}

// The mode a folder of the user's own that is there already (open at fd, reached by its own name
// in its parent) is narrowed to, or 0 to keep it.
mode_t narrowedFolderMode(FolderKind kind, int fd, const struct stat &folder)
{
    if (folder.st_uid != ::geteuid())
        return 0;
    const mode_t mode = folder.st_mode & 07777;
    if (kind == FolderKind::UsersOwn)
        return mode == 0700 ? 0 : 0700;
    // A folder the installation set up for its group keeps its mode.
    if (kind != FolderKind::Private || (mode & ~mode_t(0700)) == 0 || IsGroupShared(fd, folder))
        return 0;
    const Descriptor parent(::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat parentInfo {
    };
    const bool parentShared = parent.fd() >= 0 && ::fstat(parent.fd(), &parentInfo) == 0 &&
                              IsGroupShared(parent.fd(), parentInfo);
    const mode_t allowed = parentShared ? 02770 : 0700;
    return (mode & ~allowed) != 0 ? allowed : 0;
}

// True when the folder open at fd is the program folder or lies below it, on the folders the
// system finds above it.
bool isInstallationFolder(int fd, const struct stat &folder)
{
    const QString program = AppFolder;
    struct stat top {
    };
    if (program.isEmpty() || ::stat(absolutePath(program).constData(), &top) != 0)
        return false;
    Descriptor held;
    int at = fd;
    struct stat here = folder;
    for (int depth = 0; depth < PATH_MAX / 2; ++depth) {
        if (here.st_dev == top.st_dev && here.st_ino == top.st_ino)
            return true;
        Descriptor above(::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat info {
        };
        if (above.fd() < 0 || ::fstat(above.fd(), &info) != 0 ||
            (info.st_dev == here.st_dev && info.st_ino == here.st_ino)) // the root
            return false;
        held = std::move(above);
        at = held.fd();
        here = info;
    }
    return false;
}

// A walk through folders under the rule, each name opened in the folder before it. The walk
// keeps what it knows of every folder above the one reached, for "..".
class FolderWalk
{
  public:
    // The names of the given path, for the reasons of failures.
    FolderWalk(QList<QByteArray> shown, Trust trust)
        : shown_(std::move(shown)), trust_(std::move(trust))
    {
    }

    bool startAtRoot()
    {
        chain_.clear();
        folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        Reached root;
        root.path = "/";
        root.anchored = true;
        if (folder.fd() < 0 || ::fstat(folder.fd(), &root.info) != 0)
            return false;
        chain_.push_back(std::move(root));
        return true;
    }

    // Goes through the steps from the folder reached so far, making missing folders of the kind,
    // and leaves the last one open (for reading where it may be read). False with the reason.
    bool go(QList<Step> steps, FolderKind kind)
    {
        int hops = 0;
        int races = 0;
        // The folder reached stands at its name through a link (or is the one above a name):
        // it is no folder of this path's own, and keeps its mode.
        bool throughLink = false;
        bool lastMade = false;
        while (!steps.isEmpty()) {
            const Step step = steps.takeFirst();
            const bool last = steps.isEmpty();
            walkSteps.fetch_add(1, std::memory_order_relaxed);
            if (step.name == "..") {
                if (!up())
                    return failed(step, errno);
                throughLink = last;
                if (last)
                    lastStep_ = step;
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
                if (!followable(here(), info, trust_))
                    return refused(step, FileFault::ForeignLink);
                if (++hops > MaxLinkHops)
                    return refused(step, FileFault::LinkLoop);
                const QByteArray target = readLink(entry.fd());
                if (target.isEmpty())
                    return failed(step, errno);
                if (target.startsWith('/') && !startAtRoot())
                    return failed(step, errno);
                steps = stepsOf(partsOf(target), step.origin, true) + steps;
                throughLink = last;
                if (last)
                    lastStep_ = step;
                continue;
            }
            if (!S_ISDIR(info.st_mode))
                return refused(step, FileFault::NotFolder);
            if (last) {
                throughLink = step.viaLink;
                lastStep_ = step;
            }
            enter(std::move(entry), step.name, info);
        }
        return settle(kind, throughLink, lastMade);
    }

    const Reached &here() const { return chain_.back(); }

    // Missing folders of a kind other than Found are made.
    bool make = true;
    // A folder that may be written but not read (a drop box) is kept as reached.
    bool readable = true;
    Descriptor folder; // the folder reached
    QString reason;
    FileFault fault = FileFault::None;
    int error = 0;
    QString faultAt;

  private:
    // Folders made on the way to a work folder of the user's own are private ones.
    static FolderKind kindOf(FolderKind kind, bool last)
    {
        return kind == FolderKind::UsersOwn && !last ? FolderKind::Private : kind;
    }

    void enter(Descriptor entry, const QByteArray &name, const struct stat &info)
    {
        Reached next;
        next.path = joined(here().path, name);
        next.info = info;
        next.anchored = placedByTrusted(here(), info, trust_);
        chain_.push_back(std::move(next));
        folder = std::move(entry);
    }

    // The folder above the one reached: the one the walk came through (the root's is the root).
    // Should that have moved meanwhile, the walk fails rather than guess what it knows of it.
    bool up()
    {
        Descriptor above(::openat(folder.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat info {
        };
        if (above.fd() < 0 || ::fstat(above.fd(), &info) != 0)
            return false;
        if (chain_.size() > 1) {
            const struct stat &known = chain_[chain_.size() - 2].info;
            if (known.st_dev != info.st_dev || known.st_ino != info.st_ino) {
                errno = EAGAIN;
                return false;
            }
            chain_.pop_back();
        }
        folder = std::move(above);
        return true;
    }

    // Makes the folder in the current one with the mode of its kind, set on its descriptor: the
    // umask and the set-group-ID bit a folder inherits change what mkdir was given. In a folder a
    // group shares another member may come to the name the moment it is there: such a folder is
    // made under a name of its own and takes its name only once it has its mode. 0 or the error
    // (EEXIST when another writer came first).
    int makeFolder(const QByteArray &name, FolderKind kind)
    {
        ModeFolder parent;
        if (!ReadModeFolder(folder.fd(), parent))
            return errno;
        if (kind != FolderKind::UsersOwn && parent.groupShared) {
            const QByteArray made =
                ".new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
            const int error = makeFolderAs(made, kind, parent);
            if (error != 0)
                return error;
            if (::renameat2(folder.fd(), made.constData(), folder.fd(), name.constData(),
                            RENAME_NOREPLACE) == 0)
                return 0;
            const int refusal = errno;
            ::unlinkat(folder.fd(), made.constData(), AT_REMOVEDIR);
            // A file system that cannot rename without replacing gets the folder made in place.
            if (refusal != EINVAL && refusal != ENOSYS)
                return refusal;
        }
        return makeFolderAs(name, kind, parent);
    }

    int makeFolderAs(const QByteArray &name, FolderKind kind, const ModeFolder &parent)
    {
        const mode_t asked = kind == FolderKind::Shared ? 0777 : 0700;
        if (::mkdirat(folder.fd(), name.constData(), asked) != 0)
            return errno;
        const Descriptor made(::openat(folder.fd(), name.constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {
        };
        if (made.fd() >= 0 && ::fstat(made.fd(), &info) == 0)
            SetModeInFolder(made.fd(), parent,
                            newFolderMode(kind, parent.groupShared, info.st_mode));
        return 0;
    }

    // Opens the folder reached for reading and gives a folder of the user's own the mode its kind
    // keeps. A folder reached through a link keeps its mode, and is no work folder of his own;
    // neither is another user's folder, which is told before its contents are asked for.
    bool settle(FolderKind kind, bool throughLink, bool made)
    {
        const bool reached = lastStep_.name.size() > 0; // not the root itself
        const bool kept =
            reached && !made && (kind == FolderKind::Private || kind == FolderKind::UsersOwn);
        struct stat info {
        };
        if (kept && ::fstat(folder.fd(), &info) != 0)
            return failed(lastStep_, errno);
        if (kept && kind == FolderKind::UsersOwn && throughLink)
            return refused(lastStep_, FileFault::Link);
        if (kept && kind == FolderKind::UsersOwn && info.st_uid != ::geteuid())
            return refused(lastStep_, FileFault::OthersOwn);
        Descriptor opened(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (opened.fd() < 0) {
            if (readable || errno != EACCES)
                return failed(lastStep_, errno);
            return true;
        }
        folder = std::move(opened);
        if (!kept)
            return true;
        if (const mode_t narrowed = throughLink ? 0 : narrowedFolderMode(kind, folder.fd(), info))
            ::fchmod(folder.fd(), narrowed);
        return true;
    }

    // A name of a link's target that is missing: the link names nothing.
    bool failed(const Step &step, int systemError)
    {
        error = systemError;
        if (step.viaLink && systemError == ENOENT)
            return refused(step, FileFault::Link);
        return refused(step, FileFault::System);
    }

    bool refused(const Step &step, FileFault why)
    {
        fault = why;
        const QString text = FileFaultText(why, error);
        faultAt = shownPrefix(step.origin);
        reason = faultAt == shownPrefix(int(shown_.size()) - 1)
                     ? text
                     : faultAt + QStringLiteral("：") + text;
        folder = Descriptor();
        chain_.clear();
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
    Trust trust_;
    std::vector<Reached> chain_;
    Step lastStep_;
};

// The rule as it stands for the running user in the installation set now.
Trust currentTrust()
{
    Trust trust;
    trust.installer = InstallationOwner();
    return trust;
}

} // namespace

std::optional<uid_t> InstallationOwner()
{
    const QString appFolder = AppFolder;
    if (appFolder.isEmpty())
        return {};
    const QByteArray raw = absolutePath(appFolder);
    struct stat seen {
    };
    if (::stat(raw.constData(), &seen) != 0 || !S_ISDIR(seen.st_mode))
        return {};
    // Walked again only when the folder or its owner changed; a thread of its own keeps its own,
    // so that no lock is held by another thread when a process forks.
    struct Known {
        QByteArray path;
        uid_t user = 0;
        dev_t device = 0;
        ino_t inode = 0;
        uid_t owner = 0;
        std::optional<uid_t> installer;
    };
    thread_local std::optional<Known> known;
    const uid_t user = ::geteuid();
    if (known && known->path == raw && known->user == user && known->device == seen.st_dev &&
        known->inode == seen.st_ino && known->owner == seen.st_uid)
        return known->installer;
    // Reached under the rule, the owner of the folder the system finds trusted on the way (his
    // links lead to his folder): where a link of anyone else's leads elsewhere, there is none.
    const QList<QByteArray> parts = partsOf(raw);
    FolderWalk walk(parts, Trust{user, seen.st_uid});
    walk.readable = false;
    struct stat reached {
    };
    std::optional<uid_t> installer;
    if (walk.startAtRoot() && walk.go(stepsOf(parts, 0, false), FolderKind::Found) &&
        ::fstat(walk.folder.fd(), &reached) == 0 && reached.st_dev == seen.st_dev &&
        reached.st_ino == seen.st_ino)
        installer = reached.st_uid;
    known = Known{raw, user, seen.st_dev, seen.st_ino, seen.st_uid, installer};
    return installer;
}

bool IsGroupShared(int fd, const struct stat &folder)
{
    if (!S_ISDIR(folder.st_mode) || !(folder.st_mode & S_IWGRP))
        return false;
    if (folder.st_mode & S_ISGID)
        return true;
    return !(folder.st_mode & S_IWOTH) && isInstallationFolder(fd, folder);
}

bool ReadModeFolder(int fd, ModeFolder &folder)
{
    if (::fstat(fd, &folder.info) != 0)
        return false;
    folder.groupShared = IsGroupShared(fd, folder.info);
    return true;
}

int SetModeInFolder(int fd, const ModeFolder &folder, mode_t mode)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        return errno;
    // Before the mode: the system keeps set-group-ID on a folder only for a group of the user's,
    // and a change of group may clear it. A group the user is not in stays as it was.
    const bool regrouped = folder.groupShared && info.st_gid != folder.info.st_gid &&
                           ::fchownat(fd, "", uid_t(-1), folder.info.st_gid, AT_EMPTY_PATH) == 0;
    // What is as it should be is not changed again, so that its change time stays.
    if (!regrouped && (info.st_mode & 07777) == mode)
        return 0;
    if (::fchmod(fd, mode) == 0)
        return 0;
    if (errno != EBADF)
        return errno;
    // An O_PATH descriptor takes no fchmod: the file is reached through its own name in /proc,
    // which names the file open at fd whatever has been put at its path since.
    const QByteArray own = "/proc/self/fd/" + QByteArray::number(fd);
    return ::chmod(own.constData(), mode) == 0 ? 0 : errno;
}

OwnFileMode SetOwnFileModeInFolder(int fd, const ModeFolder &folder, mode_t mode)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return OwnFileMode::NotOwn;
    if (info.st_nlink > 1)
        return OwnFileMode::SeveralNames;
    return SetModeInFolder(fd, folder, mode) == 0 ? OwnFileMode::Set : OwnFileMode::Failed;
}

mode_t PrivateFileMode(const ModeFolder &folder)
{
    return folder.groupShared ? 0660 : 0600;
}

mode_t NewFileMode(FileAccess access, const ModeFolder &folder, mode_t made)
{
    switch (access) {
    case FileAccess::PrivateProgram:
        return 0700;
    case FileAccess::Private:
        return PrivateFileMode(folder);
    case FileAccess::Shared:
        break;
    }
    return folder.groupShared ? 0660 : made & 0777;
}

mode_t WrittenFileMode(FileAccess access, bool ownerRuns, const ModeFolder &folder,
                       const struct stat *replaced, bool throughLink, mode_t made)
{
    if (access == FileAccess::PrivateProgram)
        return NewFileMode(access, folder, made);
    mode_t mode = replaced && (throughLink || access == FileAccess::Shared)
                      ? replaced->st_mode & 0777
                      : NewFileMode(access, folder, made);
    if (ownerRuns)
        mode |= S_IXUSR;
    return mode;
}

HeldFolder OpenFolderByRule(const QString &path, FolderKind kind, bool make)
{
    HeldFolder held;
    if (path.isEmpty()) {
        held.fault = FileFault::System;
        held.error = ENOENT;
        held.reason = FileErrorText(ENOENT);
        held.faultAt = path;
        return held;
    }
    const QList<QByteArray> parts = partsOf(absolutePath(path));
    FolderWalk walk(parts, currentTrust());
    walk.make = make;
    if (!walk.startAtRoot()) {
        held.fault = FileFault::System;
        held.error = errno;
        held.reason = FileErrorText(held.error);
        held.faultAt = QStringLiteral("/");
        return held;
    }
    if (!walk.go(stepsOf(parts, 0, false), kind)) {
        held.reason = walk.reason;
        held.fault = walk.fault;
        held.error = walk.error;
        held.faultAt = walk.faultAt;
        return held;
    }
    held.fd = std::move(walk.folder);
    held.path = QFile::decodeName(walk.here().path);
    return held;
}

QString WritePlace::path() const
{
    return QFile::decodeName(joined(QFile::encodeName(folderPath), name));
}

WritePlace FindWritePlace(const QString &path, TargetLinks links, FolderKind folders)
{
    WritePlace place;
    const auto refuse = [&](FileFault fault, int error = 0) {
        place.folder = Descriptor();
        place.fault = fault;
        place.error = error;
        place.failure = FileFaultText(fault, error);
        return std::move(place);
    };
    const auto refuseAsWalked = [&](const FolderWalk &walk) {
        place.folder = Descriptor();
        place.fault = walk.fault;
        place.error = walk.error;
        place.failure = walk.reason;
        return std::move(place);
    };
    QList<QByteArray> parts = partsOf(absolutePath(path));
    if (parts.isEmpty() || parts.last() == "..")
        return refuse(FileFault::NotRegular);
    const Trust trust = currentTrust();
    FolderWalk walk(parts, trust);
    walk.readable = false;
    QByteArray name = parts.takeLast();
    const int linkOrigin = int(parts.size());
    if (!walk.startAtRoot())
        return refuse(FileFault::System, errno);
    if (!walk.go(stepsOf(parts, 0, false), folders))
        return refuseAsWalked(walk);
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        walkSteps.fetch_add(1, std::memory_order_relaxed);
        const Descriptor entry(
            ::openat(walk.folder.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {
        };
        if (entry.fd() < 0 && errno != ENOENT)
            return refuse(FileFault::System, errno);
        if (entry.fd() >= 0 && ::fstat(entry.fd(), &info) != 0)
            return refuse(FileFault::System, errno);
        const bool link = entry.fd() >= 0 && S_ISLNK(info.st_mode);
        if (entry.fd() >= 0 && !link && !S_ISREG(info.st_mode))
            return refuse(FileFault::NotRegular);
        if (!link || links == TargetLinks::Replace || !trust.trusts(info.st_uid)) {
            if (link && links == TargetLinks::Follow)
                place.replacedForeignLink = QFile::decodeName(joined(walk.here().path, name));
            place.folder = std::move(walk.folder);
            place.folderPath = QFile::decodeName(walk.here().path);
            place.name = name;
            return place;
        }
        const QByteArray raw = readLink(entry.fd());
        if (raw.isEmpty())
            return refuse(FileFault::System, errno);
        QList<QByteArray> target = partsOf(raw);
        if (target.isEmpty() || target.last() == "..")
            return refuse(FileFault::NotRegular); // it names a folder
        if (raw.startsWith('/') && !walk.startAtRoot())
            return refuse(FileFault::System, errno);
        name = target.takeLast();
        place.throughLink = true;
        if (!walk.go(stepsOf(target, linkOrigin, true), FolderKind::Found))
            return refuseAsWalked(walk);
    }
    return refuse(FileFault::LinkLoop);
}

long long RuleWalkSteps()
{
    return walkSteps.load(std::memory_order_relaxed);
}

std::optional<uid_t> ForeignLinkOwner(int folder, const QByteArray &name)
{
    struct stat info {
    };
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode) || currentTrust().trusts(info.st_uid))
        return std::nullopt;
    return info.st_uid;
}

int OpenOwnFileAt(int folder, const QByteArray &name, int flags)
{
    struct stat info {
    };
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    const int fd = KeepRegularFileDescriptor(
        ::openat(folder, name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
        info, opening, error);
    if (fd < 0) {
        errno = opening == FileOpening::NotRegular ? EINVAL : error;
        return -1;
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}
