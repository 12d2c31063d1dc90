// The start beside a data file's -wal or -shm that no connection can open, and beside a data file
// that is another name of a file, in a member's own program folder and in a share: the start
// names the file with what is wrong with it, never only the data file.

#include "MemberStartupFixture.h"
#include "SharedInstallation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Makes the folder and everything below it the member's alone, as a program folder he installed
// for himself: folders 0700, files 0600, in his own group. No group shares it.
void GiveToMember(const QString &folder, uid_t member)
{
    const auto give = [&](const QString &path, mode_t mode) {
        const QByteArray raw = QFile::encodeName(path);
        EXPECT_EQ(::lchown(raw.constData(), member, member), 0) << raw.constData();
        EXPECT_EQ(::chmod(raw.constData(), mode), 0) << raw.constData();
    };
    give(folder, 0700);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        give(path, it.fileInfo().isDir() ? 0700 : 0600);
    }
}

class CompanionRefusals : public MemberStartupTest
{
};

// A -wal or -shm B may not read and write, or a folder at the -wal's name: B's start stops before
// the login naming that file, what is wrong with it and whose it is, in the box and in the log, in
// his own program folder and in a share alike; what is at the name stays as it was.
TEST_F(CompanionRefusals, ACompanionThatCannotBeOpenedIsNamedWithWhatIsWrong)
{
    struct Case {
        const char *name;
        bool inAShare;
        const char *suffix;
        bool folder; // a folder at the name, else a file of B's own, 0000
        const char *reason;
    };
    const Case cases[] = {
        {"his own folder, a -wal of 0000", false, "-wal", false, "没有权限"},
        {"his own folder, a -shm of 0000", false, "-shm", false, "没有权限"},
        {"his own folder, a folder at the -wal", false, "-wal", true, "是文件夹，不是文件"},
        {"a share, a folder at the -wal", true, "-wal", true, "是文件夹，不是文件"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder own;
        const QString data = QFileInfo(own.dataFile()).canonicalFilePath();
        const QString companion = data + c.suffix;
        QFile::remove(companion);
        if (c.folder)
            ASSERT_TRUE(QDir().mkdir(companion));
        else
            WriteFile(companion, {});
        if (c.inAShare)
            ASSERT_TRUE(ShareAsInstalledWithoutSetGid(own.path()));
        else
            GiveToMember(own.path(), MemberB);
        if (!c.folder)
            ASSERT_EQ(::chmod(QFile::encodeName(companion).constData(), 0), 0);
        const QString before = OwnerGroupMode(companion);
        const QString refusal = QStringLiteral("无法读写文件：%1（%2，属于用户%3，属组%4）")
                                    .arg(companion, QString::fromUtf8(c.reason))
                                    .arg(c.inAShare ? InstallerId : MemberB)
                                    .arg(c.inAShare ? SharedGroupId : MemberB);

        ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] { return refusedWith(own, refusal); }));
        EXPECT_TRUE(own.errorLogText().contains(refusal)) << own.errorLogText().toStdString();
        EXPECT_EQ(OwnerGroupMode(companion), before);
        EXPECT_EQ(QFileInfo(companion).isDir(), c.folder);
    }
}

// In B's own program folder, a data file that is another name of A's file (which B may write,
// through the group) stops B's start naming it and whose it is, and A's file keeps its bytes;
// root's mend, as the refusal advises, removes only that name, A's file stays whole and his, and
// B's next start says the data file is missing. Another name of a file of B's own is his to
// write, and his start goes on to the main window.
TEST_F(CompanionRefusals, InAMembersOwnFolderADataFileOfSeveralNamesIsJudgedByWhoseItIs)
{
    struct Case {
        const char *name;
        uid_t owner;
        gid_t group;
        bool starts;
    };
    const Case cases[] = {
        {"A's file, in the group", MemberA, SharedGroupId, false},
        {"B's own file", MemberB, MemberB, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder own;
        const QString data = QFileInfo(own.dataFile()).canonicalFilePath();
        const MemberHome home(c.owner);
        const QString kept = home.privateFile("kept.db", BytesOf(data));
        ASSERT_EQ(::chown(QFile::encodeName(kept).constData(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0660), 0);
        const QString keptMode = OwnerGroupMode(kept);
        ASSERT_TRUE(QFile::remove(data));
        GiveToMember(own.path(), MemberB);
        ASSERT_EQ(::link(QFile::encodeName(kept).constData(), QFile::encodeName(data).constData()),
                  0);
        const QByteArray sumBefore =
            QCryptographicHash::hash(BytesOf(kept), QCryptographicHash::Sha256);

        if (c.starts) {
            ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] {
                ProgramSession s;
                return startsToTheMainWindow(own, s);
            }));
            continue;
        }
        const QString refusal = SecondNameRefusal(data, c.owner, c.group, own.path());
        ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] { return refusedWith(own, refusal); }));
        EXPECT_TRUE(own.errorLogText().contains(refusal)) << own.errorLogText().toStdString();
        EXPECT_EQ(QCryptographicHash::hash(BytesOf(kept), QCryptographicHash::Sha256), sumBefore);
        EXPECT_EQ(OwnerGroupMode(kept), keptMode);

        const ShellRun mend = RunAdvisedMend(refusal, own.path());
        EXPECT_TRUE(mend.finished && mend.exitCode == 0) << mend.output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(data));
        EXPECT_EQ(QCryptographicHash::hash(BytesOf(kept), QCryptographicHash::Sha256), sumBefore);
        EXPECT_EQ(OwnerGroupMode(kept), keptMode);
        ExpectChildSucceeded(
            RunAsGroupMember(MemberB, [&] { return refusedWith(own, "数据文件丢失！"); }));
    }
}

} // namespace
