#pragma once
// Reading files only when they are regular files: the files of fixed names in the program folder
// (config.ini, the data files, the print styles, the navigation page and its pictures, the
// program's own notes) and every file the operator chooses (a workbook, a backup, a style to
// import, an attachment, a picture or document shown). Anything else of such a name, a pipe, a
// socket, a device or a folder, is never read, and never opened in a way that could wait: the
// open of a pipe waits for a writer for ever, and that of a device may start the device. A link
// is followed to what it names.

#include <QIODevice>
#include <QString>

class QFile;
struct stat;

enum class FileOpening {
    Opened,     // a regular file, open for reading
    Missing,    // nothing of that name (or a link that names nothing)
    NotRegular, // a pipe, socket, device or folder: never opened for reading
    Failed,     // a regular file that cannot be opened (its permissions, a broken folder path)
};

// The check every open for reading makes on the descriptor it got, opened with O_NONBLOCK so
// that the open never waits for a pipe's other end: the descriptor of a regular file is kept, its
// reads waiting as usual again, and `info` holds its status; anything else is closed. Takes the
// open's answer as it is (-1 with errno); answers the descriptor, or -1 with `opening` and
// `error` (an errno value; for NotRegular EISDIR for a folder, else 0) telling why.
int KeepRegularFileDescriptor(int fd, struct stat &info, FileOpening &opening, int &error);

// The one way a file is opened for reading by its path. Answers a descriptor of the regular file
// the path names (closed on exec, reads that wait as usual), or -1 with `opening` and `error` (as
// KeepRegularFileDescriptor gives them) telling why. The type is checked before the open, so that a
// device is never opened, and again on the descriptor before anything is read, while the open
// itself never waits: a name that becomes a pipe in between is caught too.
int OpenRegularFileDescriptor(const QString &path, FileOpening &opening, int &error);

// Why a file could not be opened for reading, for a message: "不是普通文件" for a pipe, socket or
// device, the system's reason (FileErrorText) for the error otherwise (a folder's among them).
QString FileOpeningFailure(FileOpening opening, int error);

// The message that names a file not opened for reading and why: "无法打开文件：<path>（<reason>）".
QString CannotOpenFileText(const QString &path, const QString &reason);

// The message for a file a window shows or takes that is there but cannot be read, after an open
// (OpenRegularFile, OpenRegularFileDescriptor) answered `opening` with `error`: CannotOpenFileText
// with FileOpeningFailure's reason ("不是普通文件" for a pipe, socket or device). Empty when the
// file was opened and when nothing of that name is there, which each window treats as it always
// has.
QString UnreadableFileText(const QString &path, FileOpening opening, int error);
// The same for a path taken now and read later (an attachment added, a style to import), so that
// what the user may not read is refused at once ("无法打开文件：<path>（没有权限）"): the file is
// opened only where its status names a regular file, as OpenRegularFileDescriptor opens it (no
// pipe waits, no device starts), and closed at once. A link that names nothing is refused as a
// file that is not there ("无法打开文件：<path>（文件或文件夹不存在）"). Never for a data file in
// use: closing a descriptor of it drops the process's locks on it (the file dialogs refuse those).
QString UnreadableFileText(const QString &path);

// Opens the file (made with its path) for reading when the path names a regular file; the file
// stays closed in every other case, and errno tells why when the answer is Missing or Failed.
// The file is opened through its descriptor and answers no fileName() from then on: the caller
// keeps the path.
FileOpening OpenRegularFile(QFile &file, QIODevice::OpenMode extraMode = {});

// The same for a file the operator chose: answers "" once it is open, else the reason
// (FileOpeningFailure) for the message that names the file.
QString OpenChosenFile(QFile &file, QIODevice::OpenMode extraMode = {});

// True when the path names a regular file, for a path handed to a library that opens it itself
// (an icon, a document's pictures).
bool IsRegularFile(const QString &path);
// The same for a path as the system takes it.
bool IsRegularFile(const QByteArray &nativePath);
