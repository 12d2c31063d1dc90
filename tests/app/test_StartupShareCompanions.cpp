// The start in a program folder a group shares, beside another member's program: the data
// files' -wal and -shm files are the share's group, and another member's that the user cannot use
// stop the start naming them.

#include "ChildProcess.h"
#include "GroupShare.h"
#include "SharedInstallation.h"
#include "StartupFixture.h"

#include "data/Connections.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// ---- The start in a share without set-group-ID, beside another member's program ----

// Program folders shared as "chgrp -R" and "chmod -R g+rwX" leave them, without set-group-ID,
// started by members whose primary groups are their own, as a login gives them.
class ShareAsStartedWithoutSetGid : public StartupTest
{
  protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        if (!CanShareWithGroup())
            GTEST_SKIP() << "only root can give files away and take other ids";
    }

    // As the member running it: the real start-up in the program folder, through the login to
    // the main window. 0 when it got there without a message, else 1, with what it saw on the
    // standard error.
    int startsToTheMainWindow(const ProgramFolder &share, ProgramSession &s)
    {
        boxes.texts.clear();
        const bool started = StartProgram({"quorvane", "--app-folder", share.path()}, s);
        const bool shown = s.mainWindow && s.mainWindow->isVisible();
        if (started && shown && boxes.texts.isEmpty())
            return 0;
        return ChildStepFailed(QStringLiteral("started %1, main window %2, messages: %3")
                                   .arg(started)
                                   .arg(shown)
                                   .arg(boxes.texts.join('|')));
    }

    // The -wal and -shm files of the three data files that are there and not in the share's
    // group, each with its owner, group and mode.
    static QStringList companionsOutOfTheGroup(const ProgramFolder &share)
    {
        QStringList out;
        for (const char *data : {"TP_datacfg16.1.db", "TP_gridcfg16.1.db", "TP_updatecfg16.1.db"})
            for (const char *suffix : {"-wal", "-shm"}) {
                const QString file = share.file(QString::fromLatin1(data) + suffix);
                const QString seen = OwnerGroupMode(file);
                if (!seen.isEmpty() && seen.section(':', 1, 1) != QString::number(SharedGroupId))
                    out << QFileInfo(file).fileName() + " " + seen;
            }
        return out;
    }
};

// B's program is open in the share, its connections to the three data files with it; A starts
// the program through the login to the main window, and again once B's program has ended. Every
// -wal and -shm SQLite and the program made there, the start-up's check of the data files
// included, is the share's group, so that the other member's program opens it.
TEST_F(ShareAsStartedWithoutSetGid, ASecondMemberStartsBesideTheFirstOnesProgramAndAfterIt)
{
    ASSERT_TRUE(ShareAsInstalledWithoutSetGid(folder.path()));
    MemberAtWork first(MemberB, [&](const std::function<void()> &hold) {
        ProgramSession s;
        const int started = startsToTheMainWindow(folder, s);
        hold();
        return started;
    });
    ASSERT_TRUE(first.holding());
    const auto secondStarts = [&] {
        ProgramSession s;
        return startsToTheMainWindow(folder, s);
    };
    ExpectChildSucceeded(RunAsGroupMember(MemberA, secondStarts));
    EXPECT_EQ(companionsOutOfTheGroup(folder), QStringList());
    ExpectChildSucceeded(first.finish());

    ExpectChildSucceeded(RunAsGroupMember(MemberA, secondStarts));
    EXPECT_EQ(companionsOutOfTheGroup(folder), QStringList());
}

// A -wal and -shm left beside the data file in a member's own group (by an earlier version, or by
// SQLite where it made them): those of A's own take the share's group at his start, on his own
// descriptors, and his program runs; B's, which A can neither use nor change, stop A's start
// before the login with the file, whose it is and the command that gives it the group (never the
// message of a missing database engine), the log says the same, and they stay as they were.
TEST_F(ShareAsStartedWithoutSetGid, CompanionsLeftInAMembersOwnGroupTakeTheGroupOrAreNamed)
{
    struct Case {
        const char *name;
        uid_t owner;
        bool starts;
    };
    const Case cases[] = {{"A's own", MemberA, true}, {"B's", MemberB, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder share;
        ASSERT_TRUE(ShareAsInstalledWithoutSetGid(share.path()));
        const QString wal = QFileInfo(share.dataFile()).canonicalFilePath() + "-wal";
        const QString shm = QFileInfo(share.dataFile()).canonicalFilePath() + "-shm";
        for (const QString &file : {wal, shm}) {
            QFile::remove(file);
            WriteFile(file, {});
            const QByteArray raw = QFile::encodeName(file);
            ASSERT_EQ(::chown(raw.constData(), c.owner, c.owner), 0);
            ASSERT_EQ(::chmod(raw.constData(), 0660), 0);
        }
        const QString left = QStringLiteral("%1:%1:660").arg(c.owner);

        if (c.starts) {
            MemberAtWork a(MemberA, [&](const std::function<void()> &hold) {
                ProgramSession s;
                const int started = startsToTheMainWindow(share, s);
                hold();
                return started;
            });
            ASSERT_TRUE(a.holding());
            // The data file's mode, as SQLite gives the files it makes.
            const QString dataMode = OwnerGroupMode(share.dataFile()).section(':', 2);
            for (const QString &file : {wal, shm})
                EXPECT_EQ(OwnerGroupMode(file), SharedOwner(MemberA) + ":" + dataMode)
                    << file.toStdString();
            ExpectChildSucceeded(a.finish());
            continue;
        }
        const QString refusal =
            QStringLiteral("无法读写文件：%1（属于用户%2，属组%2）。请该用户或管理员执行：")
                .arg(wal)
                .arg(c.owner) +
            QStringLiteral("chgrp %1 '%2'; chmod g+rw '%2'").arg(SharedGroupId).arg(wal);
        ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
            boxes.texts.clear();
            ProgramSession s;
            const bool started = StartProgram({"quorvane", "--app-folder", share.path()}, s);
            if (!started && loginForms == 0 && boxes.texts == QStringList{refusal})
                return 0;
            return ChildStepFailed(QStringLiteral("started %1, login forms %2, messages: %3")
                                       .arg(started)
                                       .arg(loginForms)
                                       .arg(boxes.texts.join('|')));
        }));
        EXPECT_TRUE(share.errorLogText().contains(refusal)) << share.errorLogText().toStdString();
        for (const QString &file : {wal, shm})
            EXPECT_EQ(OwnerGroupMode(file), left) << file.toStdString();
    }
}

} // namespace
