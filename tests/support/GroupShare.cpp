#include "GroupShare.h"

#include "data/DatabaseGate.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

bool CanShareWithGroup()
{
    return ::geteuid() == 0;
}

namespace
{

// The mode a file or folder of the share gets from the one it had.
using ShareMode = mode_t (*)(const struct stat &info);

// Folders 2770, files 0660.
mode_t setGroupIdMode(const struct stat &info)
{
    return S_ISDIR(info.st_mode) ? 02770 : 0660;
}

// What "chmod g+rwX" leaves: the group's read and write added, and its search where a folder or
// a program is searched or run by its owner.
mode_t groupWriteMode(const struct stat &info)
{
    const mode_t mode = info.st_mode & 07777;
    const bool searched = S_ISDIR(info.st_mode) || (mode & S_IXUSR);
    return mode | S_IRGRP | S_IWGRP | (searched ? S_IXGRP : 0);
}

bool share(const QString &path, uid_t owner, ShareMode modeOf)
{
    const QByteArray raw = QFile::encodeName(path);
    struct stat info {
    };
    if (::lstat(raw.constData(), &info) != 0)
        return false;
    if (::lchown(raw.constData(), owner, SharedGroupId) != 0)
        return false;
    if (S_ISLNK(info.st_mode))
        return true;
    return ::chmod(raw.constData(), modeOf(info)) == 0;
}

bool shareAll(const QString &folder, uid_t owner, ShareMode modeOf = setGroupIdMode)
{
    bool all = share(folder, owner, modeOf);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all = share(it.next(), owner, modeOf) && all;
    return all;
}

} // namespace

QString HomeOfMember(uid_t member)
{
    static QTemporaryDir homes;
    const QByteArray base = QFile::encodeName(homes.path());
    ::chmod(base.constData(), 0755);
    const QString home = homes.filePath(QStringLiteral("home-%1").arg(member));
    const QByteArray raw = QFile::encodeName(home);
    if (::mkdir(raw.constData(), 0700) == 0)
        ::chown(raw.constData(), member, member);
    return home;
}

bool ShareWithGroup(const QString &folder)
{
    return shareAll(folder, FirstMemberId);
}

bool ShareAsInstalled(const QString &folder)
{
    return shareAll(folder, InstallerId);
}

bool ShareAsInstalledWithoutSetGid(const QString &folder)
{
    return shareAll(folder, InstallerId, groupWriteMode);
}

ChildOutcome RunAsGroupMember(uid_t member, const std::function<int()> &body)
{
    {
        ExclusiveDatabaseAccess closeAll;
        if (!closeAll.acquire(30000))
            return {};
    }
    const QByteArray home = QFile::encodeName(HomeOfMember(member));
    return RunInChild([&] {
        // His folders follow his home, as a user's do who sets none of them.
        ::setenv("HOME", home.constData(), 1);
        for (const char *variable :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            ::unsetenv(variable);
        ::setenv("XDG_RUNTIME_DIR", home.constData(), 1); // his alone, 0700
        // As a login gives them: a group of his own first, the share's among his groups.
        const gid_t own = member;
        const gid_t groups[] = {own, SharedGroupId};
        if (::setgroups(2, groups) != 0 || ::setresgid(own, own, own) != 0 ||
            ::setresuid(member, member, member) != 0)
            return 99;
        return body();
    });
}

QString OwnerGroupMode(const QString &path)
{
    struct stat info {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QStringLiteral("%1:%2:%3")
        .arg(info.st_uid)
        .arg(info.st_gid)
        .arg(info.st_mode & 07777, 0, 8);
}
