#pragma once
// Reading the files of fixed names in the program folder (config.ini, the data files, the print
// styles, the navigation page and its pictures, the program's own notes) only when they are
// regular files. Anything else of such a name, a pipe, a socket, a device or a folder, is never
// read, and never opened in a way that could wait: the open of a pipe waits for a writer for
// ever, and that of a device may start the device. It reads as unreadable. A link is followed
// to what it names.

#include <QString>

class QFile;

enum class FileOpening {
    Opened,     // a regular file, open for reading
    Missing,    // nothing of that name (or a link that names nothing)
    NotRegular, // a pipe, socket, device or folder: never opened for reading
    Failed,     // a regular file that cannot be opened (its permissions, a broken folder path)
};

// Opens the file (made with its path) for reading when the path names a regular file; the file
// stays closed in every other case, and errno tells why when the answer is Missing or Failed.
// The type is checked before the open and again on the open descriptor, and the open itself
// never waits, so a name that changes in between is caught too. The file is opened through its
// descriptor and answers no fileName() from then on: the caller keeps the path.
FileOpening OpenRegularFile(QFile &file);

// True when the path names a regular file, for a path handed to a library that opens it itself
// (an icon, a document's pictures).
bool IsRegularFile(const QString &path);
