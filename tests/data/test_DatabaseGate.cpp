/*
 * Exercises the gate that gives one holder exclusive use of the database file, together with the
 * connections that threads keep for reuse. A DbConnection marks a use; when it ends, the thread
 * keeps the connection, and an exclusive hold waits for running uses and closes the kept
 * connections so that the file can be swapped. The row in t_marker tells which file was read,
 * "old" or "new". Promises and the gate's waiting counts put the threads in order, so the tests do
 * not depend on guessed delays.
 */
#include "ProgramFolder.h"

#include "common/AppException.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DatabaseGate.h"
#include "data/SqlFunctions.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace
{

// Waits (on any thread) until another thread has brought the condition about; false when it
// has not within half a minute, far beyond what it needs on a busy machine.
template <class Condition> bool becomes(Condition condition)
{
    // The condition is tested before the deadline, so one that already holds returns at once.
    // Otherwise it is polled about every millisecond.
    QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// The use ends on return, but the calling thread still keeps the connection, which the tests'
// connection counts rely on. A missing row or a null value reads as an empty string.
QString readMarker()
{
    DbConnection conn(DataConnectionDefName);
    return conn.scalar("select v from t_marker").value_or(QVariant()).toString();
}

class DatabaseGateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder.execData("create table t_marker(v text); insert into t_marker values('old')");
    }
    // A second data file with another marker, ready to be swapped in.
    QString makeReplacement()
    {
        const QString other = folder.file("replacement.db");
        {
            // VACUUM INTO writes a complete database into one new file, including committed
            // changes that are still in the write-ahead log, which copying the main file alone
            // could miss.
            DbConnection conn(DataConnectionDefName);
            conn.exec("vacuum into ?", {other});
        }
        AddPooledConnectionDef("SQLite", "replacement.db", {}, "replacement");
        // This thread keeps a connection to the replacement too. The exclusive hold closes it
        // before the test renames the file.
        DbConnection conn("replacement");
        conn.exec("update t_marker set v=?", {QStringLiteral("new")});
        return other;
    }

    ProgramFolder folder;
};

TEST_F(DatabaseGateTest, ThreadKeepsOneConnectionAndClosesItWhenItEnds)
{
    // Connections this thread already keeps are dropped first, so the count taken next is a steady
    // baseline.
    CloseThreadConnections();
    const int before = KeptConnectionCount();
    std::thread worker([&] {
        sqlite3 *first = nullptr;
        {
            DbConnection conn(DataConnectionDefName);
            first = SqliteHandle(conn.db());
        }
        // The same SQLite handle means the connection was reused and not reopened, so the count
        // rises by one and not by two.
        DbConnection again(DataConnectionDefName);
        EXPECT_EQ(SqliteHandle(again.db()), first);
        EXPECT_EQ(KeptConnectionCount(), before + 1);
    });
    worker.join();
    EXPECT_EQ(KeptConnectionCount(), before);

    // Worker threads of the windows leave none behind either, by the time the wait is over.
    for (int i = 0; i < 8; ++i)
        StartBackgroundThread([] { readMarker(); });
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(KeptConnectionCount(), before);
}

TEST_F(DatabaseGateTest, NestedUseGetsAConnectionOfItsOwn)
{
    DbConnection outer(DataConnectionDefName);
    Transaction tx(outer);
    outer.exec("insert into t_marker values(?)", {QStringLiteral("uncommitted")});
    {
        // While the outer use lasts, the same thread must get a second handle. On a shared one the
        // inner query would see the uncommitted row and count 2; on its own it counts 1.
        DbConnection inner(DataConnectionDefName);
        EXPECT_NE(SqliteHandle(inner.db()), SqliteHandle(outer.db()));
        EXPECT_EQ(inner.scalarInt("select count(*) from t_marker"), 1);
    }
    EXPECT_EQ(outer.scalarInt("select count(*) from t_marker"), 2);
}

TEST_F(DatabaseGateTest, UnfinishedTransactionIsRolledBackWhenTheUseEnds)
{
    {
        DbConnection conn(DataConnectionDefName);
        // A plain "begin" has no Transaction object to end it, so the end of the use must roll it
        // back. Otherwise the kept connection would still be inside it, the count would be 2 and
        // the next transaction could not begin.
        conn.exec("begin");
        conn.exec("insert into t_marker values(?)", {QStringLiteral("lost")});
    }
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from t_marker"), 1);
    Transaction tx(conn); // a kept connection is free for a new transaction
    tx.commit();
}

TEST_F(DatabaseGateTest, ExclusiveHoldWaitsForUsersThenEveryThreadReopensOnTheNewFile)
{
    const QString replacement = makeReplacement();

    // A worker thread that keeps its connection and is using it when the swap begins.
    std::promise<void> using_, finish, swapped;
    std::atomic<bool> workerDone = false;
    QString workerBefore, workerAfter;
    std::thread worker([&] {
        {
            DbConnection conn(DataConnectionDefName);
            workerBefore = conn.scalar("select v from t_marker")->toString();
            using_.set_value();
            finish.get_future().wait();
            workerDone = true;
        }
        // The use is over but the thread lives on, so its later read shows that it reopens on the
        // new file.
        swapped.get_future().wait();
        workerAfter = readMarker();
    });
    using_.get_future().wait();
    EXPECT_EQ(readMarker(), "old"); // the main thread keeps one too

    // The worker finishes once the hold waits for it.
    std::thread finisher([&] {
        EXPECT_TRUE(becomes([] { return WaitingAtDatabaseGate().exclusive == 1; }));
        finish.set_value();
    });
    ExclusiveDatabaseAccess access;
    ASSERT_TRUE(access.acquire());
    EXPECT_TRUE(workerDone.load()) << "the hold was granted while a worker still used the file";
    EXPECT_EQ(KeptConnectionCount(), 0);
    // SQLite removes the write-ahead log when the last connection closes. A leftover log would
    // otherwise lie beside the swapped-in file and belong to the old one.
    EXPECT_FALSE(QFileInfo::exists(folder.dataFile() + "-wal"));

    // A thread that starts work now waits for the release.
    std::atomic<bool> lateDone = false;
    QString lateRead;
    std::thread late([&] {
        lateRead = readMarker();
        lateDone = true;
    });
    ASSERT_TRUE(QFile::remove(folder.dataFile()));
    ASSERT_TRUE(QFile::rename(replacement, folder.dataFile()));
    // Waiting for the count shows that the late thread has really arrived at the gate; only then
    // does lateDone being false mean that it is blocked.
    EXPECT_TRUE(becomes([] { return WaitingAtDatabaseGate().shared == 1; }));
    EXPECT_FALSE(lateDone.load());
    access.release();

    late.join();
    swapped.set_value();
    worker.join();
    finisher.join();
    EXPECT_EQ(workerBefore, "old");
    EXPECT_EQ(lateRead, "new");
    EXPECT_EQ(workerAfter, "new");
    EXPECT_EQ(readMarker(), "new");
}

// The hold does not block its own thread. The connection opened under it is closed again on
// release, taking the count from 1 to 0.
TEST_F(DatabaseGateTest, HolderMayUseTheDatabaseAndItsConnectionsCloseOnRelease)
{
    ExclusiveDatabaseAccess access;
    ASSERT_TRUE(access.acquire(10000));
    EXPECT_TRUE(DatabaseGateClosed());
    EXPECT_EQ(readMarker(), "old");
    EXPECT_EQ(KeptConnectionCount(), 1);
    access.release();
    EXPECT_FALSE(DatabaseGateClosed());
    EXPECT_EQ(KeptConnectionCount(), 0);
    EXPECT_EQ(readMarker(), "old");
}

TEST_F(DatabaseGateTest, HoldIsRefusedToAUserAndTimesOutWithoutBlockingOthers)
{
    {
        DbConnection conn(DataConnectionDefName);
        ExclusiveDatabaseAccess access;
        EXPECT_FALSE(access.acquire(1000)); // would wait for itself
        EXPECT_FALSE(access.held());
    }

    std::promise<void> using_, finish;
    std::thread holder([&] {
        DbConnection conn(DataConnectionDefName);
        using_.set_value();
        finish.get_future().wait();
    });
    using_.get_future().wait();
    ExclusiveDatabaseAccess access;
    // The holder thread is still using the database, so the attempt gives up after 50 ms. It must
    // also withdraw its waiting request, or the next reader would be stuck at the gate.
    EXPECT_FALSE(access.acquire(50));
    // After the attempt gave up, others work as before.
    std::thread other([] { EXPECT_EQ(readMarker(), "old"); });
    other.join();
    finish.set_value();
    holder.join();
    // The same object can try again after a failed attempt.
    EXPECT_TRUE(access.acquire(10000));
}

TEST_F(DatabaseGateTest, RemovedFileIsNotServedByAKeptConnection)
{
    // This leaves a kept connection on the file. On Unix an open handle can still read a deleted
    // file, so the next use has to notice that the path is gone, and must not create an empty
    // database there.
    EXPECT_EQ(readMarker(), "old");
    ASSERT_TRUE(QFile::remove(folder.dataFile()));
    EXPECT_THROW(DbConnection conn(DataConnectionDefName), AppException);
    EXPECT_FALSE(QFileInfo::exists(folder.dataFile()));
}

} // namespace
