#pragma once
// The database gate: the one lock between everyday database work and the moments this process
// must have no connection open on the data files (its hand-over to a restarted copy, which
// checkpoints the data into the file first; tests that fork or move the files).
//
// Every thread keeps its database connections open between operations (see Connections.h).
// Each use of a kept connection holds the gate shared: a DbConnection takes it when it is made
// and lets it go when it is destroyed, so callers of the data routines never touch the gate.
//
// The gate orders the threads of this process only. Work on a data file as a whole (compaction,
// restore) does not take it: it runs through SQLite on the live file (DataFileInPlace.h), whose
// locks order it with every connection, this process's and other copies' alike.
//
// Taking the gate exclusively:
//
//     ExclusiveDatabaseAccess access;
//     if (!access.acquire(30000))
//         return QStringLiteral("...");      // other work did not finish in time
//     // no connection of this process is open on any thread now
//     access.release();                      // or let the destructor release it
//
// acquire() stops new users (their DbConnection waits), waits until every current user has
// finished, and then closes every kept connection of every thread, which also checkpoints the
// data into the files and, when no other copy has them open, removes the -wal and -shm files.
// While the gate is held, the holding thread may still use DbConnection itself; every other
// thread waits. release() closes the connections the holder opened, and lets the others go on:
// each thread reopens its connections at its next use.
//
// Take the gate exclusively on a thread that no worker waits for, or with a timeout: a worker
// that holds a connection while it waits for the main thread (a blocking window step) cannot
// finish while the main thread waits in acquire() without a limit.
//
// The gate is shared re-entrantly: a routine that makes a DbConnection while another one is
// alive on the same thread never waits. A thread that holds the gate shared cannot take it
// exclusively (that would wait for itself): acquire() answers false at once there.

#include <QString>

// Holds the gate exclusively for a scope. Not copyable; released at the latest when destroyed.
class ExclusiveDatabaseAccess
{
  public:
    ExclusiveDatabaseAccess() = default;
    ~ExclusiveDatabaseAccess();
    ExclusiveDatabaseAccess(const ExclusiveDatabaseAccess &) = delete;
    ExclusiveDatabaseAccess &operator=(const ExclusiveDatabaseAccess &) = delete;

    // Waits up to timeoutMs (a negative value: without limit) for the users of the databases to
    // finish. True when the gate is held and every kept connection is closed; false when the
    // time ran out or this thread itself is using a connection (nothing is changed then).
    bool acquire(int timeoutMs = -1);
    bool held() const { return held_; }
    // Closes the connections opened while the gate was held and lets the other threads go on.
    void release();

  private:
    bool held_ = false;
};

// Holds the gate shared for a scope: DbConnection uses it.
class SharedDatabaseUse
{
  public:
    SharedDatabaseUse();
    ~SharedDatabaseUse();
    SharedDatabaseUse(const SharedDatabaseUse &) = delete;
    SharedDatabaseUse &operator=(const SharedDatabaseUse &) = delete;
};

// True while some thread holds the gate exclusively.
bool DatabaseGateClosed();

// The threads waiting at the gate now: for the exclusive hold (until the users have finished),
// and to use the databases (until a hold, or a thread waiting for one, lets them).
struct DatabaseGateWaiters {
    int exclusive = 0;
    int shared = 0;
};
DatabaseGateWaiters WaitingAtDatabaseGate();
