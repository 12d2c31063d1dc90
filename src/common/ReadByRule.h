#pragma once
// Reading what the program copies out of the folders the installation set up (the print styles a
// backup packs, the template 恢复默认 copies, the backup a restore verifies) under the rule for
// links of common/PathRule.h, the one that decides for writes: the folders on the way and the
// file's own name are followed only where the rule follows them, so that a link another member
// of a group share made never lets the program read what it names and copy it where the group
// reads it. Files are opened through the folder held by its descriptor, without waiting (a pipe
// swapped in meanwhile), and only regular files are read.

#include "common/Descriptor.h"
#include "common/WholeFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

#include <sys/stat.h>

class QFile;

// A file opened for reading, or why it was not.
struct FileForReading {
    Descriptor fd;
    struct stat info {
    };              // of the file opened
    QString reason; // empty while open; otherwise as the folder rule gives it, with
                    // "<name>：" before it when a name on the way is at fault
    int error = 0;  // the system's error behind the reason (ENOENT: nothing of that name,
                    // or a link that names nothing), 0 for the rule's own reasons
    bool ok() const { return fd.fd() >= 0; }
};

// Opens the file for reading under the rule. A link another member made, at the name or on the
// way, is not followed: its reason is ForeignLinkText. Anything but a regular file is refused
// ("不是普通文件").
FileForReading OpenFileByRule(const QString &path);

// Opens the file, made with its path, for reading under the rule (OpenFileByRule), on the
// descriptor: it answers no fileName() from then on, and the caller keeps the path. Answers "" or
// the reason.
QString OpenForReadingByRule(QFile &file);

// Reads the rest of an opened file, at most `limit` bytes (one more tells that there were more).
// Answers "" or the reason.
QString ReadOpenedFile(int fd, qint64 limit, QByteArray &bytes);

// A failed read of the file as a window and the error log show it:
// "无法读取文件：<file>（<reason>）".
QString ReadFailureText(const QString &file, const QString &reason);

// Copies the file, opened under the rule, whole or not at all over the target (CopyFileWhole).
FileCopyResult CopyFileByRule(const QString &source, const QString &target,
                              WholeFileOptions options = {});

// A folder of a listing, held open while the files found in it are read.
using ListedFolder = std::shared_ptr<const Descriptor>;

// A file found below a folder: its path and its name relative to the folder ("/" between
// folders), its status as it was looked at, and where it was found: by its name in a folder the
// listing held, or (for a file a link leads to, and in a listing of very many folders) by its
// path alone.
struct FoundFile {
    QString path;
    QString relative;
    struct stat info {
    };
    ListedFolder folder; // none: opened by its path
    QByteArray name;     // in the folder
};

// Opens a listed file for reading: by its name in the folder held, without following a link and
// without waiting, only a regular file (a link put at its name since is refused with the system's
// ELOOP); one found by its path alone as OpenFileByRule opens it. So a listed file costs one open
// (and its fstat) however deep its folder lies.
FileForReading OpenFoundFile(const FoundFile &file);

// A file or folder left out of a listing, and why.
struct LeftOutFile {
    QString path;
    QString reason;
};

struct FolderListing {
    QList<FoundFile> files;
    QList<LeftOutFile> leftOut;
};

// Every regular file below the folder under the rule, as a copy of the folder would hold them:
// each entry is looked at once (fstatat in the folder held) without following a link; folders
// inside are listed in turn (in the order of their names) and links to folders are not followed; a
// link the rule follows to a file gives that file under the link's name, and a link that names
// nothing gives nothing. A link the rule does not follow, and a folder or file that cannot be had
// (the folder itself included), is left out with the reason. A missing folder gives nothing; pipes,
// sockets and devices are passed over.
FolderListing ListFilesByRule(const QString &folder);
