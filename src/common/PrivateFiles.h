#pragma once
// Who may use what the program makes, and the folders it works in.
//
// Files with data in them (the data files and every copy of them, staging, backup archives,
// logs, attachments) are the user's alone, 0600, and so are the folders made for them, 0700,
// whatever the umask. In a folder a group shares with the program (IsGroupShared: a program
// folder a group shares, set-group-ID or not, and any set-group-ID folder its group may write)
// they are the group's too: files 0660, folders 2770, in the folder's group whatever the user's
// primary group (SetModeInFolder), so that another member can open an attachment or a style one
// member saved. Files an operator exports to a folder of his choosing
// follow the umask, as other programs' files do.
//
// The folders that hold the installation's files (the data file's folder, Print, MyFile, MyWeb,
// Navigator, ErrorLog, the backup folders, any folder the operator picks) are used as the
// installation set them up: through links, on other file systems, and where another member of a
// group made them. Whoever may change the program folder decides what the program runs anyway.
// What keeps other people's files safe is what the program makes: each work file or folder gets
// a name of its own, made exclusively and noted (common/WholeFile.h, common/WorkNotes.h), only
// what the program made is removed (common/Folders.h), what a link names never has its mode
// changed, a write lands on a regular file only (WriteTargetOf), and only the links of root, the
// user and the installer are followed, with those of a folder's owner where only they could have
// put the folder (common/PathRule.h).
//
// The user's work folders (T_Zip, Tmp, T_Paste and the like, emptied at every start, the notes of
// unfinished work, the record of his backups, the single-instance lock) lie where no one else can
// write (WorkFolderBase): in the program folder when only he may write it, else in a folder of
// his own for the installation outside it, so that no other member of a group share can take
// their names, block, watch or fill them. Where a link, another user's folder or anything else
// stands under such a name, the user gets one of his own beside it (ScratchFolder), and nothing
// where a link leads is ever emptied.

#include "common/FileFaults.h"

#include <QFileDevice>
#include <QString>
#include <QStringList>

class QFile;

inline constexpr QFileDevice::Permissions PrivateFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions PrivateFolderPermissions =
    PrivateFilePermissions | QFileDevice::ExeOwner;

// A folder that cannot be had, as a window and the error log show it:
// "无法创建目录：<folder>（<reason>）".
QString FolderFailureText(const QString &folder, const QString &reason);

// A folder the program works in, held open by its descriptor for work relative to it. Links on
// the way and in its place are followed as the rule of common/PathRule.h follows them, and its
// owner may be anyone: it is the installation's. A name that is missing is made when asked, with
// any missing folders above it: a private one 0700 (2770 in a folder a group shares) whatever the
// umask, a shared one under the umask (with the group's write and set-group-ID in a folder a
// group shares).
class OwnFolder
{
  public:
    enum class Making { None, Shared, Private };
    explicit OwnFolder(const QString &path, Making making = Making::None);
    ~OwnFolder();
    OwnFolder(const OwnFolder &) = delete;
    OwnFolder &operator=(const OwnFolder &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Why the folder cannot be had: "是符号链接" (a link that names nothing), "不是文件夹",
    // "是其他用户的符号链接" or the system's text, after "<name>：" when a name on the way is at
    // fault. Empty while open.
    const QString &reason() const { return reason_; }
    // The kind of the reason, and the name at fault (the folder itself or one above it).
    FileFault fault() const { return fault_; }
    int error() const { return error_; }
    const QString &faultAt() const { return faultAt_; }
    // "无法创建目录：<folder>（<reason>）".
    QString failureText() const;

  private:
    QString path_;
    QString reason_;
    QString faultAt_;
    FileFault fault_ = FileFault::None;
    int error_ = 0;
    int fd_ = -1;
};

// Makes the folder with any missing parents, each new one private (see OwnFolder). A folder of
// the user's own that allows more than its private mode is narrowed to it, unless it is a folder
// a group shares itself (set up so by the installation). What a link names is never changed: a
// device or a shared folder linked from the program folder keeps its mode. False when the folder
// cannot be had, with the reason in *reason.
bool MakePrivateFolder(const QString &path, QString *reason = nullptr);

// Makes a work folder of the user's own that is not there yet, exclusively: a name already there
// fails it, so that the folder is this call's own. It is 0700 wherever it lies, in a folder a
// group shares too, so that no one else can add to it. Missing folders above it are made as
// MakePrivateFolder makes them. False with the reason in *reason (after "<folder>：" when a folder
// above is at fault) and the system's error behind it in *error (0 where none is known).
bool MakeNewOwnWorkFolder(const QString &path, QString *reason = nullptr, int *error = nullptr);

// MakePrivateFolder for work that cannot go on without the folder: throws an AppException
// "无法创建目录：<folder>（<reason>）" (with the system's error behind it) when it cannot be had.
void RequirePrivateFolder(const QString &path);

// The same for a folder whose files others may read (the print styles, the navigation page,
// exports): missing ones are made under the umask, and no mode is changed.
bool MakeOwnFolder(const QString &path, QString *reason = nullptr);
void RequireOwnFolder(const QString &path);

// What OpenPrivateFile did beside the open, for its caller to log.
struct PrivateFileOpening {
    QString replacedLink; // a link of another member's that a new file replaced (its path)
    QString keptMode;     // a file of several names that kept its mode and group (its path)
};

// Opens the file in the mode given (a write mode creates it when missing) and gives it the
// private mode of its folder (and the group of a folder a group shares), however and whenever it
// was made, unless it belongs to another user, is reached through a link (the file a link names
// keeps its mode) or has other names beside this one: a hard link to a private file of the user's
// elsewhere would open that file to the group. Such a file keeps its mode and group, and its path
// goes to opening->keptMode. Anything of the name that is no regular file (a pipe, a device, a
// folder) is not opened: false. A link that the rule of common/PathRule.h does not follow
// (another member's in a folder a group shares) is replaced by a new file, and its path goes to
// opening->replacedLink. The file is opened through its descriptor and answers no fileName() from
// then on.
bool OpenPrivateFile(QFile &file, QIODevice::OpenMode mode, PrivateFileOpening *opening = nullptr);

// Makes an empty private file where none is, for another library (SQLite, libzip) to write
// into: files such a library creates itself follow the umask. False when a file is already
// there or none can be made.
bool CreateEmptyPrivateFile(const QString &path);

// The folder the user's work folders lie in. Where only the user may write the program folder (it
// is his, and neither its group nor others may write it) it is the program folder itself. Else
// (a program folder a group shares, or one of another user's) it is a folder of the user's own
// for this installation: "<state home>/quorvane/<key>", the state home being XDG_STATE_HOME or
// else "<home>/.local/state" (on the disk: what lies there outlives a restart), the key a hash of
// the program folder's place with every link resolved, so that each installation, however it is
// reached, has one. It is 0700, reached under the rule of common/PathRule.h, and made when
// missing. Empty, with "无法创建目录：<folder>（<reason>）" in *failure, when it cannot be had.
QString WorkFolderBase(QString *failure = nullptr);

// The user's scratch folder of the name: "<work folder base>/<name>" when it is a folder of the
// user's own (made when missing), or else "<work folder base>/<name>-<user id>", had the same
// way. Either is 0700 whatever it is in, and nothing below it is anyone else's. Empty, with
// "无法创建目录：<folder>（<reason>）" in *failure and the system's error behind it in *error (0
// where none is known), when neither can be had.
QString ScratchFolder(const QString &name, QString *failure = nullptr, int *error = nullptr);

// ScratchFolder for work that cannot go on without it: throws an AppException with the failure.
QString RequireScratchFolder(const QString &name);

// The scratch folders of the name that exist and are the user's own, for emptying and removal;
// nothing is made.
QStringList ExistingScratchFolders(const QString &name);

// The scratch folders of the name an earlier version left in the program folder, where the
// user's work folders lie outside it now (a program folder a group shares, or another user's):
// "<program folder>/<name>" and "<program folder>/<name>-<user id>", each only where it is a folder
// of the user's own, reached under the rule and never through a link. Another member's folder of
// the name, or a link, is none of them. Nothing where the work folders lie in the program folder:
// those are the ones in use.
QStringList EarlierScratchFolders(const QString &name);
