#pragma once
// The one rule for the links on the way to what the program writes, and for the modes of what it
// writes and makes.
//
// Links. Trust is anchored at the installation: a link is followed when it belongs to root, to
// the running user or to the owner of the program folder (the installer, InstallationOwner).
// On the way to a folder, the owner of a folder is trusted with the links in it too, where no
// one but root, the user or the installer could have put that folder where it is: every folder
// above it may be written by none but its owner, who is one of those three, or is a sticky
// folder of theirs such as /tmp and the folder is theirs (OpenSSH's rule for the path to a key
// file, Linux's for links in shared sticky folders). So the home root made for another user holds
// links to folders of his that are followed. A link at the name of a file read or written is
// followed only when root, the user or the installer made it: whoever made it chooses which
// file is overwritten or copied. A folder another member of a group share made in the share (a
// Print, an ErrorLog, a folder B_path names), and anything in it, counts as that member's, and
// his links are never followed: a file written under such a link's name replaces it (the write
// says so), and a folder reached through it is refused ("<name>：是其他用户的符号链接").
//
// Every name on the way is looked at in the folder before it, held open by its descriptor, so
// that nothing swapped in between two steps moves the work elsewhere. ".." means what it means
// to the system: the folder above the one reached, whatever links led there.
//
// Modes. They are set only on descriptors of files and folders the program opened or made without
// following a link, never through a path, and what a link names keeps its mode.

#include "common/Descriptor.h"
#include "common/FileFaults.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

inline const QString ForeignLinkText = FileFaultText(FileFault::ForeignLink);

// The owner of the program folder (AppFolder): the installer. The links on the way to it are
// followed when they are root's, the user's or his (or of a folder's owner, as below); none
// where no program folder is set or it cannot be reached so.
std::optional<uid_t> InstallationOwner();

// True for a folder a group shares with the program (its `folder` stat, held open at fd): its
// group may write into it, and it is set-group-ID, wherever it lies, or it is one of the
// installation's own folders (the program folder or one below it, as the system finds the folders
// above it) that others may not write. So an installer who gave the group its write and left out
// set-group-ID shares the program folder all the same, while a group's folder elsewhere without
// set-group-ID (a department's folder a backup is written into) is no share of the program's:
// what is written there stays the user's, in his group. A folder everyone may write (/tmp) is a
// share only where it is set-group-ID.
bool IsGroupShared(int fd, const struct stat &folder);

// A folder held open, as the modes of what the program makes in it see it.
struct ModeFolder {
    struct stat info {
    };
    bool groupShared = false; // IsGroupShared
};

// Reads the folder open at fd (any descriptor of it, O_PATH too). False, with errno set, when it
// cannot be read.
bool ReadModeFolder(int fd, ModeFolder &folder);

// Gives what the program made or placed in the folder, open at fd, the mode. In a folder a group
// shares it takes the folder's group first, whatever the user's primary group is (his own on a
// login that makes a group per user, which no other member is in), so that the other members may
// use it; a group the user is not in stays as it was. Any descriptor of it will do, O_PATH too
// (whose closing drops none of the POSIX locks the process holds on the file). 0 or the system's
// error.
int SetModeInFolder(int fd, const ModeFolder &folder, mode_t mode);

// What became of a file of the user's own that was found in a folder and given its mode.
enum class OwnFileMode {
    Set,          // it has the mode (and the folder's group where a group shares the folder)
    SeveralNames, // left as it was: it has other names beside this one
    NotOwn,       // left as it was: no regular file of the user's own
    Failed,       // the system refused the change
};

// Gives a file the user found in the folder and owns (open at fd without following a link, any
// descriptor, O_PATH too) the mode and, where a group shares the folder, the folder's group, as
// SetModeInFolder does; but only while it has a single name. A file of several names stays as it
// was: whoever put a name of it beside another (root, or anyone where fs.protected_hardlinks is 0)
// chose which file it is, and a private file of the user's elsewhere would be opened to the group
// through its other name. Every path that gives a file it did not make itself the folder's group
// goes through here; the caller logs a file of several names (LogKeptModeOfSeveralNames,
// common/ErrorLog.h).
OwnFileMode SetOwnFileModeInFolder(int fd, const ModeFolder &folder, mode_t mode);

// Who may use a written file. A file written through a link keeps the mode of the file the link
// names, whoever may use it: the link's maker chose both.
enum class FileAccess {
    Shared,         // a new file follows the umask (with the group's read and write where a
                    // group shares the folder, and none for others there); a file it replaces
                    // keeps its permissions
    Private,        // 0600 (0660 where a group shares the folder), whatever the umask
    PrivateProgram, // 0700: a program the user alone may read and run, whatever a link names
};

// What a write does with a target name that is a symbolic link: take the name of the file the
// links name (files of fixed names, which an office may keep elsewhere through a link), or replace
// the link itself (files named by data, such as attachments under their stored names: no name lets
// a write out of their folder).
enum class TargetLinks { Follow, Replace };

// How a folder is had, and the mode it keeps.
enum class FolderKind {
    Found,    // used as it is, never made
    Shared,   // made under the umask, with the group's write and set-group-ID and nothing for
              // others in a folder a group shares; one that is there keeps its mode
    Private,  // made 0700 (2770 in a folder a group shares) whatever the umask; a folder of the
              // user's own that allows more is narrowed to it, unless a group shares it itself
    UsersOwn, // the user's alone, 0700 wherever it is (a work folder of his: others cannot add to
              // it); another user's folder or a link under the name is refused
};

// The mode of a private file made in the folder: 0600, or 0660 in a folder a group shares.
mode_t PrivateFileMode(const ModeFolder &folder);

// The mode of a new file with data in the folder, made with the mode `made` (what the umask left
// of it, or 0666 before it is made, for the umask to take from): a program is 0700; a private
// file takes the private mode of its folder; a shared file is the group's and nobody else's
// (0660 whatever the umask) where a group shares the folder, and keeps `made` elsewhere. A write
// opens its file with it and gives the finished file it, so that in a share no file is open to
// others from its first byte.
mode_t NewFileMode(FileAccess access, const ModeFolder &folder, mode_t made);

// The mode a written file takes: `made` is the mode it was made with, `replaced` the regular file
// it replaces (nullptr for none), reached through a link or not. A program is 0700 whatever a
// link names; any other file written through a link keeps the mode of the file the link names,
// and a shared file that of the file it replaces; else it takes the mode of a new file
// (NewFileMode). A file its owner runs gains the owner's execute bit, and nothing more.
mode_t WrittenFileMode(FileAccess access, bool ownerRuns, const ModeFolder &folder,
                       const struct stat *replaced, bool throughLink, mode_t made);

// A folder reached under the rule, held open by its descriptor (for reading its entries and work
// relative to it).
struct HeldFolder {
    Descriptor fd;
    QString path;   // where it lies, every link on the way resolved
    QString reason; // why it cannot be had (see OpenFolderByRule); empty while open
    FileFault fault = FileFault::None; // the kind of the reason
    int error = 0;   // the system's error behind the reason, 0 for the rule's own reasons
    QString faultAt; // the name at fault, as the path gave it: the folder itself or one above
    bool isOpen() const { return fd.fd() >= 0; }
};

// Opens the folder under the rule, making the missing ones of the kind asked for unless `make` is
// false (never through a link that names nothing); a folder of the user's own takes the mode its
// kind keeps. The fault of a failure is FileFault::Link (a link that names nothing, or a link
// where a folder of the user's own is asked), NotFolder, OthersOwn (another user's folder where
// one of the user's own is asked), ForeignLink, LinkLoop or System; its reason is the fault's text
// after "<name>：" when a name on the way is at fault.
HeldFolder OpenFolderByRule(const QString &path, FolderKind kind = FolderKind::Found,
                            bool make = true);

// Where a write of a path lands: a name in a folder held open.
struct WritePlace {
    Descriptor folder;
    QString folderPath;
    QByteArray name;
    QString failure;                   // empty when a write may land here
    FileFault fault = FileFault::None; // the kind of the failure
    int error = 0;                     // the system's error behind the failure, if any
    bool throughLink = false;          // reached through links the rule follows
    QString replacedForeignLink;       // a link another user made under the name, which the write
                                       // replaces rather than follows (its path)
    bool ok() const { return failure.isEmpty(); }
    QString path() const;
};

// The place a write of the path lands on. With Follow it is the file the path's links name, link
// after link (a relative one from its own folder, "..", after a folder that is a link, meaning
// what it means to the system), as far as the rule follows them; with Replace, the name itself.
// A link that names nothing gives the name it gives. It fails for links in a loop ("符号链接形成
// 循环"), anything but a regular file at the end ("不是普通文件") and folders that cannot be had
// (their reasons). The folders on the way are had as `folders` asks.
WritePlace FindWritePlace(const QString &path, TargetLinks links,
                          FolderKind folders = FolderKind::Found);

// How many names the walks of the rule have looked at in this process: what a routine pays for
// its walks, for the tests that count the work a large job does per entry.
long long RuleWalkSteps();

// The owner of the link at the name in the folder held at `folder`, where the rule does not follow
// a link at a file's name (FindWritePlace): one of another user's, neither root's nor the
// installer's. Nothing for anything else, a link the rule follows included.
std::optional<uid_t> ForeignLinkOwner(int folder, const QByteArray &name);

// Opens a file of the program's own in the place for reading and writing, without following a
// link and without waiting (a pipe): only a regular file that the running user owns. -1 with
// errno set otherwise (ELOOP for a link, EPERM for another user's file, EINVAL for another kind).
int OpenOwnFileAt(int folder, const QByteArray &name, int flags = 0);
