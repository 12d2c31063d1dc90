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

#include <sqlite3.h>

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

    // As the member running it: the real start-up in the program folder, stopped before the login
    // with the one message given. 0 when so, else 1, with what it saw on the standard error.
    int refusedWith(const ProgramFolder &share, const QString &refusal)
    {
        boxes.texts.clear();
        ProgramSession s;
        const bool started = StartProgram({"quorvane", "--app-folder", share.path()}, s);
        if (!started && loginForms == 0 && boxes.texts == QStringList{refusal})
            return 0;
        return ChildStepFailed(QStringLiteral("started %1, login forms %2, messages: %3")
                                   .arg(started)
                                   .arg(loginForms)
                                   .arg(boxes.texts.join('|')));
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
            QStringLiteral("chgrp %1 %2; chmod g+rw %2").arg(SharedGroupId).arg(wal);
        ExpectChildSucceeded(
            RunAsGroupMember(MemberA, [&] { return refusedWith(share, refusal); }));
        EXPECT_TRUE(share.errorLogText().contains(refusal)) << share.errorLogText().toStdString();
        for (const QString &file : {wal, shm})
            EXPECT_EQ(OwnerGroupMode(file), left) << file.toStdString();
    }
}

// A -wal or -shm of A's own that is a second (hard) name of a private file of his outside the
// share (which root, or anyone where fs.protected_hardlinks is 0, may have made): A's real start
// stops before the login naming it, SQLite never writes its log into that file, and the file
// keeps its group and mode; the other companion, of one name, takes the share's group.
TEST_F(ShareAsStartedWithoutSetGid, ACompanionOfSeveralNamesStopsTheStartAndIsNeverWritten)
{
    for (const char *linked : {"-wal", "-shm"}) {
        SCOPED_TRACE(linked);
        ProgramFolder share;
        ASSERT_TRUE(ShareAsInstalledWithoutSetGid(share.path()));
        const MemberHome homeOfA(MemberA);
        const QString notes =
            homeOfA.privateFile(QStringLiteral("notes%1.txt").arg(linked), "A's notes");
        const QString data = QFileInfo(share.dataFile()).canonicalFilePath();
        const QString link = data + linked;
        const QString other = data + (QString(linked) == "-wal" ? "-shm" : "-wal");
        for (const QString &companion : {link, other})
            QFile::remove(companion);
        ASSERT_EQ(::link(QFile::encodeName(notes).constData(), QFile::encodeName(link).constData()),
                  0);
        WriteFile(other, {});
        ASSERT_EQ(::chown(QFile::encodeName(other).constData(), MemberA, MemberA), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0600), 0);
        const QString refusal =
            "无法读写文件：" + link + "（另有其他名称（硬链接））。请管理员删除该名称：rm " + link;

        ExpectChildSucceeded(
            RunAsGroupMember(MemberA, [&] { return refusedWith(share, refusal); }));
        EXPECT_EQ(OwnerGroupMode(notes), homeOfA.privateMode());
        EXPECT_EQ(BytesOf(notes), "A's notes");
        EXPECT_EQ(OwnerGroupMode(other),
                  SharedOwner(MemberA) + ":" + OwnerGroupMode(share.dataFile()).section(':', 2));
        const QString log = share.errorLogText();
        EXPECT_TRUE(log.contains(refusal)) << log.toStdString();
        EXPECT_TRUE(log.contains(
            "[File_10001] [0_-1_0] 文件另有其他名称（硬链接），未更改其权限和属组：" + link))
            << log.toStdString();
    }
}

// A link member A put at a name of the data file's (the file itself, its -wal or its -shm),
// naming nothing or his own files: B's start follows none of them and stops before the login
// naming the link, whose it is and what mends it, in the box and in the log. Nothing is made
// where the link leads, and what it names stays as it was.
TEST_F(ShareAsStartedWithoutSetGid, ALinkOfAnotherMemberAtADataFilesNameStopsTheStartNamingIt)
{
    struct Case {
        const char *name;
        const char *at;     // the name the link takes
        const char *target; // what it names, in the share
        bool targetOfA;     // a file of A's own there (0660), else nothing
    };
    const Case cases[] = {
        {"a link at the -wal that names nothing", "TP_datacfg16.1.db-wal", "planted-wal", false},
        {"a link at the -shm to a file of A's", "TP_datacfg16.1.db-shm", "own-of-A", true},
        {"a link at the data file to A's own copy", "TP_datacfg16.1.db", "copy-of-A.db", true},
        {"a link at the data file that names nothing", "TP_datacfg16.1.db", "moved-away.db", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder share;
        ASSERT_TRUE(ShareAsInstalledWithoutSetGid(share.path()));
        const QString place = QFileInfo(share.path()).canonicalFilePath();
        const QString link = place + "/" + c.at;
        const QString target = place + "/" + c.target;
        if (c.targetOfA) {
            ASSERT_TRUE(QFile::copy(share.dataFile(), target));
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), MemberA, MemberA), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0660), 0);
        }
        const QByteArray targetBefore = BytesOf(target);
        PutLinkOf(MemberA, link, target);
        const QString refusal = "无法读写文件：" + link + "（是用户" + QString::number(MemberA) +
                                "的符号链接）。请该用户或管理员删除该链接，放回原来的文件：rm " +
                                link;

        ExpectChildSucceeded(
            RunAsGroupMember(MemberB, [&] { return refusedWith(share, refusal); }));
        EXPECT_TRUE(share.errorLogText().contains(refusal)) << share.errorLogText().toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(BytesOf(target), targetBefore);
        if (c.targetOfA)
            EXPECT_EQ(OwnerGroupMode(target), QStringLiteral("%1:%1:660").arg(MemberA));
    }
}

// Member A's program holds the data file so that no other program may read it: in SQLite's
// exclusive locking mode after a write, or in a transaction begun exclusive after it took the
// file out of WAL mode (a database browser's). B's start stops before the login saying that the
// data file is in use and to try again later; once A has let it go, B's start goes on to the
// main window. (A write of another program's in WAL mode lets readers in: the start goes on.)
TEST_F(ShareAsStartedWithoutSetGid, ADataFileAnotherMemberHoldsStopsTheStartSayingItIsInUse)
{
    struct Case {
        const char *name;
        const char *hold;
    };
    const Case cases[] = {
        {"exclusive locking mode", "PRAGMA locking_mode=EXCLUSIVE;"
                                   "insert into aa_unit(unitid,name) values(998,'A的单位')"},
        {"an exclusive transaction out of WAL mode",
         "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;"
         "insert into aa_unit(unitid,name) values(998,'A的单位')"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder share;
        ASSERT_TRUE(ShareAsInstalledWithoutSetGid(share.path()));
        const QString data = share.dataFile();
        MemberAtWork holder(MemberA, [&](const std::function<void()> &hold) {
            MakeSqliteCompanions(data); // as A's program would, for the group
            sqlite3 *db = nullptr;
            if (sqlite3_open_v2(QFile::encodeName(data).constData(), &db, SQLITE_OPEN_READWRITE,
                                nullptr) != SQLITE_OK ||
                sqlite3_exec(db, c.hold, nullptr, nullptr, nullptr) != SQLITE_OK)
                return ChildStepFailed(QString::fromUtf8(sqlite3_errmsg(db)));
            hold();
            sqlite3_close(db);
            return 0;
        });
        ASSERT_TRUE(holder.holding());
        const QString refusal =
            "无法读写文件：" + data + "（数据文件正被其他程序使用，请稍后再试）";
        ExpectChildSucceeded(
            RunAsGroupMember(MemberB, [&] { return refusedWith(share, refusal); }));
        ExpectChildSucceeded(holder.finish());
        ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] {
            ProgramSession s;
            return startsToTheMainWindow(share, s);
        }));
    }
}

} // namespace
