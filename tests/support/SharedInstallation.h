#pragma once
// What the tests of a program folder shared as its installer leaves it (GroupShare.h) need
// besides: the own folder of a member outside the share, which no other member may enter, and
// the steps another member takes in the share (links put at names, folders moved aside), each
// run as that member.

#include "FileContents.h"
#include "GroupShare.h"

#include "common/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

// B and A: the two members of the tests, neither of them the installer. B works in the share; A
// puts in it what would make B's program act on B's own files.
inline constexpr uid_t MemberB = SecondMemberId;
inline constexpr uid_t MemberA = ThirdMemberId;

// The two orders in which the members first run in the share.
struct MemberOrder {
    const char *name;
    uid_t first, second;
};
inline constexpr MemberOrder MemberOrders[] = {{"B first", MemberB, MemberA},
                                               {"A first", MemberA, MemberB}};

// The moment the members work at.
inline const QDateTime ShareWorkTime(QDate(2025, 3, 14), QTime(9, 30, 15));

// "<owner>:<the group>", as OwnerGroupMode begins for a file of the share, and with its mode.
inline QString SharedOwner(uid_t owner)
{
    return QStringLiteral("%1:%2").arg(owner).arg(SharedGroupId);
}
inline QString SharedOwnerMode(uid_t owner, int mode)
{
    return SharedOwner(owner) + QStringLiteral(":%1").arg(mode, 0, 8);
}

// Writes the file, its folders made, as the test (root).
inline void WriteBytesAt(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    WriteFile(path, bytes);
}

// A test of a program folder a group shares, at the members' working time; skipped where the
// process cannot set a share up. A fixture built on it sets its share up in setUpShare, which
// runs only where the test is not skipped.
class GroupShareTest : public ::testing::Test
{
  protected:
    void SetUp() final
    {
        if (!CanShareWithGroup())
            GTEST_SKIP() << "only root can give files away and take other ids";
        SetFixedNow(ShareWorkTime);
        setUpShare();
    }
    void TearDown() override { SetFixedNow(QDateTime()); }
    virtual void setUpShare() {}
};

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

// A link the rule follows at a name the program reads: whose it is, the file it names and what
// that file holds.
struct FollowedLink {
    const char *name;
    uid_t owner;
    QString target;
    QByteArray content;
};

// The links of the installer and of root to the installation's file kept elsewhere, and B's own
// to a file of his.
inline QList<FollowedLink> FollowedLinks(const QString &kept, const QByteArray &keptBytes,
                                         const QString &own, const QByteArray &ownBytes)
{
    return {{"the installer's", InstallerId, kept, keptBytes},
            {"root's", 0, kept, keptBytes},
            {"B's own", MemberB, own, ownBytes}};
}

// A child's answer as a test failure.
inline void ExpectChildSucceeded(const ChildOutcome &outcome)
{
    EXPECT_TRUE(outcome.exited && outcome.exitCode == 0) << outcome.describe().toStdString();
}

// B's own files that another member would have B's program read or write: his key
// (.ssh/id_test) and his Documents with one document in it, in his folder outside the share.
inline const QByteArray SecretKey = "B's private key";
struct SecretsOfB {
    QString key;
    QString documents;
    QString document;
    QByteArray documentBytes;
};
inline SecretsOfB MakeSecretsOfB(const MemberHome &home, const QString &documentName,
                                 const QByteArray &document)
{
    return {home.privateFile(".ssh/id_test", SecretKey), home.privateFolder("Documents"),
            home.privateFile("Documents/" + documentName, document), document};
}
// Their bytes and modes are as they were, and nothing was added to Documents.
inline void ExpectSecretsUntouched(const MemberHome &home, const SecretsOfB &secrets)
{
    EXPECT_EQ(BytesOf(secrets.key), SecretKey);
    EXPECT_EQ(OwnerGroupMode(secrets.key), home.privateMode());
    EXPECT_EQ(BytesOf(secrets.document), secrets.documentBytes);
    EXPECT_EQ(OwnerGroupMode(secrets.document), home.privateMode());
    EXPECT_EQ(OwnerGroupMode(secrets.documents), home.privateMode(0700));
    EXPECT_EQ(
        QDir(secrets.documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QFileInfo(secrets.document).fileName()});
}
