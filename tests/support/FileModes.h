#pragma once
// The permission bits of files, and a umask set for the length of a test.

#include <QFile>
#include <QString>

#include <sys/stat.h>

// The mode bits (07777) of a file or folder, or -1 when it is missing.
inline int ModeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

class ScopedUmask
{
  public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

  private:
    mode_t previous_;
};
