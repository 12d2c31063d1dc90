#pragma once
// The file work of backups and restores: a consistent copy of a live database file, the zip
// archive written under a temporary name and renamed when complete, a careful unpacking of an
// archive, and the check of a database file before it replaces the live one.

#include <QString>
#include <QStringList>

// Copies a database file through SQLite's online backup, so that a file in use by other
// connections is copied as one consistent state. An existing target is replaced. Answers an
// empty text, or the reason of the failure.
QString CopyDatabaseFile(const QString &source, const QString &target);

// Zips every file below the folder (names relative to it, "/" between folders, UTF-8, deflate)
// into the archive. The archive is written under a temporary name beside it and renamed only
// once it is complete, so that the final name never holds a partial archive; an existing archive
// is replaced. Answers an empty text or the reason of the failure.
QString WriteZipArchive(const QString &folder, const QString &archivePath);

// True when the file opens as a zip archive whose directory can be read.
bool IsZipArchive(const QString &archivePath);

// Unpacks an archive below the target folder. Entries whose names could lead elsewhere (".."
// parts, absolute names, "\", drive letters) and entries that are links are neither unpacked nor
// answered. Answers the names of the unpacked files as stored, in the archive's order; throws
// AppException when the archive cannot be read or a file cannot be written.
QStringList ExtractZipArchive(const QString &archivePath, const QString &targetFolder);

// Copies a file and flushes it to the disk before answering; the target is replaced. Answers an
// empty text or the reason of the failure.
QString CopyFileDurably(const QString &source, const QString &target);

// Renames a file over another in one step (the target is replaced, never missing). Answers an
// empty text or the reason of the failure.
QString ReplaceFile(const QString &source, const QString &target);

// Checks that a file is a whole data file of this program: the SQLite header, a passing
// integrity check and the program's tables. Answers an empty text or the reason.
QString CheckDataFile(const QString &path);

// True for a regular file that is not a link.
bool IsPlainFile(const QString &path);

// Removes a folder with everything in it (links inside are removed, never followed).
void RemoveFolderTree(const QString &folder);
