#pragma once
// Writing files so that a failure is never taken for a success: every write and the closing of
// the file are checked, a file that was not finished is removed, and a disk that cannot take
// more is named as such. Copies go through one fixed buffer, so their memory stays the same
// whatever the size of the file.

#include <QString>

// True for the errors of a disk that cannot take more: no space left, the quota or the largest
// file size the disk (or the process) allows reached.
bool IsDiskFullError(int error);

// "磁盘空间不足" for those errors, the system's text for any other.
QString WriteFailureText(int error);

// A file written from its start. It is created (or emptied) with the given mode when made, and
// removed again unless finish() succeeds.
class CheckedFileWriter
{
  public:
    explicit CheckedFileWriter(const QString &path, int mode = 0666);
    ~CheckedFileWriter();
    CheckedFileWriter(const CheckedFileWriter &) = delete;
    CheckedFileWriter &operator=(const CheckedFileWriter &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Writes all bytes; false (and the file unusable) when any of them could not be written.
    bool write(const char *data, qint64 size);
    // Closes the file, flushed to the disk first when sync is set; false when that fails.
    bool finish(bool sync);
    // The text of the first failure (WriteFailureText).
    QString failure() const;
    bool diskFull() const { return IsDiskFullError(error_); }

  private:
    void fail(int error);

    QString path_;
    int fd_ = -1;
    int error_ = 0;
    bool opened_ = false; // only a file this writer made or emptied is ever removed
    bool finished_ = false;
};

// A free name beside the path for a file while it is written: "<path>.part-<12 hex digits>".
QString PartialNameBeside(const QString &path);

struct FileCopyResult {
    bool readFailed = false; // the failure lies with the source
    QString failure;         // empty when the copy is whole
    bool ok() const { return failure.isEmpty(); }
};

// Copies a file through a fixed buffer into the target, which is replaced (and made with the
// mode when new). With sync the copy is on the disk before this returns. A failed copy leaves no
// target behind.
FileCopyResult CopyFileChecked(const QString &source, const QString &target, bool sync,
                               int mode = 0666);
