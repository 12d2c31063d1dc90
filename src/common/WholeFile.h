#pragma once
// Files written whole or not at all. The bytes go to a temporary file beside the target (its
// name + ".part"); every write and seek is checked and a failure sticks, so a disk that fills
// half-way is noticed even when later writes succeed. Only when the file was flushed to the
// disk and closed without an error does it take the target's name, replacing an older file of
// that name in one step; otherwise the temporary file is removed and an older file stays.
// (QSaveFile is not enough: it reports success when only its final flush fails.)

#include <QFile>
#include <QString>

// The temporary name a file is written under before it takes its own.
QString PartFileName(const QString &target);

// Gives a completely written file its final name, replacing a file of that name in one step.
bool MoveFileOver(const QString &from, const QString &to);

class WholeFile : public QFile
{
  public:
    explicit WholeFile(const QString &target);
    // A file that was neither finished nor committed leaves no temporary file behind.
    ~WholeFile() override;
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // Opens the temporary file, empty, for writing and reading back. Writes are unbuffered, so
    // each one is answered by the disk.
    bool open();
    const QString &target() const { return target_; }
    // True once any write or seek failed; later successes do not clear it.
    bool failed() const { return failed_; }
    // Writes everything to the disk and closes the file, which keeps its temporary name: the
    // caller names it with MoveFileOver (several files together) or removes it. False on any
    // failure, and the temporary file is then removed when this object goes.
    bool finish();
    // finish(), then the file takes the target's name. On failure nothing is left behind.
    bool commit();
    // Closes and removes the temporary file.
    void discard();
    // The reason of the first failure, for the error log.
    const QString &failureText() const { return failure_; }

    bool seek(qint64 pos) override;

  protected:
    qint64 writeData(const char *data, qint64 len) override;

  private:
    void fail(const QString &what);

    QString target_;
    QString failure_;
    bool failed_ = false;
    bool opened_ = false;   // the temporary file is ours to remove
    bool finished_ = false; // complete under its temporary name, or committed
};

// Writes the bytes as the target file, whole or not at all. Answers "" or the reason.
QString WriteWholeFile(const QString &target, const QByteArray &bytes);
