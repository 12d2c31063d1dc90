#pragma once
// The mark of a running copy of the program: an exclusive BSD lock (flock) on a lock file in the
// folder of the user's work folders (AcquireSingleInstanceLock, app/StartupChecks.h), held on an
// open descriptor for the life of the process. The kernel ends the lock with the process however
// it ends (a crash, a kill, a power cut), so a lock file that a copy left behind, whatever it
// holds (nothing, after a power cut right after the start), never refuses a start: only a running
// copy does. BSD locks belong to the open file description, so
// no other descriptor of the file that the process opens and closes drops it (POSIX locks would
// go); the descriptor is closed on exec, so programs this one starts (the copy a restore starts,
// the updater) keep no part of it. The file stays when the lock ends: removing it could let two
// copies lock two different files of the same name.

#include <QFile>
#include <QString>

class SingleInstanceLock
{
  public:
    enum class Outcome {
        Held,        // this process holds the lock until it ends or the object goes
        RunningCopy, // another running copy holds it
        NotChecked,  // no lock can be had here: a lock name that is no regular file of this
                     // user's own (a pipe, a folder, a link, another user's file), a folder that
                     // cannot hold the file, a file system without locks
    };

    // Takes the lock, or tells why not. While another copy holds it, tries again for up to
    // waitMs milliseconds (a copy that is ending). A missing file is made with mode 0600; an
    // existing one is made 0600. The name itself is opened, never a file a link names, and
    // nothing is changed in a file that is not the user's own.
    explicit SingleInstanceLock(const QString &path, int waitMs = 0);
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    Outcome outcome() const { return outcome_; }

  private:
    bool open(const QString &path);
    bool adopt(int fd);
    Outcome lock(int waitMs);

    QFile file_; // open while the lock is held; closing it ends the lock
    Outcome outcome_ = Outcome::NotChecked;
};
