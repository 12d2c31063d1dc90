#pragma once
// The zip archive of a backup: the files to pack, found under the rule for links, written into
// an archive under a temporary name that takes its name only when complete.

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "common/ReadByRule.h"

// A file to go into an archive under the name it has there ("/" between folders).
struct ArchiveEntry {
    QString path;
    QString name;
    // Where FolderArchiveEntries found it, with its status then: the file is opened there only
    // when it is read. Without it the file is found by its path.
    std::optional<FoundFile> found;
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
// path it took goes to *writtenPath. With a work folder that every start empties (a backup's
// staging folder) the archive and its work files are written there instead, unnoted, wherever
// a rename reaches the archive's name from it (NewPartFile, common/WholeFile.h). Each file is read
// through a descriptor opened under the rule for links (OpenFileByRule; a file FolderArchiveEntries
// listed by its name in the folder it held, OpenFoundFile, looked at once when listed): one the
// rule refuses, or one replaced while the archive is written, fails it
// ("无法读取文件：<file>（<reason>）"). Each entry is recorded as a Unix file with a mode: 0600 for
// a ".bak" entry (a copy of the data), the file's own permission bits for the others. Answers an
// empty text or the failure, which names the archive: "无法创建文件：<archive>（<reason>）" when no
// file can be made for it,
// "<archive>（<reason>）" otherwise; the system's error behind it goes to *error where one is
// known (0 where none is). beforeNaming, where given, runs with the finished temporary file just
// before it takes its name.
QString WriteZipArchive(const QList<ArchiveEntry> &entries, const QString &archivePath,
                        int *error = nullptr, ArchiveNaming naming = ArchiveNaming::Replace,
                        QString *writtenPath = nullptr, const QString &workFolder = QString(),
                        const std::function<void(const QString &partial)> &beforeNaming = {});

// The archive's name with a number, as ArchiveNaming::FirstFree takes them: the name itself for
// 1, "<name>-<n>.zip" ("<name>-<n>" for a name without an extension) after it.
QString NumberedArchiveName(const QString &archivePath, int number);
// How many numbered names a backup tries before it gives up.
constexpr int MostNumberedNames = 1000;

// Tests: runs as libzip starts reading the file of an entry, with its path.
extern std::function<void(const QString &path)> BeforeArchiveEntryRead;
