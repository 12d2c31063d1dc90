#include "app/ProgramFolderCheck.h"

#include "app/DesktopNotice.h"
#include "common/Descriptor.h"
#include "common/FailureReasons.h"
#include "common/FileFaults.h"
#include "common/SystemNames.h"

#include <QByteArray>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString RefusedTitle = QStringLiteral("程序不能启动");
const QString RefusedReason = QStringLiteral(
    "以下文件或文件夹可被其他用户修改，他们可借此让本程序以您的身份运行他们的代码。");
// An earlier installation shared the program folder whole with its group: closing it to the
// group would close the data to the members, so the refusal says what to do in its place.
const QString SharedProgramFolderText = QStringLiteral(
    "如果该文件夹是多个用户共用的数据文件夹，请勿关闭其写入权限，而应将程序文件移到只有 root "
    "可写的文件夹，各用户启动时以 --app-folder 指定该数据文件夹。");
const QString OthersWriteText = QStringLiteral("组或其他用户可以写入");
const QString ForeignOwnerText = QStringLiteral("属于用户%1（既不是 root，也不是当前用户）");
const QString CannotCheckText = QStringLiteral("无法检查（%1）");
const QString CommandText = QStringLiteral("请以 %1 身份运行：%2");
const QString Root = QStringLiteral("root");

// One name on the way from the executable up to /, as the folder above it shows it: its path's
// own bytes, whatever encoding they are in.
struct WayEntry {
    QByteArray path;
    struct stat info {
    };
};

ProgramPlaceFault cannotCheck(const QByteArray &path, const QString &reason)
{
    return {path, CannotCheckText.arg(reason), QString(), QString()};
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return (folder == "/" ? folder : folder + '/') + name;
}

// The entries from the executable up to / (the executable first), each looked at in the folder
// above it held open, never through a link: what is checked is what the system resolved. Empty,
// with the fault, when a name on the way cannot be looked at, is a link, or is no folder where
// one is needed (the executable no regular file).
std::vector<WayEntry> wayUpFrom(const QByteArray &executable, ProgramPlaceFault &failure)
{
    std::vector<WayEntry> way(1, {QByteArrayLiteral("/")});
    Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0 || ::fstat(folder.fd(), &way.back().info) != 0) {
        failure = cannotCheck(way.back().path, FileErrorText(errno));
        return {};
    }
    const QList<QByteArray> names = executable.split('/');
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        WayEntry entry{joined(way.back().path, names[i])};
        if (::fstatat(folder.fd(), names[i].constData(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0) {
            failure = cannotCheck(entry.path, FileErrorText(errno));
            return {};
        }
        const bool last = i == names.size() - 1;
        const FileFault fault = S_ISLNK(entry.info.st_mode)             ? FileFault::Link
                                : last && !S_ISREG(entry.info.st_mode)  ? FileFault::NotRegular
                                : !last && !S_ISDIR(entry.info.st_mode) ? FileFault::NotFolder
                                                                        : FileFault::None;
        if (fault != FileFault::None) {
            failure = cannotCheck(entry.path, FileFaultText(fault));
            return {};
        }
        if (!last) {
            folder = Descriptor(::openat(folder.fd(), names[i].constData(),
                                         O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder.fd() < 0 || ::fstat(folder.fd(), &entry.info) != 0) {
                failure = cannotCheck(entry.path, FileErrorText(errno));
                return {};
            }
        }
        way.push_back(entry);
    }
    if (way.size() < 2 || !S_ISREG(way.back().info.st_mode)) {
        failure = cannotCheck(executable, FileFaultText(FileFault::NotRegular));
        return {};
    }
    return {way.rbegin(), way.rend()};
}

// What one entry of the way (0 the executable, 1 its folder, then the folders above it) needs
// before the program may run from it. This is the check's one rule and the refusal's advice
// alike: the place is sound when no entry needs anything, and doing what each need says makes
// it so, nothing more.
struct EntryNeeds {
    bool ownedByRoot = false;    // it belongs to neither root nor the user: root takes it
    bool closedToOthers = false; // a group or others may write it: the write bits go
};

EntryNeeds needsOf(const std::vector<WayEntry> &way, size_t at, uid_t user)
{
    const auto trusted = [user](uid_t owner) { return owner == 0 || owner == user; };
    const struct stat &info = way[at].info;
    EntryNeeds needs;
    needs.ownedByRoot = !trusted(info.st_uid);
    // Others may add names to a sticky folder above the executable's, but not rename or remove
    // the names of its owner, of root or of the user: the way through it stays once the folder
    // below it on the way is root's or the user's, which that folder's own need says (as
    // /tmp/x: chown the x). Closing the sticky folder is never the remedy: it would take it (as
    // /tmp) from every user. The executable's own folder holds what Qt reads beside the
    // executable, and another name added there is enough.
    const bool sticky = at >= 2 && (info.st_mode & S_ISVTX);
    needs.closedToOthers = (info.st_mode & (S_IWGRP | S_IWOTH)) && !sticky;
    return needs;
}

// The faults of the entry `at` of the way, each with the command that meets its need.
void addFaults(const std::vector<WayEntry> &way, size_t at, uid_t user,
               QList<ProgramPlaceFault> &faults)
{
    const EntryNeeds needs = needsOf(way, at, user);
    const WayEntry &entry = way[at];
    const uid_t owner = entry.info.st_uid;
    if (needs.ownedByRoot)
        faults.append({entry.path, ForeignOwnerText.arg(ShellWord(UserNameOf(owner))),
                       QStringLiteral("chown root:root ") + ShellWord(entry.path), Root});
    if (!needs.closedToOthers)
        return;
    // The owner mends his own folder himself; root mends root's and anyone else's.
    const QString runBy = owner == user && owner != 0 ? UserNameOf(owner) : Root;
    faults.append({entry.path, OthersWriteText,
                   QStringLiteral("chmod go-w ") + ShellWord(entry.path), runBy,
                   at == 1 && (entry.info.st_mode & S_IWGRP)});
}

} // namespace

QList<ProgramPlaceFault> ProgramPlaceFaults(const QByteArray &executable, uid_t user)
{
    if (executable.isEmpty())
        return {cannotCheck(QByteArrayLiteral("/proc/self/exe"), FileErrorText(ENOENT))};
    ProgramPlaceFault failure;
    const std::vector<WayEntry> way = wayUpFrom(executable, failure);
    if (way.empty())
        return {failure};
    QList<ProgramPlaceFault> faults;
    for (size_t at = 0; at < way.size(); ++at)
        addFaults(way, at, user, faults);
    return faults;
}

QString ProgramPlaceRefusalDetails(const QList<ProgramPlaceFault> &faults)
{
    QString text = RefusedReason;
    for (const ProgramPlaceFault &fault : faults) {
        text += QLatin1Char('\n') + ShellWord(fault.path) + QStringLiteral("：") + fault.reason;
        if (!fault.command.isEmpty())
            text += QStringLiteral("。") + CommandText.arg(ShellWord(fault.runBy), fault.command);
        if (fault.sharedProgramFolder)
            text += QLatin1Char('\n') + SharedProgramFolderText;
    }
    return text;
}

QString ProgramPlaceRefusalText(const QList<ProgramPlaceFault> &faults)
{
    return RefusedTitle + QStringLiteral("：") + ProgramPlaceRefusalDetails(faults);
}

QByteArray RunningExecutable()
{
    char target[PATH_MAX + 1] = {};
    const ssize_t length = ::readlink("/proc/self/exe", target, PATH_MAX);
    if (length <= 0)
        return {};
    return QByteArray(target, int(length));
}

bool ProgramPlaceIsSound()
{
    const QList<ProgramPlaceFault> faults = ProgramPlaceFaults(RunningExecutable(), ::geteuid());
    if (faults.isEmpty())
        return true;
    const QByteArray text = ProgramPlaceRefusalText(faults).toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    ShowDesktopNotice(RefusedTitle, ProgramPlaceRefusalDetails(faults));
    return false;
}
