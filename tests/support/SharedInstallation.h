#pragma once
// What the tests of a program folder shared as its installer leaves it (GroupShare.h) need
// besides: the own folder of a member outside the share, which no other member may enter, and
// the steps another member takes in the share (links put at names, folders moved aside), each
// run as that member.

#include "GroupShare.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

// A member's own folder outside the program folder (0700, his), with his private files and
// folders in it.
class MemberHome
{
  public:
    explicit MemberHome(uid_t member = SecondMemberId) : member_(member)
    {
        give(dir_.path(), 0700);
    }
    QString path() const { return dir_.path(); }
    // A private file of his (0600) below the folder, its folders his and private too.
    QString privateFile(const QString &relative, const QByteArray &content) const
    {
        const QString file = dir_.filePath(relative);
        privateFolder(QFileInfo(relative).path());
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(content);
        out.close();
        give(file, 0600);
        return file;
    }
    // Makes a file written below the folder a private file of his (0600).
    void makePrivate(const QString &file) const { give(file, 0600); }
    QString privateFolder(const QString &relative) const
    {
        const QString folder = dir_.filePath(relative);
        QDir().mkpath(folder);
        for (QString step = relative; step != "." && !step.isEmpty(); step = QFileInfo(step).path())
            give(dir_.filePath(step), 0700);
        return folder;
    }
    // "<his id>:<his id>:600" for a private file of his that nothing changed.
    QString privateMode(int mode = 0600) const
    {
        return QStringLiteral("%1:%1:%2").arg(member_).arg(mode, 0, 8);
    }

  private:
    void give(const QString &path, mode_t mode) const
    {
        const QByteArray raw = QFile::encodeName(path);
        EXPECT_EQ(::chown(raw.constData(), member_, member_), 0) << raw.constData();
        EXPECT_EQ(::chmod(raw.constData(), mode), 0) << raw.constData();
    }

    uid_t member_;
    QTemporaryDir dir_;
};

// As the member running it: replaces the name with a link to the target. 0 or a failed step.
inline int PutLinkAt(const QString &name, const QString &target)
{
    const QByteArray raw = QFile::encodeName(name);
    if (::unlink(raw.constData()) != 0 && errno != ENOENT)
        return ChildStepFailed("unlink " + name);
    if (::symlink(QFile::encodeName(target).constData(), raw.constData()) != 0)
        return ChildStepFailed("symlink " + name);
    return 0;
}

// As the member running it: moves the folder or file aside under another name.
inline int MoveAside(const QString &name, const QString &aside)
{
    if (::rename(QFile::encodeName(name).constData(), QFile::encodeName(aside).constData()) != 0)
        return ChildStepFailed("rename " + name);
    return 0;
}

// A link of the user's choosing, made here and given to him (root's tests set the installer's,
// root's or a member's own links up this way).
inline void PutLinkOf(uid_t owner, const QString &name, const QString &target)
{
    QFile::remove(name);
    ASSERT_TRUE(QFile::link(target, name)) << name.toStdString();
    ASSERT_EQ(::lchown(QFile::encodeName(name).constData(), owner, SharedGroupId), 0);
}

// The file's bytes, read as the test (root); "<unreadable>" when it cannot be read.
inline QByteArray BytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A child's answer as a test failure.
inline void ExpectChildSucceeded(const ChildOutcome &outcome)
{
    EXPECT_TRUE(outcome.exited && outcome.exitCode == 0) << outcome.describe().toStdString();
}
