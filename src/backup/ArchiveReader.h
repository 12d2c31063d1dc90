#pragma once
// Reading the zip archive of a backup: whether a file is one, and a careful unpacking of the
// entries a restore takes.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// True when the file open on the descriptor is a zip archive whose directory can be read. The
// descriptor stays open.
bool IsZipArchive(int fd);

// True for a file open on the descriptor that is an archive as a backup writes it: a zip archive
// holding a copy of the data (".bak") at its top. The descriptor stays open. The caller makes sure
// that the file is no data file in use: closing a descriptor of one drops the process's locks on
// it.
bool IsBackupArchiveFile(int fd);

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
