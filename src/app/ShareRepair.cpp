#include "app/ShareRepair.h"

#include "common/Descriptor.h"
#include "common/ErrorLog.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/PathRule.h"
#include "common/SystemNames.h"
#include "data/BackupSettings.h"
#include "data/DataFileMend.h"
#include "data/DataModule.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString ShareRepairLogTag = QStringLiteral("Share_10000");
const QString ClosedEntriesText =
    QStringLiteral("共享文件夹中有以下文件夹或文件，其他成员无法使用，需由管理员修改：");
const QString ClosedEntryText = QStringLiteral("%1（属于用户%2）");
const QString MoreEntriesText = QStringLiteral("……共%1项");
const QString CommandText = QStringLiteral("请以 root 身份运行：%1");
constexpr int ListedEntries = 10;
// Deeper than any folder the program makes; a tree deeper still is not the program's.
constexpr int DeepestLevel = 16;

// The folders the program makes in the program folder, and the files of its own there.
QStringList ProgramFolders()
{
    return {QStringLiteral("MyFile"),   QStringLiteral("自动备份数据"), QStringLiteral("Print"),
            QStringLiteral("ErrorLog"), QStringLiteral("Navigator"),    QStringLiteral("MyWeb")};
}
// The data files and their SQLite companions are left to their opening (MakeSqliteCompanions),
// which gives the user's own the group and refuses the start with the file, its owner and the
// command where another member's keeps the user out: named here too, they would be named twice.
QStringList ProgramFiles()
{
    return {QStringLiteral("config.ini")};
}

// Whether the share's group may use the entry: read and write a file, enter, list and add to a
// folder (through its own bits, or through the bits everyone has).
bool GroupMayUse(const struct stat &info, gid_t group)
{
    const mode_t needed = S_ISDIR(info.st_mode) ? 07 : 06;
    const mode_t groupBits = (info.st_mode >> 3) & 07;
    const mode_t otherBits = info.st_mode & 07;
    return (info.st_gid == group && (groupBits & needed) == needed) ||
           (otherBits & needed) == needed;
}

// Gives a file anyone's, opened at fd without following a link, the mode and the folder's group,
// as SetOwnFileModeInFolder does for the user's own: only while it has a single name. Root's
// mend, which may change every member's entry, goes through here.
OwnFileMode setModeOfOneName(int fd, const ModeFolder &folder, mode_t mode)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return OwnFileMode::NotOwn;
    if (info.st_nlink > 1)
        return OwnFileMode::SeveralNames;
    return SetModeInFolder(fd, folder, mode) == 0 ? OwnFileMode::Set : OwnFileMode::Failed;
}

// A regular file at the name, opened for its mode alone, without following a link or waiting.
int openAnyFileAt(int folder, const QByteArray &name)
{
    Descriptor fd(::openat(folder, name.constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {
    };
    if (fd.fd() < 0 || ::fstat(fd.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return fd.release();
}

class ShareWalk
{
  public:
    // With `everyones`, root's mend: every member's entries are mended, not the user's alone.
    ShareWalk(ShareRepairResult &result, bool everyones) : result_(result), everyones_(everyones) {}

    // The entry `name` of the folder held at `parent` (as read into `parentInfo`), at `path`.
    void visit(int parent, const ModeFolder &parentInfo, const QByteArray &name,
               const QString &path, const QString &place, int level)
    {
        struct stat info {
        };
        if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if (S_ISDIR(info.st_mode))
            visitFolder(parent, parentInfo, name, info, path, place, level);
        else if (S_ISREG(info.st_mode))
            visitFile(parent, parentInfo, name, info, path, place);
        // A link is never followed, and what is neither file nor folder is none of the program's.
    }

    // The folder at `names` below the folder held at `top` (at `path`), and the folders on the
    // way, which are given the share's use as it is (not what else lies in them): each opened
    // without following a link; a way that is no folder leads nowhere.
    void visitBelow(int top, const ModeFolder &topInfo, const QStringList &names, QString path)
    {
        Descriptor parent(::fcntl(top, F_DUPFD_CLOEXEC, 0));
        ModeFolder parentInfo = topInfo;
        for (int i = 0; i + 1 < names.size(); ++i) {
            const QByteArray name = QFile::encodeName(names[i]);
            struct stat info {
            };
            if (::fstatat(parent.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(info.st_mode))
                return;
            Descriptor next(::openat(parent.fd(), name.constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat opened {
            };
            if (next.fd() < 0 || ::fstat(next.fd(), &opened) != 0 || opened.st_dev != info.st_dev ||
                opened.st_ino != info.st_ino)
                return;
            path += QLatin1Char('/') + names[i];
            if (isOwn(opened) && parentInfo.groupShared)
                mend(next.fd(), parentInfo, S_ISGID | S_IRWXG, &opened);
            noteWhetherClosed(opened, path, path);
            if (!ReadModeFolder(next.fd(), parentInfo))
                return;
            parent = std::move(next);
        }
        path += QLatin1Char('/') + names.last();
        visit(parent.fd(), parentInfo, QFile::encodeName(names.last()), path, path, 0);
    }

  private:
    bool isOwn(const struct stat &info) const { return everyones_ || info.st_uid == ::geteuid(); }

    // Gives an own folder, opened at fd, the share's use: the group of the folder it lies in, with
    // the group's bits `bits` added to its mode. Answers its stat afterwards in *info.
    void mend(int fd, const ModeFolder &parentInfo, mode_t bits, struct stat *info)
    {
        if (alreadyShared(*info, parentInfo, bits))
            return;
        if (SetModeInFolder(fd, parentInfo, (info->st_mode & 07777) | bits) == 0)
            ++result_.mended;
        ::fstat(fd, info);
    }

    // The entry has the group of the folder it lies in and the group's bits `bits`.
    static bool alreadyShared(const struct stat &info, const ModeFolder &parentInfo, mode_t bits)
    {
        return info.st_gid == parentInfo.info.st_gid && (info.st_mode & bits) == bits;
    }

    // A file of several names stays as it is, logged and not named to the administrator: through
    // another of its names it may be a private file of the user's elsewhere. Root's mend names it
    // among what stays closed, which it has not opened.
    void visitFile(int parent, const ModeFolder &parentInfo, const QByteArray &name,
                   struct stat info, const QString &path, const QString &place)
    {
        if (isOwn(info) && parentInfo.groupShared) {
            const Descriptor file(everyones_ ? openAnyFileAt(parent, name)
                                             : OpenOwnFileAt(parent, name));
            if (file.fd() >= 0 && ::fstat(file.fd(), &info) == 0 &&
                !alreadyShared(info, parentInfo, S_IRGRP | S_IWGRP)) {
                const mode_t mode = (info.st_mode & 07777) | S_IRGRP | S_IWGRP;
                const OwnFileMode done = everyones_
                                             ? setModeOfOneName(file.fd(), parentInfo, mode)
                                             : SetOwnFileModeInFolder(file.fd(), parentInfo, mode);
                if (done == OwnFileMode::SeveralNames) {
                    // Root's mend says so where it is run, and writes no log into the share.
                    if (everyones_)
                        noteWhetherClosed(info, path, place);
                    else
                        LogKeptModeOfSeveralNames(path);
                    return;
                }
                if (done == OwnFileMode::Set)
                    ++result_.mended;
                ::fstat(file.fd(), &info);
            }
        }
        noteWhetherClosed(info, path, place);
    }

    void visitFolder(int parent, const ModeFolder &parentInfo, const QByteArray &name,
                     struct stat info, const QString &path, const QString &place, int level)
    {
        const Descriptor folder(
            ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {
        };
        const bool held = folder.fd() >= 0 && ::fstat(folder.fd(), &opened) == 0 &&
                          opened.st_dev == info.st_dev && opened.st_ino == info.st_ino;
        if (held) {
            info = opened;
            if (isOwn(info) && parentInfo.groupShared)
                mend(folder.fd(), parentInfo, S_ISGID | S_IRWXG, &info);
        }
        noteWhetherClosed(info, path, place);
        ModeFolder inside;
        if (held && level < DeepestLevel && ReadModeFolder(folder.fd(), inside))
            visitEntries(folder.fd(), inside, path, place, level + 1);
    }

    void visitEntries(int folder, const ModeFolder &info, const QString &path, const QString &place,
                      int level)
    {
        for (const QByteArray &name : NamesInFolder(folder)) {
            // Hidden names are work in progress: a member's staging folder of his alone, a file
            // being written.
            if (!name.startsWith('.'))
                visit(folder, info, name, path + QLatin1Char('/') + QFile::decodeName(name), place,
                      level);
        }
    }

    void noteWhetherClosed(const struct stat &info, const QString &path, const QString &place)
    {
        if (!GroupMayUse(info, result_.group))
            result_.closed.append({path, info.st_uid, place});
    }

    ShareRepairResult &result_;
    bool everyones_;
};

// B_path where it names a folder inside the program folder other than its own places: the
// backups on exit went there as into 自动备份数据. Its names below the program folder, or none.
QStringList BackupFolderNamesInShare()
{
    const QString chosen =
        IniFile(AppPath(QStringLiteral("config.ini"))).readString(BackupCfg::BakSection, "B_path");
    if (chosen.isEmpty() || !QDir::isAbsolutePath(chosen))
        return {};
    const QString relative = QDir(AppFolder).relativeFilePath(QDir::cleanPath(chosen));
    if (relative.isEmpty() || relative == QLatin1String(".") ||
        relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
        return {};
    const QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty() || ProgramFolders().contains(names.first()))
        return {};
    return names;
}

// The walk of the share's places: the user's own entries mended, or every member's.
ShareRepairResult mendShare(bool everyones)
{
    ShareRepairResult result;
    const HeldFolder program = OpenFolderByRule(AppFolder, FolderKind::Found, false);
    ModeFolder info;
    if (!program.isOpen() || !ReadModeFolder(program.fd.fd(), info) || !info.groupShared)
        return result;
    result.shared = true;
    result.group = info.info.st_gid;
    ShareWalk walk(result, everyones);
    for (const QString &name : ProgramFolders() + ProgramFiles()) {
        const QString path = AppPath(name);
        walk.visit(program.fd.fd(), info, QFile::encodeName(name), path, path, 0);
    }
    if (const QStringList backups = BackupFolderNamesInShare(); !backups.isEmpty())
        walk.visitBelow(program.fd.fd(), info, backups, AppFolder);
    return result;
}

} // namespace

ShareRepairResult MendOwnEntriesInShare()
{
    return mendShare(false);
}

ShareRepairResult MendEveryMembersEntriesInShare()
{
    return mendShare(true);
}

QString ClosedShareEntriesText(const ShareRepairResult &result)
{
    if (result.closed.isEmpty())
        return {};
    QStringList lines{ClosedEntriesText};
    for (const ClosedShareEntry &entry : result.closed)
        if (lines.size() <= ListedEntries)
            lines << ClosedEntryText.arg(NoticeLineName(entry.path), UserNameOf(entry.owner));
    if (result.closed.size() > ListedEntries)
        lines << MoreEntriesText.arg(result.closed.size());
    // Never a command run by name in the share, which would follow a link a member put at a
    // place's name: the program's own mend, through descriptors.
    lines << CommandText.arg(MendProgramFolderCommand());
    return lines.join(QLatin1Char('\n'));
}

QString MendShareAtStart()
{
    const QString text = ClosedShareEntriesText(MendOwnEntriesInShare());
    if (!text.isEmpty())
        ErrorLogWriter(ShareRepairLogTag, text, -1, 0);
    return text;
}
