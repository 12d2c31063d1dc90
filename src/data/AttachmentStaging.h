#pragma once
// The files of one save in the attachment folder, put in place only once the save's rows are
// committed. They are written beside, into a staging folder of the saving user's own (0700, in a
// folder a group shares too, so that no other member can add to it) inside the attachment
// folder, and renamed over their names after the commit; only regular files of the user's own are
// placed, and only they get the group's read and write where a group shares the attachment
// folder. A rename replaces a symbolic link that sits under the name instead of writing through
// it. A save that fails removes what it staged, so it changes no file.
//
// The staging folder has a name of its own, made exclusively and noted (common/WorkNotes.h), in
// the attachment folder as the installation set it up (a link, a folder a group shares). Before
// the commit it gets a list of its files and of the rows they belong to, and everything the
// commit refers to is on the disk: the staged files, their names in their folder, the list, the
// staging folder's name in the attachment folder. After the renames the attachment folder is
// flushed before the staging folder goes. A process that dies, or a power cut, between the
// commit and the renames leaves that folder behind: the next start completes it when the rows
// are in the data file and removes it otherwise, and looks at no other folder.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class DbConnection;

class AttachmentStaging
{
  public:
    AttachmentStaging() = default;
    AttachmentStaging(const AttachmentStaging &) = delete;
    AttachmentStaging &operator=(const AttachmentStaging &) = delete;
    // Removes whatever was staged and not placed.
    ~AttachmentStaging();

    // Copies the source file (streamed, whatever its size) as the stored file of an attachment
    // and, for a picture, writes its derived pictures beside it. Throws AppException when the
    // stored name is no plain file name, the source cannot be read, the copy cannot be written
    // whole ("磁盘空间不足" for a full disk; nothing of it stays), or a folder sits in the
    // attachment folder under the name.
    // Called before the save's transaction begins: a long copy (a large video from a slow
    // medium) must not hold the write lock that every other writer waits for.
    void stage(const QString &attachmentFolder, const QString &storedName,
               const QString &sourcePath, bool picture);
    // Puts every staged file and its name on the disk (one flush per file, one per folder).
    // Called once everything is staged, before the transaction begins: flushing large files
    // must not hold the write lock either. Throws AppException when a flush fails.
    void flush();
    // The key of a row a staged file belongs to, known once the transaction has begun.
    void addRowKey(qint64 rowKey);
    // Writes the list of files and rows and puts it on the disk (flushing the staged files
    // first, unless flush() did); called once everything is staged, before the commit.
    void prepare();
    // After the commit: renames the staged files into the attachment folder and removes the old
    // derived pictures that were not made anew. A failure is logged and the staging folder kept
    // for the next start.
    void place();

  private:
    QString attachmentFolder_;
    QString stagingFolder_;
    QList<qint64> rowKeys_;
    QStringList pictureNames_;
    bool flushed_ = false; // everything staged so far is on the disk
};

// Runs with the source path just before stage() copies it, when set (tests watch the locks held
// while a copy runs).
extern std::function<void(const QString &sourcePath)> StagingCopyHook;

// Completes or removes the noted staging folders a stopped process left.
// Run at start-up, before any save can begin.
void CompleteStagedAttachments(DbConnection &conn);
