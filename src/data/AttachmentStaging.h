#pragma once
// The files of one save in the attachment folder, in place before the save's rows commit. They
// are written first into a staging folder of the saving user's own (0700, in a folder a group
// shares too, so that no other member can add to it) inside the attachment folder; inside the
// transaction, before the commit, each takes its name in the attachment folder exclusively (a
// name that holds anything, a file another row names or a link, fails the save and stays as it
// is). Only regular files of the user's own are placed, and only they get the group's read and
// write where a group shares the attachment folder. So another copy of the program, any member's,
// meets every committed row with its file: the file is there before the row commits.
//
// The staging folder has a name of its own, made exclusively and noted (common/WorkNotes.h), in
// the attachment folder as the installation set it up (a link, a folder a group shares). Before
// the first file takes its name the folder holds a list of the files, each as it was made
// (common/RecordedFile.h), and of the rows they belong to; everything the commit refers to is on
// the disk before it: the files, their names in the attachment folder, the list, the staging
// folder's name. A save that does not commit takes back the files it placed, each only while its
// name still holds the very file it made, and the staging folder goes. A process that dies, or a
// power cut, before the staging folder went leaves it behind: the next start takes the files back
// where the rows are not in the data file and keeps them where they are, and looks at no other
// folder.

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "common/RecordedFile.h"

class DbConnection;

class AttachmentStaging
{
  public:
    AttachmentStaging() = default;
    AttachmentStaging(const AttachmentStaging &) = delete;
    AttachmentStaging &operator=(const AttachmentStaging &) = delete;
    // Unless committed(): takes back what took its name and removes what was staged. What cannot
    // be taken back stays noted for the next start.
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
    // The row a staged file belongs to (its key and the stored name it names), known once the
    // transaction has begun.
    void addRow(qint64 rowKey, const QString &storedName);
    // Inside the transaction, before the commit: writes the list of files and rows, gives every
    // staged file its name in the attachment folder, taken exclusively, and puts the names on the
    // disk (flushing the staged files first, unless flush() did). Throws AppException when a file
    // cannot take its name ("文件已存在" for a name taken) or a write or flush fails; what took
    // its name is taken back when this staging goes.
    void place();
    // After the commit: the placed files stay, the staging folder goes.
    void committed();

  private:
    struct StagedFile {
        QString name;
        RecordedFile made;
    };
    QList<StagedFile> listStaged() const;
    static QJsonArray listed(const QList<StagedFile> &files);
    void writeList(const QList<StagedFile> &files);
    bool takeBackPlaced();

    QString attachmentFolder_;
    QString stagingFolder_;
    QList<qint64> rowKeys_;
    QStringList rowNames_;
    QList<StagedFile> placed_; // the files that took their names
    bool flushed_ = false;     // everything staged so far is on the disk
};

// The moments of a save's files, for tests that stop a saving process there.
enum class StagingStep {
    Listed,     // the list is on the disk; no file has taken its name yet
    FilePlaced, // a file has taken its name (its name given)
    AllPlaced,  // every file has taken its name, on the disk: the commit follows
    Committed,  // the rows are committed; the staging folder is about to go
};
// Runs at each moment while set, with the file it concerns where there is one.
extern std::function<void(StagingStep step, const QString &file)> StagingStepHook;

// Runs with the source path just before stage() copies it, when set (tests watch the locks held
// while a copy runs).
extern std::function<void(const QString &sourcePath)> StagingCopyHook;

// Completes or removes the noted staging folders a stopped process left: the placed files stay
// where the rows are in the data file, and are taken back where they are not.
// Run at start-up, before any save can begin.
void CompleteStagedAttachments(DbConnection &conn);
