#include "app/SingleInstanceLock.h"

#include "common/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock(const QString &path)
{
    if (open(path))
        outcome_ = lock();
    if (outcome_ != Outcome::Held)
        file_.close();
}

// Opens the lock file, making it where nothing has the name. Only a regular file is opened (a
// pipe's open would wait, a device's may start it); a new one is made with O_EXCL, which never
// follows a link, so a link that names nothing makes no file elsewhere.
bool SingleInstanceLock::open(const QString &path)
{
    file_.setFileName(path);
    // Another copy starting at the same moment may make the file between the look and the
    // making: then the next look finds it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (OpenRegularFile(file_)) {
        case FileOpening::Opened:
            ::fchmod(file_.handle(), 0600); // as an older version may have left it
            return true;
        case FileOpening::NotRegular:
        case FileOpening::Failed:
            return false;
        case FileOpening::Missing:
            break;
        }
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600); // whatever the umask
            if (file_.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
                return true;
            ::close(fd);
            return false;
        }
        if (errno != EEXIST)
            return false; // a folder that cannot hold the file (read-only, another user's)
    }
    return false;
}

SingleInstanceLock::Outcome SingleInstanceLock::lock()
{
    for (;;) {
        if (::flock(file_.handle(), LOCK_EX | LOCK_NB) == 0)
            return Outcome::Held;
        if (errno == EWOULDBLOCK)
            return Outcome::RunningCopy;
        if (errno != EINTR)
            return Outcome::NotChecked;
    }
}
