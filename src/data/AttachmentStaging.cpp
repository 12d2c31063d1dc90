#include "data/AttachmentStaging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <utility>

#include "common/AppException.h"
#include "common/DiskSync.h"
#include "common/ErrorLog.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/PathRule.h"
#include "common/PrivateFiles.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"
#include "common/WorkNotes.h"
#include "data/AttachmentImages.h"
#include "data/Connections.h"

namespace
{

const QString StagingPrefix = QStringLiteral(".staging-");
const QString FilesFolder = QStringLiteral("/files/");
const QString ListFile = QStringLiteral("/list.json");
const QStringList DerivedPrefixes = {QStringLiteral("u_"), QStringLiteral("l_"),
                                     QStringLiteral("s_"), QStringLiteral("m_")};

void logFailure(const QString &message)
{
    ErrorLogWriter(QStringLiteral("B_10013"), message, -1, 0);
}

// Removes a staging folder of the program's and its note.
void removeStagingFolder(const QString &staging)
{
    RemoveFolderTree(staging);
    DropWorkNote(QFileInfo(staging).fileName());
}

// What could not be placed, as the error log keeps it.
QString unplacedText(const QString &path, const QString &failure, int error)
{
    return FailureLogText(QStringLiteral("无法放置附件文件：") + path + "（" + failure + "）",
                          error);
}

// Renames a staged file over its name; a link or file under the name is replaced, not followed.
bool moveInto(const QString &from, const QString &to, QString *error)
{
    // The file is on the disk already (flushed before the commit); the attachment folder is
    // flushed once, after all the renames.
    int systemError = 0;
    const QString failure =
        MoveFileOver(from, to, false, TargetLinks::Replace, FileAccess::Private, &systemError);
    if (failure.isEmpty())
        return true;
    *error = unplacedText(to, failure, systemError);
    return false;
}

// Carries out a staging folder's list, and puts the new names on the disk before the staging
// folder that still holds the files can go. Safe to run again after an interruption: a file
// already moved is no longer staged, and the removals only touch pictures that were not made
// anew. False with what failed in *error, as the error log keeps it.
bool completeStagingFolder(const QString &staging, const QString &attachmentFolder,
                           const QJsonObject &list, QString *error)
{
    for (const QJsonValue &name : list.value(QStringLiteral("files")).toArray()) {
        if (!IsPlainFileName(name.toString()))
            continue;
        const QString from = staging + FilesFolder + name.toString();
        if (!QFileInfo(from).exists())
            continue;
        if (!moveInto(from, attachmentFolder + name.toString(), error))
            return false;
    }
    for (const QJsonValue &name : list.value(QStringLiteral("remove")).toArray())
        if (IsPlainFileName(name.toString()))
            RemoveOwnFile(attachmentFolder + name.toString());
    if (const int failure = SyncPath(attachmentFolder, true); failure != 0) {
        *error = unplacedText(attachmentFolder, FileErrorText(failure), failure);
        return false;
    }
    return true;
}

std::optional<QJsonObject> readList(const QString &staging)
{
    QFile file(staging + ListFile);
    if (OpenRegularFile(file) != FileOpening::Opened)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// True when every row the staged files belong to is in the data file: the save committed.
bool rowsCommitted(DbConnection &conn, const QJsonArray &rows)
{
    QStringList keys;
    for (const QJsonValue &row : rows)
        keys << QString::number(row.toInteger());
    keys.removeDuplicates();
    if (keys.isEmpty())
        return false;
    return conn.scalarInt("select count(*) from aa_picfile where picfileid in (" + keys.join(',') +
                          ")") == keys.size();
}

} // namespace

AttachmentStaging::~AttachmentStaging()
{
    if (!stagingFolder_.isEmpty())
        removeStagingFolder(stagingFolder_);
}

std::function<void(const QString &sourcePath)> StagingCopyHook;

void AttachmentStaging::stage(const QString &attachmentFolder, const QString &storedName,
                              const QString &sourcePath, bool picture)
{
    if (!IsPlainFileName(storedName))
        throw AppException(QStringLiteral("附件") + InvalidFileNameText(storedName));
    const QString target = attachmentFolder + storedName;
    const QFileInfo existing(target);
    if (existing.isDir() && !existing.isSymLink())
        throw AppException(QStringLiteral("无法写入附件文件：") + target + "（已有同名文件夹）");
    if (stagingFolder_.isEmpty()) {
        // A folder of this save's own, made exclusively and noted, so that the next start
        // touches no staging folder but the ones this program made. It is removed with all it
        // holds when this staging goes.
        stagingFolder_ = NewNotedWorkFolder(attachmentFolder, StagingPrefix);
        attachmentFolder_ = attachmentFolder;
        RequirePrivateFolder(stagingFolder_ + FilesFolder.chopped(1));
    }
    if (StagingCopyHook)
        StagingCopyHook(sourcePath);
    // Streamed through a fixed buffer: the memory stays the same whatever the file's size. The
    // staged files are flushed together once all are written (flush()), and need no notes of
    // their own: they go with the noted staging folder.
    const FileCopyResult copy =
        CopyFileWhole(sourcePath, stagingFolder_ + FilesFolder + storedName,
                      {.access = FileAccess::Private, .sync = false, .noted = false});
    if (copy.readFailed)
        throw AppException(QStringLiteral("无法读取附件文件：") + sourcePath + "（" + copy.failure +
                               "）",
                           copy.error);
    if (!copy.ok())
        throw AppException(
            QStringLiteral("无法写入附件文件：") + target + "（" + copy.failure + "）", copy.error);
    if (picture) {
        AttachmentImageWriter(storedName, stagingFolder_ + FilesFolder);
        pictureNames_ << storedName;
    }
    flushed_ = false;
}

void AttachmentStaging::flush()
{
    if (stagingFolder_.isEmpty() || flushed_)
        return;
    const QString files = stagingFolder_ + FilesFolder.chopped(1);
    const HeldFolder held = OpenFolderByRule(files, FolderKind::UsersOwn, false);
    if (!held.isOpen())
        throw AppException(FolderFailureText(files, held.reason), held.error);
    // The files and the folder that holds their names, then the attachment folder that holds
    // the staging folder's name. The staging folder itself is flushed with its list (prepare()).
    QString failedName;
    int error = SyncFilesInFolder(held.fd.fd(), &failedName);
    QString failed = failedName.isEmpty() ? files : attachmentFolder_ + failedName;
    if (error == 0) {
        error = SyncPath(attachmentFolder_, true);
        failed = attachmentFolder_;
    }
    if (error != 0)
        throw AppException(QStringLiteral("无法写入附件文件：") + failed + "（" +
                               FileErrorText(error) + "）",
                           error);
    flushed_ = true;
}

void AttachmentStaging::addRowKey(qint64 rowKey)
{
    rowKeys_ << rowKey;
}

void AttachmentStaging::prepare()
{
    if (stagingFolder_.isEmpty())
        return;
    flush();
    // Every staged file, the derived pictures too, is private (0600, 0660 where a group shares
    // the attachment folder).
    const QStringList staged =
        QDir(stagingFolder_ + FilesFolder).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    QJsonArray files;
    for (const QString &name : staged)
        files << name;
    QJsonArray remove;
    for (const QString &name : pictureNames_)
        for (const QString &prefix : DerivedPrefixes)
            if (!staged.contains(prefix + name))
                remove << prefix + name;
    QJsonArray rows;
    for (qint64 key : rowKeys_)
        rows << key;
    const QJsonObject list{{"rows", rows}, {"files", files}, {"remove", remove}};
    // Flushed with the staging folder, which then holds its name and that of the files' folder
    // on the disk.
    int error = 0;
    const QString failure = WriteWholeFile(stagingFolder_ + ListFile,
                                           QJsonDocument(list).toJson(QJsonDocument::Compact),
                                           {.access = FileAccess::Private, .noted = false}, &error);
    if (!failure.isEmpty())
        throw AppException(
            QStringLiteral("无法写入附件清单：") + stagingFolder_ + "（" + failure + "）", error);
}

void AttachmentStaging::place()
{
    if (stagingFolder_.isEmpty())
        return;
    const QString staging = std::exchange(stagingFolder_, QString());
    QString error;
    const std::optional<QJsonObject> list = readList(staging);
    if (!list) {
        logFailure(QStringLiteral("附件清单无法读取：") + staging);
        return;
    }
    if (!completeStagingFolder(staging, attachmentFolder_, *list, &error)) {
        logFailure(error); // the next start completes it
        return;
    }
    removeStagingFolder(staging);
}

void CompleteStagedAttachments(DbConnection &conn)
{
    // Only the staging folders this program noted: whatever else lies in the attachment folder
    // (a folder it shares through a link or with a group) is no save of this program's.
    for (const WorkNote &note : ReadWorkNotes()) {
        if (!note.id.startsWith(StagingPrefix) || QFileInfo(note.path).fileName() != note.id)
            continue;
        const QFileInfo entry(note.path);
        // Gone, or no folder of the user's own any more (a link, another member's folder under
        // the name): it stays as it is.
        if (!OpenFolderByRule(note.path, FolderKind::UsersOwn, false).isOpen()) {
            DropWorkNote(note.id);
            continue;
        }
        const QString staging = entry.absoluteFilePath();
        const std::optional<QJsonObject> list = readList(staging);
        if (list && rowsCommitted(conn, list->value(QStringLiteral("rows")).toArray())) {
            QString error;
            if (!completeStagingFolder(staging, entry.path() + QLatin1Char('/'), *list, &error)) {
                logFailure(error);
                continue;
            }
        }
        removeStagingFolder(staging);
    }
}
