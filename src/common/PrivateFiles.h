#pragma once
// The files the program keeps with data in them (the data files and every copy of them, staging,
// backup archives, logs, attachments) are the user's alone, 0600, and so are the folders that
// hold them, 0700, whatever the umask. Files an operator exports to a folder of his choosing are
// not made here: they follow the umask, as other programs' files do.

#include <QFileDevice>
#include <QString>

class QFile;

inline constexpr QFileDevice::Permissions PrivateFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions PrivateFolderPermissions =
    PrivateFilePermissions | QFileDevice::ExeOwner;

// Gives an existing file the mode 0600; false when it cannot.
bool MakeFilePrivate(const QString &path);

// Makes the folder with any missing parents, each new one 0700; a folder that already existed
// gets 0700 too (its parents keep their modes) unless it belongs to another user. Only the
// program's own folder is ever changed: a name that is a symbolic link, or anything but a
// folder, is refused as it is, and what a link names is never touched (a device or a shared
// folder linked from the program folder keeps its mode). False when the folder cannot be had,
// with the reason in *reason: "是符号链接", "不是文件夹" or the system's text.
bool MakePrivateFolder(const QString &path, QString *reason = nullptr);

// MakePrivateFolder for work that cannot go on without the folder: throws an AppException
// "无法创建目录：<folder>（<reason>）" when it cannot be had.
void RequirePrivateFolder(const QString &path);

// Opens the file in the mode given (a write mode creates it when missing) and gives it 0600,
// however and whenever it was made, unless it belongs to another user. Anything of the name
// that is no regular file (a pipe, a device, a folder) is not opened: false.
bool OpenPrivateFile(QFile &file, QIODevice::OpenMode mode);

// Makes an empty file of mode 0600 where none is, for another library (SQLite, libzip) to write
// into: files such a library creates itself follow the umask. False when a file is already
// there or none can be made.
bool CreateEmptyPrivateFile(const QString &path);
