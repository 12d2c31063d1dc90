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

bool share(const QString &path, uid_t owner)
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
    return ::chmod(raw.constData(), S_ISDIR(info.st_mode) ? 02770 : 0660) == 0;
}

bool shareAll(const QString &folder, uid_t owner)
{
    bool all = share(folder, owner);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all = share(it.next(), owner) && all;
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
        const gid_t group = SharedGroupId;
        if (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0 ||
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
