#pragma once
// The files beside a data file, its -wal and -shm, and the rule for the three before any
// connection opens one: what a share needs of the companions, and which of the three files no
// connection may use.

#include <QString>

#include <optional>

#include <sys/types.h>

// "无法读写文件：<file>（<reason>）": a file of a data file's (the data file, its -wal or -shm)
// that no connection can use, as the start and the opens refuse it; the file shown as a shell
// word (ShellWord, common/SystemNames.h).
QString DataFileRefusalText(const QString &path, const QString &reason);

// A file of a data file's (the data file itself, its -wal or -shm) that the user's program cannot
// use: in a folder a group shares, one the user may not both read and write (another member's,
// left in a group of his own by an earlier version, or by SQLite where it made it, or without the
// group's read and write); anywhere, a link another user put at its name, which is not followed,
// a second name of a file that is not the share's or the installation's own, and a -wal or -shm
// that is no regular file or that the user may not read and write.
struct UnusableSharedFile {
    enum class Kind {
        Closed,       // in a share: the user may not read and write it
        ForeignLink,  // another user's link, `owner` its maker
        SeveralNames, // another name of a file besides (a hard link), of `owner` and `group`
        Unopenable,   // outside a share, or no regular file: `reason` says why
    };
    QString path; // where it lies, every link on the way resolved
    uid_t owner = 0;
    gid_t group = 0;
    gid_t sharedGroup = 0; // the folder's group, which the file should have
    Kind kind = Kind::Closed;
    QString reason; // Unopenable: the reason (FileErrorText, FileFaultText)
    // Closed: "无法读写文件：<file>（属于用户<owner>，属组<group>）。请关闭所有使用该数据文件的
    // 程序后，由管理员以 root 身份执行：<mend>"; ForeignLink: "无法读写文件：<file>（是用户<owner>
    // 的符号链接）。请该用户或管理员删除该链接，放回原来的文件，删除时执行：rm <file>";
    // SeveralNames:
    // "无法读写文件：<file>（另有其他名称（硬链接），属于用户<owner>，属组<group>）。请关闭所有
    // 使用该数据文件的程序后，由管理员以 root 身份执行（该数据文件自己的日志保留其全部内容，他人
    // 的文件只删除此名称，原文件不变）：<mend>"; Unopenable: "无法读写文件：<file>（<reason>，
    // 属于用户<owner>，属组<group>）". <mend> is the program's own mend (MendProgramFolderCommand,
    // data/DataFileMend.h), which follows no link and makes no name another may take first. Every
    // name a shell word.
    QString text() const;
};

// A link another user put at the data file's name or at its -wal or -shm (FileFault::ForeignLink's
// rule), which no connection follows; nothing when there is none. None of the three is opened and
// nothing is changed.
std::optional<UnusableSharedFile> ForeignLinkAtSqliteFile(const QString &filePath);

// SQLite makes a data file's -wal and -shm files under the umask, in the user's primary group,
// and only then gives them the data file's mode: a member of a group share whose program opens
// one in between is refused its write, and one whose primary group is a group of his own leaves
// them closed to every other member for as long as they are there. In a folder a group shares the
// missing ones are made here first, each under a name of its own with the data file's mode and
// the folder's group and then given its name (never over one that is there); those of the user's
// own that are there take the folder's group and the data file's mode, on a descriptor that takes
// no part in SQLite's locks (O_PATH: closing it drops none of those this process holds). Every
// connection to a data file, kept or of its own (SqliteFile.h), the start-up's check too, is
// opened after it, and a kept one calls it again once open, for what SQLite made in the meantime.
// A companion of the user's own that has other names beside its own keeps its mode and group, and
// the log says so: through another name it may be a private file of his.
//
// Then each of the three files is judged by one rule, wherever the data file lies, and the first
// that no connection may use is answered: a link of another user's at any of the three names
// (FileFault::ForeignLink's rule); a -wal or -shm that is no regular file; a file of several names
// that is not the share's own (in the folder's group with the group's read and write) or, outside
// a share, neither the user's, root's nor the installer's, into which SQLite would write through
// a name someone put here; and one the user may not read and write (in a share any of the three,
// elsewhere the -wal and -shm: the data file's own reading names it there). Nothing is made or
// changed where a link of another user's is found.
std::optional<UnusableSharedFile> MakeSqliteCompanions(const QString &filePath);
