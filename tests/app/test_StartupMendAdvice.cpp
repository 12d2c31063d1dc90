// Root's mend that the start's refusals of a data file's files advise, in a share where every
// member adds, renames and removes names: what a member puts at the names before the refusal or
// after it never turns the mend into a write, an owner's or a mode's change of any file but the
// share's own, a log of someone else's is never taken for the share's, and nothing is done while
// a program has the data file open.

#include "MemberStartupFixture.h"
#include "SharedInstallation.h"

#include "data/DataFileCompanions.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A file of root's alone (0644, in a folder only root may enter), which a member would have
// root's commands write, give away or open.
struct RootsFile {
    QTemporaryDir folder;
    QString path = folder.filePath("root-only.conf");
    QByteArray bytes = "root's settings\n";
    RootsFile()
    {
        WriteFile(path, bytes);
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    }
    void expectUnchanged() const
    {
        EXPECT_EQ(BytesOf(path), bytes);
        EXPECT_EQ(OwnerGroupMode(path), "0:0:644");
    }
};

// The log of a database of the member's own beside it (wal_autocheckpoint off, its rows in the
// log alone), of the share's page size: a valid log, made for another file than the share's.
QByteArray LogOfAnotherDatabase(int pageSize)
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.filePath("own.db"));
    sqlite3 *db = nullptr;
    QByteArray log;
    const QByteArray make = "PRAGMA page_size=" + QByteArray::number(pageSize) +
                            "; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                            "create table notes(text); insert into notes values('A''s notes')";
    if (sqlite3_open(file.constData(), &db) == SQLITE_OK &&
        sqlite3_exec(db, make.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        log = BytesOf(dir.filePath("own.db-wal"));
    sqlite3_close(db);
    return log;
}

class MendAdvice : public MemberStartupTest
{
};

// A, a member, makes B's start refuse a file at the -wal with root's mend as its advice: a second
// name of a private file of his own, or a file of his that the group may not use; he puts his
// link to a file of root's at the name the old advice copied through (-wal.copy), or at the -wal
// itself once the refusal is shown. Root runs the advice word for word: root's file keeps its
// bytes, owner and mode, and so does A's. A's second name is removed and B's next start reaches
// the main window; A's link stays, which the next start names as his link.
TEST_F(MendAdvice, NothingAMemberPutsAtTheNamesTurnsTheMendAgainstRoot)
{
    struct Case {
        const char *name;
        bool secondName; // a second name of A's private file, else his file of one name
        bool linkAfter;  // A puts his link at the -wal after the refusal
    };
    const Case cases[] = {
        {"a second name of A's file, his link at -wal.copy", true, false},
        {"a second name of A's file, his link at the -wal after the refusal", true, true},
        {"A's file the group may not use, his link at the -wal after the refusal", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder share;
        ASSERT_TRUE(ShareAsInstalledWithoutSetGid(share.path()));
        const QString wal = QFileInfo(share.dataFile()).canonicalFilePath() + "-wal";
        const RootsFile roots;
        const MemberHome homeOfA(MemberA);
        const QString ofA = homeOfA.privateFile("notes", "A's notes");
        QFile::remove(wal);
        ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
            const QByteArray at = QFile::encodeName(wal);
            if (c.secondName ? ::link(QFile::encodeName(ofA).constData(), at.constData()) != 0
                             : !QFile::copy(ofA, wal) || ::chmod(at.constData(), 0600) != 0)
                return ChildStepFailed("A's file at " + wal);
            return PutLinkAt(wal + ".copy", roots.path);
        }));
        const QString refusal = c.secondName
                                    ? SecondNameRefusal(wal, MemberA, MemberA, share.path())
                                    : ClosedFileRefusal(wal, MemberA, MemberA, share.path());
        ExpectChildSucceeded(
            RunAsGroupMember(MemberB, [&] { return refusedWith(share, refusal); }));
        if (c.linkAfter)
            ExpectChildSucceeded(
                RunAsGroupMember(MemberA, [&] { return PutLinkAt(wal, roots.path); }));

        const ShellRun mend = RunAdvisedMend(refusal, share.path());
        EXPECT_TRUE(mend.finished);
        roots.expectUnchanged();
        EXPECT_EQ(BytesOf(ofA), "A's notes");
        EXPECT_EQ(OwnerGroupMode(ofA), homeOfA.privateMode());
        EXPECT_TRUE(QFileInfo(wal + ".copy").isSymLink());
        if (c.linkAfter) {
            EXPECT_NE(mend.exitCode, 0);
            EXPECT_TRUE(mend.output.contains(QString(wal + "：是符号链接，未作更改").toUtf8()))
                << mend.output.toStdString();
            const QString linkRefusal =
                "无法读写文件：" + wal + "（是用户" + QString::number(MemberA) +
                "的符号链接）。请该用户或管理员删除该链接，放回原来的文件，删除时执行：rm " + wal;
            ExpectChildSucceeded(
                RunAsGroupMember(MemberB, [&] { return refusedWith(share, linkRefusal); }));
            roots.expectUnchanged();
            continue;
        }
        EXPECT_EQ(mend.exitCode, 0) << mend.output.toStdString();
        ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] {
            ProgramSession s;
            return startsToTheMainWindow(share, s);
        }));
        roots.expectUnchanged();
        EXPECT_EQ(OwnerGroupMode(ofA), homeOfA.privateMode());
    }
}

// B's session leaves the share's index (-shm) of its log, then root puts at the -wal a second name
// of A's private log of a database of his own, of the same page size: a log SQLite would read,
// but not the one the share's index was built from. The mend removes only the share's name of
// it: A's log keeps its bytes and stays his and private, and A's start reaches the main window.
TEST_F(MendAdvice, AnotherDatabasesLogIsNeverTakenForTheSharesOwn)
{
    ProgramFolder share;
    ASSERT_TRUE(ShareAsInstalled(share.path()));
    const QString data = QFileInfo(share.dataFile()).canonicalFilePath();
    MemberAtWork b(MemberB, [&](const std::function<void()> &hold) {
        MakeSqliteCompanions(data); // as B's program would, for the group
        sqlite3 *db = nullptr;
        if (sqlite3_open(QFile::encodeName(data).constData(), &db) != SQLITE_OK ||
            sqlite3_exec(db, "select count(*) from aa_unit", nullptr, nullptr, nullptr) !=
                SQLITE_OK)
            return ChildStepFailed(QString::fromUtf8(sqlite3_errmsg(db)));
        hold();
        return 0;
    });
    ASSERT_TRUE(b.holding());
    b.kill();
    const QByteArray header = BytesOf(data).left(18);
    const int pageSize = (quint8(header.at(16)) << 8 | quint8(header.at(17))) == 1
                             ? 65536
                             : quint8(header.at(16)) << 8 | quint8(header.at(17));
    const QByteArray log = LogOfAnotherDatabase(pageSize);
    ASSERT_GT(log.size(), 32);
    ASSERT_EQ(log.mid(8, 4).toHex().toUInt(nullptr, 16), uint(pageSize));
    const MemberHome homeOfA(MemberA);
    const QString ofA = homeOfA.privateFile("own.db-wal", log);
    const QString wal = data + "-wal";
    QFile::remove(wal);
    ASSERT_EQ(::link(QFile::encodeName(ofA).constData(), QFile::encodeName(wal).constData()), 0);
    ASSERT_GE(BytesOf(data + "-shm").size(), 96);

    const QString refusal = SecondNameRefusal(wal, MemberA, MemberA, share.path());
    ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] { return refusedWith(share, refusal); }));
    const ShellRun mend = RunAdvisedMend(refusal, share.path());
    EXPECT_TRUE(mend.finished && mend.exitCode == 0) << mend.output.toStdString();
    EXPECT_TRUE(mend.output.contains("已删除此名称")) << mend.output.toStdString();
    EXPECT_EQ(BytesOf(ofA), log);
    EXPECT_EQ(OwnerGroupMode(ofA), homeOfA.privateMode());
    ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
        ProgramSession s;
        return startsToTheMainWindow(share, s);
    }));
    EXPECT_EQ(BytesOf(ofA), log);
}

// While B's program has the data file open, the mend changes nothing, even a file the group may
// not use: it says the data file is in use, and ends with a failure.
TEST_F(MendAdvice, NothingIsMendedWhileAProgramHasTheDataFileOpen)
{
    ProgramFolder share;
    ASSERT_TRUE(ShareAsInstalledWithoutSetGid(share.path()));
    const QString data = QFileInfo(share.dataFile()).canonicalFilePath();
    MemberAtWork b(MemberB, [&](const std::function<void()> &hold) {
        ProgramSession s;
        const int started = startsToTheMainWindow(share, s);
        hold();
        return started;
    });
    ASSERT_TRUE(b.holding());
    // A file of A's at the -shm's name, which the group may not use (B's program keeps the one
    // it opened).
    const QString closed = data + "-shm";
    QFile::remove(closed);
    WriteFile(closed, {});
    ASSERT_EQ(::chown(QFile::encodeName(closed).constData(), MemberA, MemberA), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0600), 0);

    const ShellRun mend = RunAdvisedMend(AdvisedMend(share.path()), share.path());
    EXPECT_TRUE(mend.finished);
    EXPECT_NE(mend.exitCode, 0);
    EXPECT_TRUE(mend.output.contains(
        QString(data + "：数据文件正被其他程序使用，请关闭所有使用该数据文件的程序后再运行")
            .toUtf8()))
        << mend.output.toStdString();
    EXPECT_EQ(OwnerGroupMode(closed), QStringLiteral("%1:%1:600").arg(MemberA));
    b.kill();
}

} // namespace
