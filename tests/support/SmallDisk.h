#pragma once
// A folder on a disk of its own that holds little, for writes that run out of room inside the
// test process itself (a child process would take along whatever a failed write left open): a
// tmpfs mounted on a temporary folder, where the process may mount one (as root). Its room is
// left by a filler file, and its free space is read back as the system counts it.

#include <QString>
#include <QTemporaryDir>

class SmallDisk
{
  public:
    explicit SmallDisk(qint64 size);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // False where no disk could be mounted (the process is not root).
    bool mounted() const { return mounted_; }
    QString path() const { return folder_.path(); }
    QString file(const QString &name) const { return folder_.filePath(name); }
    qint64 freeBytes() const;
    // Leaves `bytes` of room for the writes that follow (a filler file takes the rest).
    bool leaveRoom(qint64 bytes);
    // Removes the filler.
    void lift();
    static QString fillerName() { return QStringLiteral("filler"); }

  private:
    QTemporaryDir folder_;
    bool mounted_ = false;
};
