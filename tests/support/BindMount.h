#pragma once
// A folder reached through a bind mount of another folder of the same disk, as an administrator
// mounts /srv/… or a container volume: both report one device, yet the system renames nothing
// from one mount to the other (EXDEV). Only a process that may mount (root) can make one; the
// mount goes with the object.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

class BindMount
{
  public:
    // Mounts `folder` (made when missing) at `at` (made when missing).
    BindMount(const QString &folder, const QString &at) : at_(QFile::encodeName(at))
    {
        QDir().mkpath(folder);
        QDir().mkpath(at);
        mounted_ = ::mount(QFile::encodeName(folder).constData(), at_.constData(), nullptr, MS_BIND,
                           nullptr) == 0;
    }
    ~BindMount()
    {
        if (mounted_)
            ::umount2(at_.constData(), MNT_DETACH);
    }
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;

    // False where the process may not mount.
    bool mounted() const { return mounted_; }

  private:
    QByteArray at_;
    bool mounted_ = false;
};
