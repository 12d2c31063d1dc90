#pragma once
// An ext4 file system of its own on a loop device, for the tests of what a power cut keeps. A
// copy of its backing file taken while every writer on it is stopped holds exactly what the disk
// held at that moment: what sits only in the page cache of the file system mounted on it is not
// in it, as it is lost at a cut. That copy, mounted in its place (its journal replayed, as at the
// first mount after a cut), is the disk the next start finds. Needs root and the loop driver
// (mkfs.ext4, mount -o loop); mounted() tells whether the disk could be had.

#include <QString>
#include <QTemporaryDir>

class LoopDisk
{
  public:
    // A fresh, empty file system of the size, mounted.
    explicit LoopDisk(int megabytes);
    ~LoopDisk();
    LoopDisk(const LoopDisk &) = delete;
    LoopDisk &operator=(const LoopDisk &) = delete;

    bool mounted() const { return mounted_; }
    // The mounted file system's root.
    QString path() const { return work_.filePath(QStringLiteral("mount")); }
    QString file(const QString &relative) const { return path() + QLatin1Char('/') + relative; }
    // Puts everything written so far on the disk (a state every cut keeps).
    bool settle() const;
    // Copies the backing file as it stands, which is the disk at a cut at this moment. Every
    // writer on the disk must be stopped meanwhile.
    bool takeCut();
    // Unmounts the file system and mounts in its place the copy takeCut() took: the disk after
    // the cut, where the program finds its folder again.
    bool mountCut();

  private:
    bool mount(const QString &image);
    void unmount();
    QString workFile(const char *name) const { return work_.filePath(QLatin1String(name)); }

    QTemporaryDir work_;
    bool mounted_ = false;
};
