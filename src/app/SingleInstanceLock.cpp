#include "app/SingleInstanceLock.h"

#include <QElapsedTimer>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock(const QString &path, int waitMs)
{
    if (open(path))
        outcome_ = lock(waitMs);
    if (outcome_ != Outcome::Held)
        file_.close();
}

// Opens the lock file, making it where nothing has the name. Only a regular file of the user's
// own is opened: a pipe's open would wait, a device's may start it, and a link may lead to any
// file of the user's (its mode would be changed and the file locked). Every open is O_NOFOLLOW,
// and a new file is made with O_EXCL, so a link that names nothing makes no file elsewhere.
bool SingleInstanceLock::open(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Another copy starting at the same moment may make the file between the look and the
    // making: then the next look finds it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat info {
        };
        if (::lstat(name.constData(), &info) == 0) {
            // The type first, so that a device is never opened at all.
            if (!S_ISREG(info.st_mode))
                return false;
            const int fd =
                ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            return fd >= 0 && adopt(fd);
        }
        if (errno != ENOENT)
            return false;
        const int fd = ::open(name.constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0)
            return adopt(fd);
        if (errno != EEXIST)
            return false; // a folder that cannot hold the file (read-only, another user's)
    }
    return false;
}

// Keeps the descriptor when it is a regular file of the user's own, made 0600 (whatever the umask
// or an older version left); anything else is closed untouched.
bool SingleInstanceLock::adopt(int fd)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    if ((info.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    if (file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

SingleInstanceLock::Outcome SingleInstanceLock::lock(int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(file_.handle(), LOCK_EX | LOCK_NB) == 0)
            return Outcome::Held;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return Outcome::NotChecked;
        if (waited.elapsed() >= waitMs)
            return Outcome::RunningCopy;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
