// The start in a program folder a group shares, beside another member's program: the data
// files' -wal and -shm files are the share's group, and another member's that the user cannot use
// stop the start naming them.

#include "MemberStartupFixture.h"
#include "SharedInstallation.h"

#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataFileCompanions.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The first column of the first row of a statement on a data file, read as root.
int ScalarOf(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    int value = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

// ---- The start in a share without set-group-ID, beside another member's program ----

// Program folders shared as "chgrp -R" and "chmod -R g+rwX" leave them, without set-group-ID,
// started by members whose primary groups are their own, as a login gives them.
class ShareAsStartedWithoutSetGid : public MemberStartupTest
{
  protected:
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
// before the login with the file, whose it is and root's mend (never the message of a missing
// database engine), the log says the same, and they stay as they were. Root runs the mend as
// advised: both hold no row (the -wal no log), and are removed, and A's next start goes on to the
// main window.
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
        const QString refusal = ClosedFileRefusal(wal, c.owner, c.owner, share.path());
        ExpectChildSucceeded(
            RunAsGroupMember(MemberA, [&] { return refusedWith(share, refusal); }));
        EXPECT_TRUE(share.errorLogText().contains(refusal)) << share.errorLogText().toStdString();
        for (const QString &file : {wal, shm})
            EXPECT_EQ(OwnerGroupMode(file), left) << file.toStdString();

        const ShellRun mend = RunAdvisedMend(refusal, share.path());
        EXPECT_TRUE(mend.finished && mend.exitCode == 0) << mend.output.toStdString();
        for (const QString &file : {wal, shm})
            EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
        ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
            ProgramSession s;
            return startsToTheMainWindow(share, s);
        }));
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
        const QString refusal =
            "无法读写文件：" + link + "（是用户" + QString::number(MemberA) +
            "的符号链接）。请该用户或管理员删除该链接，放回原来的文件，删除时执行：rm " + link;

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

// ---- Names of the data file's files besides their own, with set-group-ID and without ----

class MembersStartInAShare : public MemberStartupTest
{
  protected:
    // As the member running it: the start reaches the main window, and sees B's three rows.
    int startsWithTheRowsOfB(const ProgramFolder &share);
};

// How the installer shared the program folder.
struct ShareKind {
    const char *name;
    bool (*share)(const QString &folder);
};
const ShareKind ShareKinds[] = {{"with set-group-ID", ShareAsInstalled},
                                {"without set-group-ID", ShareAsInstalledWithoutSetGid}};

// B's three rows, which a checkpoint never takes from the -wal into the data file.
const QString RowsOfB = "select count(*) from aa_unit where unitid between 991 and 993";

int MembersStartInAShare::startsWithTheRowsOfB(const ProgramFolder &share)
{
    ProgramSession s;
    if (const int failed = startsToTheMainWindow(share, s))
        return failed;
    DbConnection conn(DataConnectionDefName);
    const int rows = conn.scalarInt(RowsOfB);
    return rows == 3 ? 0 : ChildStepFailed(QStringLiteral("%1 rows of B's").arg(rows));
}

// B's session: commits his three rows into the -wal alone and holds there until it is killed.
int CommitRowsOfBToTheWalAndHold(const QString &data, const std::function<void()> &hold)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(data).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db,
                     "PRAGMA wal_autocheckpoint=0; insert into aa_unit(unitid,name) "
                     "values(991,'B的单位一'),(992,'B的单位二'),(993,'B的单位三')",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return ChildStepFailed(QString::fromUtf8(sqlite3_errmsg(db)));
    hold();
    return 0;
}

// A file of the data file's (the file itself, its -wal or -shm) that is a second (hard) name of a
// private file of A's in his home (which root, or anyone where fs.protected_hardlinks is 0, may
// have made): A's real start stops before the login naming it and whose it is, with advice that
// keeps what is in it, and never opens it: his file keeps its bytes, group and mode, whether it
// is a SQLite file (a copy of the data file, which a start would write) or not (which the start
// would call damaged). A companion of one name beside it takes the share's group. Root runs the
// mend the refusal advises: it removes only the share's name of A's file, which stays whole, his
// and private (no name of the share reads as it, for B neither), and A's next start goes on to
// the main window, or, where the name was the data file's, says the data file is missing.
TEST_F(MembersStartInAShare, AFileOfSeveralNamesThatIsAMembersOwnStopsTheStartNamingWhose)
{
    struct Case {
        const char *name;
        const char *linked; // the suffix of the name linked to A's file ("" for the data file)
        bool copyOfTheData; // A's file is a copy of the data file, else his notes
        const ShareKind &kind;
    };
    const Case cases[] = {
        {"the -wal, A's notes", "-wal", false, ShareKinds[1]},
        {"the -shm, A's notes", "-shm", false, ShareKinds[0]},
        {"the data file, A's copy of it", "", true, ShareKinds[1]},
        {"the data file, A's notes", "", false, ShareKinds[0]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.kind.name);
        ProgramFolder share;
        const QString data = QFileInfo(share.dataFile()).canonicalFilePath();
        const QByteArray own = c.copyOfTheData ? BytesOf(data) : QByteArray("A's notes");
        ASSERT_TRUE(c.kind.share(share.path()));
        const MemberHome homeOfA(MemberA);
        const QString ofA = homeOfA.privateFile("kept", own);
        const QByteArray sumBefore = QCryptographicHash::hash(own, QCryptographicHash::Sha256);
        const QString link = data + c.linked;
        const bool companion = QString(c.linked) != "";
        const QString other = data + (QString(c.linked) == "-wal" ? "-shm" : "-wal");
        for (const QString &file : {link, other})
            QFile::remove(file);
        ASSERT_EQ(::link(QFile::encodeName(ofA).constData(), QFile::encodeName(link).constData()),
                  0);
        if (companion) {
            WriteFile(other, {});
            ASSERT_EQ(::chown(QFile::encodeName(other).constData(), MemberA, MemberA), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0600), 0);
        }
        const QString refusal = SecondNameRefusal(link, MemberA, MemberA, share.path());

        ExpectChildSucceeded(
            RunAsGroupMember(MemberA, [&] { return refusedWith(share, refusal); }));
        EXPECT_EQ(OwnerGroupMode(ofA), homeOfA.privateMode());
        EXPECT_EQ(QCryptographicHash::hash(BytesOf(ofA), QCryptographicHash::Sha256), sumBefore);
        const QString log = share.errorLogText();
        EXPECT_TRUE(log.contains(refusal)) << log.toStdString();
        if (companion) {
            EXPECT_EQ(OwnerGroupMode(other),
                      SharedOwner(MemberA) + ":" + OwnerGroupMode(data).section(':', 2));
            EXPECT_TRUE(log.contains(
                "[File_10001] [0_-1_0] 文件另有其他名称（硬链接），未更改其权限和属组：" + link))
                << log.toStdString();
        }

        const ShellRun mend = RunAdvisedMend(refusal, share.path());
        EXPECT_TRUE(mend.finished && mend.exitCode == 0) << mend.output.toStdString();
        EXPECT_EQ(OwnerGroupMode(ofA), homeOfA.privateMode());
        EXPECT_EQ(QCryptographicHash::hash(BytesOf(ofA), QCryptographicHash::Sha256), sumBefore);
        struct stat info {
        };
        ASSERT_EQ(::stat(QFile::encodeName(ofA).constData(), &info), 0);
        EXPECT_EQ(info.st_nlink, 1u);
        ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] {
            for (const char *suffix : {"", "-wal", "-shm"}) {
                QFile file(data + suffix);
                if (file.open(QIODevice::ReadOnly) && file.readAll() == own && !own.isEmpty())
                    return ChildStepFailed("A's file read as " + data + suffix);
            }
            return 0;
        }));
        if (companion)
            ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
                ProgramSession s;
                return startsToTheMainWindow(share, s);
            }));
        else
            ExpectChildSucceeded(
                RunAsGroupMember(MemberA, [&] { return refusedWith(share, "数据文件丢失！"); }));
    }
}

// B's session commits three rows and ends without its checkpoint (killed, as a power cut ends
// it): the rows are in the share's -wal alone, B's in the share's group. Another name of that
// -wal, A's `ln` of it in his home or root's `cp -al` snapshot of the share while B works, is a
// name of the share's own file: A's start goes on to the main window, and the program shows B's
// rows, in a share with set-group-ID and without.
TEST_F(MembersStartInAShare, TheSharesOwnLogWithASecondNameKeepsItsRowsAndTheStartGoesOn)
{
    QTemporaryDir snapshots;
    int snapshotCount = 0;
    struct SecondName {
        const char *name;
        std::function<void(const QString &wal, const ProgramFolder &share)> make;
    };
    const SecondName secondNames[] = {
        {"A's ln in his home",
         [&](const QString &wal, const ProgramFolder &) {
             const QByteArray other = QFile::encodeName(HomeOfMember(MemberA) + "/log-of-B");
             ::unlink(other.constData());
             ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
                 return ::link(QFile::encodeName(wal).constData(), other.constData()) == 0
                            ? 0
                            : ChildStepFailed("ln " + wal);
             }));
         }},
        {"root's cp -al of the share",
         [&](const QString &, const ProgramFolder &share) {
             const QString snapshot = snapshots.filePath(QString::number(++snapshotCount));
             EXPECT_EQ(QProcess::execute("cp", {"-al", share.path(), snapshot}), 0);
         }},
    };
    for (const ShareKind &kind : ShareKinds)
        for (const SecondName &second : secondNames) {
            SCOPED_TRACE(std::string(kind.name) + ", " + second.name);
            ProgramFolder share;
            ASSERT_TRUE(kind.share(share.path()));
            const QString data = QFileInfo(share.dataFile()).canonicalFilePath();
            const QString wal = data + "-wal";
            MemberAtWork b(MemberB, [&](const std::function<void()> &hold) {
                MakeSqliteCompanions(data); // as B's program would, for the group
                return CommitRowsOfBToTheWalAndHold(data, hold);
            });
            ASSERT_TRUE(b.holding());
            second.make(wal, share);
            b.kill();
            // The rows are B's -wal's alone, and it has its second name.
            QTemporaryDir alone;
            ASSERT_TRUE(QFile::copy(data, alone.filePath("data.db")));
            EXPECT_EQ(ScalarOf(alone.filePath("data.db"), RowsOfB), 0);
            EXPECT_EQ(OwnerGroupMode(wal), SharedOwnerMode(MemberB, 0660));
            struct stat info {
            };
            ASSERT_EQ(::stat(QFile::encodeName(wal).constData(), &info), 0);
            EXPECT_EQ(info.st_nlink, 2u);

            ExpectChildSucceeded(
                RunAsGroupMember(MemberA, [&] { return startsWithTheRowsOfB(share); }));
        }
}

// B's session, in a share of no set-group-ID, opened the data file as an earlier version did
// (SQLite made the -wal and -shm in B's own group) and ended without its checkpoint, its three
// rows in the -wal alone; then root's `cp -al` snapshot of the share gave both other names. B's
// start stops, naming the -wal; root runs the mend as advised, word for word, and B's next start
// reaches the main window with his rows, the snapshot's files as they were.
TEST_F(MembersStartInAShare, TheAdviceForAMembersLogOfSeveralNamesKeepsItsRows)
{
    ProgramFolder share;
    ASSERT_TRUE(ShareAsInstalledWithoutSetGid(share.path()));
    const QString data = QFileInfo(share.dataFile()).canonicalFilePath();
    MemberAtWork b(MemberB, [&](const std::function<void()> &hold) {
        return CommitRowsOfBToTheWalAndHold(data, hold);
    });
    ASSERT_TRUE(b.holding());
    b.kill();
    QTemporaryDir snapshots;
    const QString snapshot = snapshots.filePath("share");
    ASSERT_EQ(QProcess::execute("cp", {"-al", share.path(), snapshot}), 0);
    const QString snapshotWal = snapshot + "/" + QFileInfo(data).fileName() + "-wal";
    const QString snapshotShm = snapshot + "/" + QFileInfo(data).fileName() + "-shm";
    const QByteArray walBytes = BytesOf(snapshotWal);
    const QByteArray shmBytes = BytesOf(snapshotShm);
    const QString walMode = OwnerGroupMode(snapshotWal);

    const QString refusal = SecondNameRefusal(data + "-wal", MemberB, MemberB, share.path());
    ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] { return refusedWith(share, refusal); }));
    const ShellRun mend = RunAdvisedMend(refusal, share.path());
    EXPECT_TRUE(mend.finished && mend.exitCode == 0) << mend.output.toStdString();
    EXPECT_TRUE(mend.output.contains("保留其全部内容")) << mend.output.toStdString();

    ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] { return startsWithTheRowsOfB(share); }));
    EXPECT_EQ(BytesOf(snapshotWal), walBytes);
    EXPECT_EQ(BytesOf(snapshotShm), shmBytes);
    EXPECT_EQ(OwnerGroupMode(snapshotWal), walMode);
    EXPECT_EQ(ScalarOf(snapshot + "/" + QFileInfo(data).fileName(), RowsOfB), 3);
}

} // namespace
