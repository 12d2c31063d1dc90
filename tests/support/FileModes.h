#pragma once
// The permission bits of files and of the trees below folders, and a umask set for the length
// of a test.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <utility>

#include <sys/stat.h>

// The mode bits (07777) of a file or folder, or -1 when it is missing.
inline int ModeOf(const QString &path)
{
    struct stat info {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Every entry below a folder, links not followed, with its type and mode: what a test compares
// before and after to see that nothing there changed.
inline QStringList TreeWithModes(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {
        };
        ::lstat(QFile::encodeName(path).constData(), &info);
        found << QDir(folder).relativeFilePath(path) + " " + QString::number(info.st_mode, 8);
    }
    found.sort();
    return found;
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

// Puts a file's mode back when the test ends, should the code under test have changed it: a
// test that checks a device node (/dev/null) is left alone must not leave the machine broken
// when it fails.
class ModeKept
{
  public:
    explicit ModeKept(QString path) : path_(std::move(path)), mode_(ModeOf(path_)) {}
    ~ModeKept()
    {
        if (mode_ >= 0 && ModeOf(path_) != mode_)
            ::chmod(QFile::encodeName(path_).constData(), mode_t(mode_));
    }
    ModeKept(const ModeKept &) = delete;
    ModeKept &operator=(const ModeKept &) = delete;
    int mode() const { return mode_; }

  private:
    QString path_;
    int mode_;
};
