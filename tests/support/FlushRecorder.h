#pragma once
// What the program put on the disk, seen through its one flushing routine (DiskSyncHook,
// common/DiskSync.h) while a recorder lives: each flushed file with its size and modification
// time, each flushed folder with the names it held. A file is on the disk when a flush took it as
// it is now; a name is when a flush of its folder took the folder holding it. Each flush also
// records whether the work watched (a test's question) existed at that moment, so that a test
// tells what was on the disk before the work was made.

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

#include <sys/types.h>

class FlushRecorder
{
  public:
    explicit FlushRecorder(std::function<bool()> workExists = {});
    ~FlushRecorder();
    FlushRecorder(const FlushRecorder &) = delete;
    FlushRecorder &operator=(const FlushRecorder &) = delete;

    // The file (not followed through a link) was flushed as it is now; before the work watched
    // existed, when asked.
    bool fileOnDisk(const QString &path, bool beforeWork = false) const;
    // The folder holding the entry was flushed while it held the entry's name; before the work
    // watched existed, when asked.
    bool nameOnDisk(const QString &path, bool beforeWork = false) const;

  private:
    struct Flush {
        dev_t device = 0;
        ino_t inode = 0;
        bool folder = false;
        long long size = 0;
        long long modifiedNs = 0;
        QStringList names; // of a folder
        bool workExisted = false;
    };
    void record(int fd);

    std::function<bool()> workExists_;
    mutable std::mutex mutex_;
    std::vector<Flush> flushes_;
};
