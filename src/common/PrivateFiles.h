#pragma once
// The files the program keeps with data in them (the data files and every copy of them, staging,
// backup archives, logs, attachments) are the user's alone, 0600, and so are the folders that
// hold them, 0700, whatever the umask. Files an operator exports to a folder of his choosing are
// not made here: they follow the umask, as other programs' files do.
//
// The program makes, cleans, writes into and removes in only its own folders. Below the program
// folder every name on the way is checked, from the program folder down: each must be a folder,
// never a symbolic link (which could lead into a folder other users share, or onto a device), and
// the user's own. Each name is opened from its parent's descriptor without following a link, so
// a name changed between two steps cannot lead elsewhere. A folder outside the program folder
// (one the operator chose) has its own name checked alone: the way to it is the operator's.

#include <QFileDevice>
#include <QString>

#include <cerrno>

class QFile;

inline constexpr QFileDevice::Permissions PrivateFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions PrivateFolderPermissions =
    PrivateFilePermissions | QFileDevice::ExeOwner;

// True for a path below the program folder (AppFolder), where every name is checked.
bool IsBelowProgramFolder(const QString &path);

// A folder the program works in, held open by its descriptor for work relative to it. Below the
// program folder every name from the program folder down is checked (see above); outside it the
// folder's own name. A name that is missing is made when asked: 0700 for a private folder
// whatever the umask, the umask's mode for a shared one.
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
    // A name on the way is missing (and was not to be made).
    bool missing() const { return error_ == ENOENT; }
    // Why the folder cannot be had: "是符号链接", "不是文件夹", "属于其他用户" or the system's
    // text, after "<name>：" when a folder on the way is at fault. Empty while open.
    const QString &reason() const { return reason_; }
    // "无法创建目录：<folder>（<reason>）".
    QString failureText() const;

  private:
    QString path_;
    QString reason_;
    int error_ = 0;
    int fd_ = -1;
};

// Gives an existing file the mode 0600; false when it cannot.
bool MakeFilePrivate(const QString &path);

// Makes the folder with any missing parents, each new one 0700; a folder that already existed
// gets 0700 too (its parents keep their modes) unless it belongs to another user. Only the
// program's own folder is ever changed: a name that is a symbolic link, or anything but a
// folder, is refused as it is, and what a link names is never touched (a device or a shared
// folder linked from the program folder keeps its mode). Below the program folder every name on
// the way is checked as OwnFolder does. False when the folder cannot be had, with the reason in
// *reason.
bool MakePrivateFolder(const QString &path, QString *reason = nullptr);

// MakePrivateFolder for work that cannot go on without the folder: throws an AppException
// "无法创建目录：<folder>（<reason>）" when it cannot be had.
void RequirePrivateFolder(const QString &path);

// The same checks for a folder whose files others may read (the print styles, the navigation
// page, exports): missing ones are made under the umask, and no mode is changed.
bool MakeOwnFolder(const QString &path, QString *reason = nullptr);
void RequireOwnFolder(const QString &path);

// Opens the file in the mode given (a write mode creates it when missing) and gives it 0600,
// however and whenever it was made, unless it belongs to another user or is reached through a
// link (the file a link names keeps its mode). Anything of the name that is no regular file (a
// pipe, a device, a folder) is not opened: false.
bool OpenPrivateFile(QFile &file, QIODevice::OpenMode mode);

// Makes an empty file of mode 0600 where none is, for another library (SQLite, libzip) to write
// into: files such a library creates itself follow the umask. False when a file is already
// there or none can be made.
bool CreateEmptyPrivateFile(const QString &path);
