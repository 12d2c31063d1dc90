#pragma once
// Writing and removing attachments of a stored owner: a row of aa_picfile and its files in the
// attachment folder "MyFile" (the stored file and, for a picture, its derived pictures "u_",
// "l_", "s_" and "m_"). No row ever names a missing file: a new attachment's files are written
// into a staging folder and take their names, exclusively, before the row commits; a failure
// takes back what was written and changes no stored file.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The attachment folder with a trailing separator; made (for the program's user alone) when it
// does not exist. Throws AppException when it cannot be made.
QString EnsureAttachmentFolder();
// The attachment folder with a trailing separator, without making it.
QString AttachmentFolderPath();
// The stored file of a name read from a row, in the attachment folder; empty when the name is no
// plain file name (common/FileNames.h), so that nothing outside the folder is read or written.
QString StoredAttachmentPath(const QString &storedName);

// One attachment to add, as the editor holds it.
struct NewAttachment {
    QString sourcePath; // the file the operator chose
    QString storedName; // name in the attachment folder, extension included
    QString userName;
    QString remark;
    QString fileType;
    QString fileSize;
    bool defaultFlag = false;
    bool confidential = false;
    int showFlag = 0;
};

struct AttachmentOwner {
    int referBillType = 2;
    qint64 referMasterId = 0;
    qint64 referDetailId = 0;
    int operatorStaffId = 0;
};

enum class StoreOutcome { Stored, Failed, SourceMissing };
struct StoreResult {
    StoreOutcome outcome = StoreOutcome::Failed;
    qint64 key = 0;
    QString failure; // the text logged, for the caller's tooltip
};

// Inserts the row of one attachment and puts its files in place. A source that no longer
// exists (or is a folder) answers SourceMissing and writes nothing; one that is no regular file
// (a pipe, socket or device) fails; a source of zero bytes is stored as an empty file. Failures
// are logged ("A_10001") with the reason and change neither the table nor the folder.
StoreResult StoreNewAttachment(const NewAttachment &attachment, const AttachmentOwner &owner);

// Writes the four columns the editor may change of a stored row; an empty text on success,
// else the failure text of the update ("保存失败！该资料不存在！" for a row deleted elsewhere).
QString UpdateAttachmentRow(qint64 key, bool defaultFlag, bool confidential,
                            const QString &userName, const QString &remark);

// Deletes the row, then, once that is committed, the stored file and every derived picture.
// An empty text on success, else "删除失败！" (the row and the files then stay).
QString DeleteAttachment(qint64 key, const QString &storedName);
// Removes the stored file and its derived pictures from the folder; missing ones are skipped.
// A stored name that is no plain file name removes nothing.
void DeleteAttachmentFiles(const QString &folder, const QString &storedName);

// Copies a file to the target (streamed, whatever its size), replacing it only once the whole
// copy is on the disk. An empty text on success, else "导出失败！" with the reason ("磁盘空间不足"
// for a full disk); a failed copy leaves no partial file.
QString CopyAttachmentOut(const QString &source, const QString &target);

// Every regular file below the folder, subfolders walked depth first in name order, each entry
// told by its own kind (never through a link). Symbolic links are never followed nor listed, nor
// are pipes, sockets and devices (no copy of them could be saved) or the program's data files in
// use (only SQLite may open those). An empty or missing folder, or a link in its place, gives none.
QStringList FolderFilesWithoutLinks(const QString &folder);
