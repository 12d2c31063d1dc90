#pragma once
// The program's one way of writing a file: whole or not at all. The bytes go to a temporary file
// beside the target ("<target>.part-<12 hex digits>"); every write and seek is checked and a
// failure sticks, so a disk that fills half-way is noticed even when later writes succeed. Only
// when the file was flushed to the disk and closed without an error does it take the target's
// name, replacing an older file of that name in one step; otherwise the temporary file is removed
// and an older file stays. (QSaveFile is not enough: it reports success when only its final flush
// fails.) Copies go through one fixed buffer, so their memory stays the same whatever the size of
// the file.
//
// A target that is a symbolic link is written where the link leads (link after link): the
// temporary file lies beside the real file and takes its name, and the links stay links. Links
// that lead round in a loop fail the write ("符号链接形成循环"). A write lands only on a regular
// file or where nothing is: a pipe, device, socket or folder, under the name or behind its
// links, fails the write ("不是普通文件") before anything is made, and stays as it was. The
// folders on the way are the installation's: links and group shares there are followed, as the
// rule of common/PathRule.h follows them; a link another member of a group share made under the
// name is replaced, not followed, and the error log says so. The temporary file is made, given
// its mode and renamed in its folder held open by a descriptor, so that a name swapped meanwhile
// changes nothing. A temporary file the system cannot rename into the target's folder (another
// mount) is copied there and named from there (MoveFileBetween, common/FileMove.h).
//
// While a temporary file exists it is noted (common/WorkNotes.h; the note is on the disk before
// the file is made), so that the start-up removes what a killed process or a power cut left
// (RemovePartFileLeftovers), wherever it lies, and nothing else. One made in a work folder that
// every start empties needs no note (WholeFileOptions::workFolder).

#include "common/Descriptor.h"
#include "common/FailureReasons.h" // FileErrorText, the reasons of the failures
#include "common/PathRule.h"

#include <QFile>
#include <QString>

class QImage;

// True for the errors of a disk that cannot take more: no space left, the quota or the largest
// file size the disk (or the process) allows reached.
bool IsDiskFullError(int error);

struct WholeFileOptions {
    FileAccess access = FileAccess::Shared;
    // Flushed to the disk before it takes its name. Work files that are of no use after a power
    // cut skip it; their writes and their closing are checked all the same.
    bool sync = true;
    // Without it the file takes its name only where no file has it yet (another writer came
    // first): commit() then fails and the file there stays.
    bool replace = true;
    // The temporary file is noted while it exists. A file written inside a noted work folder (an
    // attachment staging folder) needs no note of its own: whatever of it a stopped process
    // leaves goes with that folder.
    bool noted = true;
    // A file its owner runs (a desktop launcher): the mode it takes gains the owner's execute
    // bit, and no wider access for anyone.
    bool ownerRuns = false;
    // A work folder of the caller's that every start empties (a backup's staging folder). Where
    // a rename reaches the target from it (NewPartFile), the temporary file is made there and
    // needs no note: whatever of it a stopped process leaves goes with the folder.
    QString workFolder;
};

// The file a write of the path lands on: the path itself, or the file its link names, link after
// link, so that a file kept elsewhere through a link (one config.ini for several program
// folders) is written where it lies and the links stay links. A relative link counts from the
// link's own folder, as the system reads it; the path is joined, never cleaned, so that ".."
// after a folder that is a link means what it means to the system. A link that names nothing
// gives the name it gives. Empty, with the reason in `failure`, for links that lead round in a
// loop ("符号链接形成循环") and for anything but a regular file at the end ("不是普通文件").
QString WriteTargetOf(const QString &path, QString &failure);

// A fresh temporary name beside the target (beside the file its links name), for a file that
// another library writes before it takes the target's name. The name is noted until the file is
// named (MoveFileOver) or removed (RemovePartFile). Empty, with the reason in *failure, when no
// write can land on the target (WriteTargetOf).
// With a work folder that every start empties, the name lies there instead, unnoted, where a
// rename reaches the target from it: the folder on the target's mount and the target's folder
// shared by no group (a file made there takes the group; one moved in might not be given it).
QString NewPartFile(const QString &target, QString *failure = nullptr,
                    const QString &workFolder = QString());

// The work files other than temporary ones that the program keeps beside a file for a while: the
// compacted copy of a data file and the second name of the old one while the copy takes its
// place. Named "<file>.compact-<12 hex digits>" and "<file>.bak-<12 hex digits>", noted as the
// temporary files are, so that the start-up removes what a killed process left, and never a
// file of a fixed name that may be another program's. RemovePartFile removes them.
enum class WorkFileKind { CompactedCopy, OldName };
QString NewWorkFileBeside(const QString &file, WorkFileKind kind);

// Flushes a file or a folder to the disk (SyncToDisk, common/DiskSync.h). A file system that
// cannot flush (fsync refused with EINVAL, EROFS or ENOTSUP) is no failure. Answers 0 or the
// error.
int SyncPath(const QString &path, bool folder);

// Gives a completely written file its final name, replacing a file of that name in one step. With
// sync the file is flushed to the disk first and its folder after. The file takes the mode its
// access asks for (WrittenFileMode, common/PathRule.h), set on its own descriptor: a shared one
// that of the file it replaces, any file written through a link that of the file the link names.
// Only a regular file of the user's own is moved: a link or anything else under the name fails
// it ("不是普通文件"), and so does another user's file ("属于其他用户"). Answers "" or the
// reason; a target that no write can land on (WriteTargetOf) stays as it was.
// The system's error behind a failure goes to *error where one is known (0 where none is).
QString MoveFileOver(const QString &from, const QString &to, bool sync = true,
                     TargetLinks links = TargetLinks::Follow,
                     FileAccess access = FileAccess::Shared, int *error = nullptr);

// MoveFileOver onto a name no file holds yet: the name is taken exclusively, in one step, so that
// of two writers of one name each keeps his own file. A name taken already (a file, a link or
// anything else) fails it with "文件已存在" (EEXIST in *error), and the file keeps its temporary
// name.
QString MoveFileAsNew(const QString &from, const QString &to, bool sync = true,
                      FileAccess access = FileAccess::Shared, int *error = nullptr);

// Removes a file that SQLite may have opened, with every companion SQLite makes beside it
// (-journal, -wal, -shm): the one routine for a work copy of a data file and its leftovers.
void RemoveSqliteFile(const QString &path);

// Removes a temporary file, with the journal files SQLite may have made beside it.
void RemovePartFile(const QString &part);

// Removes what writes of a process that was killed left behind: the noted temporary and work
// files (and their journal files), nothing else; the second name of an old data file only
// while the data file is there. Run at start-up, before anything is written.
void RemovePartFileLeftovers();

struct FileCopyResult {
    bool readFailed = false; // the failure lies with the source
    QString failure;         // empty when the copy is whole
    int error = 0;           // the system's error behind the failure, 0 where none is known
    bool ok() const { return failure.isEmpty(); }
};

class WholeFile : public QFile
{
  public:
    explicit WholeFile(const QString &target, WholeFileOptions options = {});
    // A file that was neither finished nor committed leaves no temporary file behind.
    ~WholeFile() override;
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // Opens a new temporary file for writing and reading back. Small writes are gathered into
    // a buffer of this object's own (writers such as QPdfWriter write a few bytes at a time);
    // it goes to the disk when full, before any seek, read or size, and at finish(), and a
    // failure there sticks like any other.
    bool open();
    const QString &target() const { return target_; }
    // True once any write, seek or resize failed; later successes do not clear it.
    bool failed() const { return failed_; }
    // Writes the whole source file into this one through a fixed buffer.
    FileCopyResult copyFrom(const QString &source);
    // The same from a file open for reading on the descriptor, from where it stands.
    FileCopyResult copyFrom(int source);
    // Writes everything to the disk and closes the file, which keeps its temporary name
    // (fileName()): the caller names it with MoveFileOver (several files together) or removes it
    // with RemovePartFile. False on any failure, and the temporary file is then removed when
    // this object goes.
    bool finish();
    // finish(), then the file takes the target's name. On failure nothing is left behind.
    bool commit();
    // Closes and removes the temporary file.
    void discard();
    // The reason of the first failure (FileErrorText), empty while there is none.
    QString failure() const;
    bool diskFull() const { return IsDiskFullError(error_); }
    // The system's error behind the failure (an errno value), 0 where none is known.
    int systemError() const { return error_; }
    // The target and the reason: "<target>：<failure>".
    QString failureText() const;

    // The temporary file's path while it exists.
    QString fileName() const override { return partPath_; }

    bool seek(qint64 pos) override;
    bool resize(qint64 size) override;
    qint64 size() const override;
    void close() override;

  protected:
    qint64 writeData(const char *data, qint64 len) override;
    qint64 readData(char *data, qint64 maxlen) override;

  private:
    void fail(int error, const QString &text = QString());
    // Writes the gathered bytes to the disk; false once anything failed.
    bool writePending();
    bool writeToDisk(const char *data, qint64 len);

    // Removes the note of the temporary file, where it has one.
    void dropOwnNote();
    // The folder the temporary file lies in.
    int partFolder() const { return workFolder_.fd() >= 0 ? workFolder_.fd() : folder_.fd(); }
    // Sets the mode the file takes over the target on a descriptor of it.
    void setModeOn(int fd);
    bool placeUnderTarget();

    QString target_;
    QString writeTarget_; // the target, or the file its links name
    WholeFileOptions options_;
    Descriptor folder_;     // the folder the file lands in
    QByteArray targetName_; // the name it takes there
    Descriptor workFolder_; // the folder its temporary name lies in, where not folder_
    QByteArray partName_;   // its temporary name there
    QString partPath_;
    bool throughLink_ = false;
    QString replacedLink_; // another member's link under the name, replaced
    int error_ = 0;
    QString errorText_; // a failure without an error number
    bool failed_ = false;
    bool opened_ = false;   // the temporary file is ours to remove
    bool finished_ = false; // complete under its temporary name, or committed
    QByteArray pending_;    // written, not yet given to the disk
};

// A failed write of the target as a window and the error log show it:
// "无法写入文件：<target>（<failure>）".
QString WriteFailureText(const QString &target, const QString &failure);

// Writes the bytes as the target file, whole or not at all. Answers "" or the reason; the
// system's error behind it goes to *error where one is known (0 where none is).
QString WriteWholeFile(const QString &target, const QByteArray &bytes,
                       WholeFileOptions options = {}, int *error = nullptr);

// Copies a file whole or not at all over the target. A failed copy leaves the target as it was.
FileCopyResult CopyFileWhole(const QString &source, const QString &target,
                             WholeFileOptions options = {});
// The same from a file open for reading on the descriptor (which stays open).
FileCopyResult CopyFileWhole(int source, const QString &target, WholeFileOptions options = {});

// Saves the picture in the image format given (quality as QImageWriter takes it, -1 its
// default), whole or not at all. Answers "" or the reason.
QString SaveImageWhole(const QImage &image, const QString &target, const QByteArray &format,
                       WholeFileOptions options = {}, int quality = -1);
