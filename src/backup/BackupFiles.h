#pragma once
// The file work of backups and restores: a consistent copy of a live database file, the zip
// archive written under a temporary name and renamed when complete, a careful unpacking of an
// archive, and the check of a database file before it replaces the live one.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "common/ReadByRule.h"

// Copies a database file through SQLite's online backup, so that a file in use by other
// connections is copied as one consistent state. An existing target is replaced. The copy is a
// work copy: it has no journal and is not flushed to the disk (the archive made of it is).
// Answers an empty text, or the reason of the failure.
QString CopyDatabaseFile(const QString &source, const QString &target);

// A file to go into an archive under the name it has there ("/" between folders).
struct ArchiveEntry {
    QString path;
    QString name;
};

// Every file below the folder, named by the prefix and its path relative to the folder, as a copy
// of the folder would hold them, found under the rule for links (ListFilesByRule,
// common/ReadByRule.h): links to folders inside are not followed, a link to a file gives the file
// where the rule follows it. A folder given as a link gives the files where it leads, when the
// rule follows it; a missing folder gives none. What the rule does not let the program read (a
// link another member of a group share made, in the folder or in the folder's place) is left out
// and listed in *leftOut with the reason.
QList<ArchiveEntry> FolderArchiveEntries(const QString &folder, const QString &namePrefix,
                                         QList<LeftOutFile> *leftOut = nullptr);

// How an archive takes its name once it is complete.
enum class ArchiveNaming {
    Replace,   // the name given, replacing a file of that name
    FirstFree, // the first of "<name>.zip", "<name>-2.zip", "<name>-3.zip" … that no file holds,
               // taken exclusively: of two backups of one name each keeps an archive of its own
};

// Zips the files (names UTF-8, deflate) into the archive. The archive is written under a
// temporary name beside it, flushed to the disk and renamed only once it is complete, so that
// the final name never holds a partial archive; the naming tells which name it takes, and the
// path it took goes to *writtenPath. Each file is read through a descriptor opened under the
// rule for links (OpenFileByRule): one the rule refuses, or one replaced while the archive is
// written, fails it ("无法读取文件：<file>（<reason>）"). Each entry is recorded as a Unix file
// with a mode: 0600 for a ".bak" entry (a copy of the data), the file's own permission bits for
// the others. Answers an empty text or the failure, which names
// the archive: "无法创建文件：<archive>（<reason>）" when no file can be made for it,
// "<archive>（<reason>）" otherwise; the system's error behind it goes to *error where one is
// known (0 where none is).
QString WriteZipArchive(const QList<ArchiveEntry> &entries, const QString &archivePath,
                        int *error = nullptr, ArchiveNaming naming = ArchiveNaming::Replace,
                        QString *writtenPath = nullptr);

// Tests: runs as libzip starts reading the file of an entry, with its path.
extern std::function<void(const QString &path)> BeforeArchiveEntryRead;

// True when the file open on the descriptor is a zip archive whose directory can be read. The
// descriptor stays open.
bool IsZipArchive(int fd);

// True for a file open on the descriptor that is an archive as a backup writes it: a zip archive
// holding a copy of the data (".bak") at its top. The descriptor stays open. The caller makes sure
// that the file is no data file in use: closing a descriptor of one drops the process's locks on
// it.
bool IsBackupArchiveFile(int fd);

// The free space of the disk that holds the folder, as far as the program's user may take it.
// Tests put a smaller figure in its place.
extern std::function<qint64(const QString &folder)> FreeDiskBytes;

// Throws AppException "磁盘空间不足：需要<bytes and the room kept>（含保留的32.0 MB），可用<free>"
// unless the bytes fit into the free space of the folder's disk with that room to spare. The need
// and the room free are shown in MB with one decimal, or with as many more as tell them apart.
void RequireFreeSpace(const QString &folder, qint64 bytes);

// Why an entry is refused by its first bytes (up to a few KB), seen before the rest of it is
// unpacked; "" to unpack it.
using EntryHeadCheck = std::function<QString(const QString &name, const QByteArray &head)>;
// Why an entry is refused by the size the archive declares for it, seen before anything of the
// archive is unpacked; "" to unpack it.
using EntrySizeCheck = std::function<QString(const QString &name, qint64 declaredSize)>;

// What an unpacking takes of an archive, and the checks of each entry it takes.
struct EntryChecks {
    std::function<bool(const QString &name)> wanted; // every entry when empty
    EntrySizeCheck sizeCheck;
    EntryHeadCheck headCheck;
};

// Unpacks the entries that `wanted` takes (every entry when it is empty) of the archive open on
// the descriptor (which stays open) below the target folder, which is had once and held
// (UnpackFolder): each entry costs a few system calls.
// Entries whose names could lead elsewhere (any part of the name that is no plain file name: a
// part "." or "..", absolute names, "\", drive letters, control characters; dots inside a part
// are plain) and entries that are links are neither unpacked nor answered: each of them that
// `wanted` takes is named in *leftOut with the reason (InvalidFileNameText, "<name>：是符号链接").
// So is an entry that sizeCheck refuses by its declared size, of which nothing is read, and one
// that headCheck refuses by its first bytes ("<name>：<reason>"), of which nothing stays. The
// sizes the archive declares for the rest must fit into the free space first (RequireFreeSpace),
// and no entry may grow past its declared size while it is unpacked. Answers the names of the
// unpacked files as stored, in the archive's order; throws AppException when the archive cannot
// be read or a file cannot be written, after removing every file it wrote.
QStringList ExtractZipArchive(int archiveFd, const QString &targetFolder,
                              const EntryChecks &checks = {}, QStringList *leftOut = nullptr);
// The same for the archive of the path, opened under the rule for links (OpenFileByRule); throws
// AppException "无法读取文件：<archive>（<reason>）" when it cannot be opened.
QStringList ExtractZipArchive(const QString &archivePath, const QString &targetFolder,
                              const EntryChecks &checks = {}, QStringList *leftOut = nullptr);

// Why a file that begins with these bytes is no data file ("不是有效的数据文件！"), or "" when
// they begin as a SQLite database does.
QString DataFileHeadRefusal(const QByteArray &head);

// Checks that a file is a whole data file of this program: the SQLite header, a passing
// integrity check and the program's tables. Answers an empty text or the reason.
QString CheckDataFile(const QString &path);
