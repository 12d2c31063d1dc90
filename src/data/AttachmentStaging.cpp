#include "data/AttachmentStaging.h"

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

#include <cerrno>

#include <unistd.h>

namespace
{

const QString StagingPrefix = QStringLiteral(".staging-");
const QString FilesFolder = QStringLiteral("/files/");
const QString ListFile = QStringLiteral("/list.json");

void logFailure(const QString &message)
{
    ErrorLogWriter(QStringLiteral("B_10013"), message, -1, 0);
}

void stepReached(StagingStep step, const QString &file = {})
{
    if (StagingStepHook)
        StagingStepHook(step, file);
}

// Removes a staging folder of the program's and its note.
void removeStagingFolder(const QString &staging)
{
    RemoveFolderTree(staging);
    DropWorkNote(QFileInfo(staging).fileName());
}

QString unplacedText(const QString &path, const QString &failure)
{
    return QStringLiteral("无法放置附件文件：") + path + "（" + failure + "）";
}

// What could not be placed, as the error log keeps it.
QString unplacedLogText(const QString &path, const QString &failure, int error)
{
    return FailureLogText(unplacedText(path, failure), error);
}

// A file's name in a list: a text in the lists of an earlier version, which placed its files
// only after the commit, an object with the file as it was made in this version's.
QString listedName(const QJsonValue &file)
{
    return file.isString() ? file.toString()
                           : file.toObject().value(QStringLiteral("name")).toString();
}

// Takes back the placed files of a save that did not commit: each only while its name in the
// attachment folder still holds the very file the save made, so that a file of anyone else's
// under the name stays. The removals are on the disk before the list that names them can go.
// True when none of them is left.
bool takeBackFiles(QString attachmentFolder, const QJsonArray &files)
{
    if (attachmentFolder.endsWith(QLatin1Char('/')))
        attachmentFolder.chop(1);
    const HeldFolder folder = OpenFolderByRule(attachmentFolder, FolderKind::Found, false);
    if (!folder.isOpen())
        return folder.error == ENOENT;
    bool whole = true;
    bool removed = false;
    for (const QJsonValue &file : files) {
        const std::optional<RecordedFile> made = RecordedFileFromJson(file.toObject());
        const QString name = listedName(file);
        if (!made || !IsPlainFileName(name))
            continue;
        const QByteArray leaf = QFile::encodeName(name);
        if (RecordedFileAt(folder.fd.fd(), leaf) != made)
            continue;
        if (::unlinkat(folder.fd.fd(), leaf.constData(), 0) == 0) {
            removed = true;
        } else if (errno != ENOENT) {
            logFailure(FailureLogText(
                QStringLiteral("无法删除附件文件：") + attachmentFolder + "/" + name, errno));
            whole = false;
        }
    }
    if (removed)
        SyncToDisk(folder.fd.fd());
    return whole;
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
    *error = unplacedLogText(to, failure, systemError);
    return false;
}

// Carries out the list of a staging folder an earlier version left after its commit, whose files
// were still to take their names, and puts the new names on the disk before the staging folder
// that still holds the files can go. A list of this version's has nothing left to move. Safe to
// run again after an interruption: a file already moved is no longer staged, and the removals
// only touch pictures that were not made anew. False with what failed in *error, as the error
// log keeps it.
bool completeStagingFolder(const QString &staging, const QString &attachmentFolder,
                           const QJsonObject &list, QString *error)
{
    bool moved = false;
    for (const QJsonValue &file : list.value(QStringLiteral("files")).toArray()) {
        const QString name = listedName(file);
        if (!IsPlainFileName(name))
            continue;
        const QString from = staging + FilesFolder + name;
        if (!QFileInfo(from).exists())
            continue;
        if (!moveInto(from, attachmentFolder + name, error))
            return false;
        moved = true;
    }
    for (const QJsonValue &name : list.value(QStringLiteral("remove")).toArray())
        if (IsPlainFileName(name.toString())) {
            RemoveOwnFile(attachmentFolder + name.toString());
            moved = true;
        }
    if (const int failure = moved ? SyncPath(attachmentFolder, true) : 0; failure != 0) {
        *error = unplacedLogText(attachmentFolder, FileErrorText(failure), failure);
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

// True when every row the staged files belong to is in the data file: the save committed. Each
// row is known by its key and the stored name it names, as a key a save took is taken again by
// the next save once that one did not commit; a list of an earlier version has the keys alone.
bool rowsCommitted(DbConnection &conn, const QJsonObject &list)
{
    const QJsonArray rows = list.value(QStringLiteral("rows")).toArray();
    const QJsonArray names = list.value(QStringLiteral("names")).toArray();
    if (rows.isEmpty())
        return false;
    if (names.size() != rows.size()) {
        QStringList keys;
        for (const QJsonValue &row : rows)
            keys << QString::number(row.toInteger());
        keys.removeDuplicates();
        return conn.scalarInt("select count(*) from aa_picfile where picfileid in (" +
                              keys.join(',') + ")") == keys.size();
    }
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (conn.scalarInt("select count(*) from aa_picfile where picfileid=? and filename=?",
                           {rows.at(i).toInteger(), names.at(i).toString()}) == 0)
            return false;
    return true;
}

} // namespace

AttachmentStaging::~AttachmentStaging()
{
    if (stagingFolder_.isEmpty())
        return;
    // A save that did not commit: what it placed goes, or stays noted for the next start.
    if (takeBackPlaced())
        removeStagingFolder(stagingFolder_);
}

std::function<void(StagingStep step, const QString &file)> StagingStepHook;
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
    if (picture)
        AttachmentImageWriter(storedName, stagingFolder_ + FilesFolder);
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
    // the staging folder's name. The staging folder itself is flushed with its list (place()).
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

void AttachmentStaging::addRow(qint64 rowKey, const QString &storedName)
{
    rowKeys_ << rowKey;
    rowNames_ << storedName;
}

// Every staged file (the derived pictures too), as it was made: only regular files, never
// followed through a link.
QList<AttachmentStaging::StagedFile> AttachmentStaging::listStaged() const
{
    const QString files = stagingFolder_ + FilesFolder.chopped(1);
    const HeldFolder held = OpenFolderByRule(files, FolderKind::UsersOwn, false);
    if (!held.isOpen())
        throw AppException(FolderFailureText(files, held.reason), held.error);
    QList<StagedFile> staged;
    for (const QByteArray &name : NamesInFolder(held.fd.fd()))
        if (const std::optional<RecordedFile> made = RecordedFileAt(held.fd.fd(), name))
            staged << StagedFile{QFile::decodeName(name), *made};
    return staged;
}

// The files as a list names them: each by its name, as it was made.
QJsonArray AttachmentStaging::listed(const QList<StagedFile> &files)
{
    QJsonArray entries;
    for (const StagedFile &file : files) {
        QJsonObject entry = RecordedFileJson(file.made);
        entry.insert(QStringLiteral("name"), file.name);
        entries << entry;
    }
    return entries;
}

// The list of the files and rows, on the disk with the staging folder that holds its name before
// any file takes its name, so that whatever the save placed is found again after a kill.
void AttachmentStaging::writeList(const QList<StagedFile> &files)
{
    QJsonArray rows;
    for (qint64 key : rowKeys_)
        rows << key;
    const QJsonObject list{
        {"rows", rows}, {"names", QJsonArray::fromStringList(rowNames_)}, {"files", listed(files)}};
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
    flush();
    const QList<StagedFile> files = listStaged();
    writeList(files);
    stepReached(StagingStep::Listed);
    for (const StagedFile &file : files) {
        const QString target = attachmentFolder_ + file.name;
        int error = 0;
        // Taken exclusively: a name that holds anything (another row's file, a link) stays as it
        // is, and the save fails.
        const QString failure = MoveFileAsNew(stagingFolder_ + FilesFolder + file.name, target,
                                              false, FileAccess::Private, &error);
        if (!failure.isEmpty())
            throw AppException(unplacedText(target, failure), error);
        placed_ << file;
        stepReached(StagingStep::FilePlaced, file.name);
    }
    // The files are on the disk already (flush()); their new names before the commit.
    if (const int error = SyncPath(attachmentFolder_, true); error != 0)
        throw AppException(unplacedText(attachmentFolder_, FileErrorText(error)), error);
    stepReached(StagingStep::AllPlaced);
}

void AttachmentStaging::committed()
{
    if (stagingFolder_.isEmpty())
        return;
    placed_.clear();
    stepReached(StagingStep::Committed);
    removeStagingFolder(std::exchange(stagingFolder_, QString()));
}

bool AttachmentStaging::takeBackPlaced()
{
    if (placed_.isEmpty())
        return true;
    return takeBackFiles(attachmentFolder_, listed(placed_));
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
        const QString attachmentFolder = entry.path() + QLatin1Char('/');
        // No list: stopped while staging, before any file took its name.
        if (const std::optional<QJsonObject> list = readList(staging)) {
            QString error;
            if (rowsCommitted(conn, *list)) {
                if (!completeStagingFolder(staging, attachmentFolder, *list, &error)) {
                    logFailure(error);
                    continue;
                }
            } else if (!takeBackFiles(attachmentFolder,
                                      list->value(QStringLiteral("files")).toArray())) {
                continue; // logged; the next start tries again
            }
        }
        removeStagingFolder(staging);
    }
}
