#include "data/DataFileCompanions.h"

#include "common/Descriptor.h"
#include "common/ErrorLog.h"
#include "common/FailureReasons.h"
#include "common/FileFaults.h"
#include "common/PathRule.h"
#include "common/SystemNames.h"
#include "data/DataFileMend.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The path of a name in the folder of that path.
QString pathIn(const QString &folderPath, const QByteArray &name)
{
    return folderPath + QLatin1Char('/') + QFile::decodeName(name);
}

// Makes the companion where none is: under a name of its own, with the mode and the folder's
// group, then given its name.
void makeCompanion(int folderFd, const QByteArray &name, const ModeFolder &folder, mode_t mode)
{
    const QByteArray made =
        ".new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    const int fd = ::openat(folderFd, made.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool moded = SetModeInFolder(fd, folder, mode) == 0;
    ::close(fd); // before the name is given: no lock of SQLite's is on this file yet
    if (!moded ||
        ::renameat2(folderFd, made.constData(), folderFd, name.constData(), RENAME_NOREPLACE) != 0)
        ::unlinkat(folderFd, made.constData(), 0);
}

// Gives a companion of the user's own that is there the folder's group and the data file's mode
// bits, unless it has other names (which is logged). The descriptor is O_PATH, whose closing drops
// none of the locks SQLite may hold on the file in this process. False when no file is at the
// name.
bool settleOwnCompanion(int folderFd, const QString &folderPath, const QByteArray &name,
                        const ModeFolder &folder, mode_t mode)
{
    const Descriptor held(::openat(folderFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {
    };
    if (held.fd() < 0 || ::fstat(held.fd(), &info) != 0)
        return errno != ENOENT;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_gid == folder.info.st_gid && (info.st_mode & mode) == mode))
        return true;
    if (SetOwnFileModeInFolder(held.fd(), folder, (info.st_mode & 0777) | mode) ==
        OwnFileMode::SeveralNames)
        LogKeptModeOfSeveralNames(pathIn(folderPath, name));
    return true;
}

// Whether SQLite may write into a file of the data file's that has names besides this one (a hard
// link that root made, or a member whom the share lets write the file, or an administrator's
// `cp -al` snapshot of the share). What must never happen is a write into a file that is some
// user's own outside the share, through a name someone put here. A file that is the share's own,
// in the folder's group with the group's read and write as the share makes its files, every
// member writes anyway: its other name is the share's file too, reached by whoever made the link,
// and a write through this name gives him nothing the share does not. So it is used as it is, and
// nothing is done to it: giving it a name of its own again (its content copied to a new file put
// over it) would keep no one's file safer, and it could be done only while no other program has
// the data file open, which the office's work seldom allows. Outside a share, a file of the
// user's, of root's or of the installer's is theirs to write. Any other file of several names (a
// member's own, in a group of his own or without the group's write) is refused, whatever its
// count of names.
bool mayWriteThroughSeveralNames(const struct stat &info, const ModeFolder &folder)
{
    if (info.st_nlink <= 1)
        return true;
    if (folder.groupShared)
        return info.st_gid == folder.info.st_gid &&
               (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return info.st_uid == ::geteuid() || info.st_uid == 0 || info.st_uid == InstallationOwner();
}

// A link at a -wal's or -shm's name, whoever made it and wherever it leads (nowhere too): SQLite
// opens neither through a link, and a write through it would land on whatever it names.
std::optional<UnusableSharedFile> linkAtCompanion(int folderFd, const QString &folderPath,
                                                  const QByteArray &name, const ModeFolder &folder)
{
    struct stat info {
    };
    if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode))
        return std::nullopt;
    return UnusableSharedFile{pathIn(folderPath, name),
                              info.st_uid,
                              info.st_gid,
                              folder.info.st_gid,
                              UnusableSharedFile::Kind::Unopenable,
                              FileFaultText(FileFault::Link)};
}

// The rule every open of a data file calls for each of its three files (the data file, its -wal
// and -shm), through MakeSqliteCompanions: what keeps a connection from using the file at the
// name, judged as SQLite would open it (a link of another user's is refused before; a link at a
// companion's name is refused; the data file's links are followed), or nothing. Nothing is
// there: SQLite makes it. Outside a share a companion's modes are not judged where the user may
// not write the data file itself: SQLite gives the companions it makes the data file's mode, and
// what it says of the data file ("数据文件只读，不能写入") is the cause.
std::optional<UnusableSharedFile> unusableAt(int folderFd, const QString &folderPath,
                                             const QByteArray &name, const ModeFolder &folder,
                                             bool companion, bool dataWritable = true)
{
    if (companion)
        if (auto link = linkAtCompanion(folderFd, folderPath, name, folder))
            return link;
    struct stat info {
    };
    if (::fstatat(folderFd, name.constData(), &info, 0) != 0)
        return std::nullopt;
    UnusableSharedFile file{pathIn(folderPath, name), info.st_uid, info.st_gid, folder.info.st_gid};
    if (!S_ISREG(info.st_mode)) {
        file.kind = UnusableSharedFile::Kind::Unopenable;
        file.reason =
            S_ISDIR(info.st_mode) ? FileErrorText(EISDIR) : FileFaultText(FileFault::NotRegular);
        return file;
    }
    if (!mayWriteThroughSeveralNames(info, folder)) {
        file.kind = UnusableSharedFile::Kind::SeveralNames;
        return file;
    }
    // Outside a share the data file's own reading says what keeps it from being read.
    if ((!companion && !folder.groupShared) || (!folder.groupShared && !dataWritable) ||
        ::faccessat(folderFd, name.constData(), R_OK | W_OK, AT_EACCESS) == 0 || errno != EACCES)
        return std::nullopt;
    if (!folder.groupShared) {
        file.kind = UnusableSharedFile::Kind::Unopenable;
        file.reason = FileErrorText(EACCES);
    }
    return file;
}

// Another user's link at the data file's name or at its -wal or -shm: SQLite would open what it
// names, so it is neither followed nor replaced, wherever it lies.
std::optional<UnusableSharedFile> foreignLinkAt(const WritePlace &place)
{
    for (const QByteArray &name : {place.name, place.name + "-wal", place.name + "-shm"})
        if (const std::optional<uid_t> owner = ForeignLinkOwner(place.folder.fd(), name))
            return UnusableSharedFile{pathIn(place.folderPath, name), *owner, 0, 0,
                                      UnusableSharedFile::Kind::ForeignLink};
    return std::nullopt;
}

} // namespace

QString DataFileRefusalText(const QString &path, const QString &reason)
{
    return QStringLiteral("无法读写文件：%1（%2）").arg(ShellWord(path), reason);
}

QString UnusableSharedFile::text() const
{
    const QString word = ShellWord(path);
    const QString whose = QStringLiteral("属于用户%1，属组%2")
                              .arg(ShellWord(UserNameOf(owner)), ShellWord(GroupNameOf(group)));
    switch (kind) {
    case Kind::ForeignLink:
        return DataFileRefusalText(
                   path, QStringLiteral("是用户%1的符号链接").arg(ShellWord(UserNameOf(owner)))) +
               QStringLiteral("。请该用户或管理员删除该链接，放回原来的文件，删除时执行：rm ") +
               word;
    case Kind::SeveralNames:
        // Never a command run by name in a folder others write, which would follow what a member
        // put at the name: the program's mend, through descriptors (data/DataFileMend.h). It keeps
        // the rows of the data file's own log and removes only this name of anyone else's file.
        return DataFileRefusalText(path, QStringLiteral("另有其他名称（硬链接），") + whose) +
               QStringLiteral("。请关闭所有使用该数据文件的程序后，由管理员以 root 身份执行（该"
                              "数据文件自己的日志保留其全部内容，他人的文件只删除此名称，原文件"
                              "不变）：") +
               MendProgramFolderCommand();
    case Kind::Unopenable:
        return DataFileRefusalText(path, reason + QStringLiteral("，") + whose);
    case Kind::Closed:
        break;
    }
    return DataFileRefusalText(path, whose) +
           QStringLiteral("。请关闭所有使用该数据文件的程序后，由管理员以 root 身份执行：") +
           MendProgramFolderCommand();
}

std::optional<UnusableSharedFile> ForeignLinkAtSqliteFile(const QString &filePath)
{
    const WritePlace place = FindWritePlace(filePath, TargetLinks::Follow);
    return place.ok() ? foreignLinkAt(place) : std::nullopt;
}

std::optional<UnusableSharedFile> MakeSqliteCompanions(const QString &filePath)
{
    const WritePlace place = FindWritePlace(filePath, TargetLinks::Follow);
    if (!place.ok())
        return std::nullopt;
    if (auto link = foreignLinkAt(place))
        return link;
    const int at = place.folder.fd();
    ModeFolder folder;
    struct stat data {
    };
    if (!ReadModeFolder(at, folder) ||
        ::fstatat(at, place.name.constData(), &data, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(data.st_mode))
        return std::nullopt;
    const QByteArray companions[] = {place.name + "-wal", place.name + "-shm"};
    if (folder.groupShared)
        for (const QByteArray &companion : companions)
            if (!settleOwnCompanion(at, place.folderPath, companion, folder, data.st_mode & 0777))
                makeCompanion(at, companion, folder, data.st_mode & 0777);
    if (auto unusable = unusableAt(at, place.folderPath, place.name, folder, false))
        return unusable;
    const bool dataWritable =
        ::faccessat(at, place.name.constData(), W_OK, AT_EACCESS) == 0 || errno != EACCES;
    for (const QByteArray &companion : companions)
        if (auto unusable = unusableAt(at, place.folderPath, companion, folder, true, dataWritable))
            return unusable;
    return std::nullopt;
}
