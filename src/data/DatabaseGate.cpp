#include "data/DatabaseGate.h"

#include "data/Connections.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

struct GateState {
    std::mutex mutex;
    std::condition_variable changed;
    int sharedThreads = 0;    // threads holding the gate shared (each counted once)
    int exclusiveWaiting = 0; // threads waiting for the exclusive hold: new users wait too
    int sharedWaiting = 0;    // users waiting for the hold, or a thread waiting for it, to end
    bool exclusiveHeld = false;
    std::thread::id exclusiveOwner;
};

GateState &gate()
{
    static GateState state;
    return state;
}

// Shared holds of this thread, and whether the thread counts among sharedThreads (the thread
// holding the gate exclusively does not).
thread_local int sharedDepth = 0;
thread_local bool countedShared = false;

bool ownsExclusive(const GateState &g)
{
    return g.exclusiveHeld && g.exclusiveOwner == std::this_thread::get_id();
}

} // namespace

SharedDatabaseUse::SharedDatabaseUse()
{
    if (sharedDepth++ > 0)
        return;
    GateState &g = gate();
    std::unique_lock lock(g.mutex);
    if (ownsExclusive(g))
        return;
    ++g.sharedWaiting;
    g.changed.wait(lock, [&] { return !g.exclusiveHeld && g.exclusiveWaiting == 0; });
    --g.sharedWaiting;
    ++g.sharedThreads;
    countedShared = true;
}

SharedDatabaseUse::~SharedDatabaseUse()
{
    if (--sharedDepth > 0 || !countedShared)
        return;
    GateState &g = gate();
    {
        std::lock_guard lock(g.mutex);
        --g.sharedThreads;
        countedShared = false;
    }
    g.changed.notify_all();
}

ExclusiveDatabaseAccess::~ExclusiveDatabaseAccess()
{
    release();
}

bool ExclusiveDatabaseAccess::acquire(int timeoutMs)
{
    if (held_)
        return true;
    if (sharedDepth > 0)
        return false;
    GateState &g = gate();
    {
        std::unique_lock lock(g.mutex);
        if (ownsExclusive(g))
            return false; // one exclusive hold per thread at a time
        ++g.exclusiveWaiting;
        const auto ready = [&] { return !g.exclusiveHeld && g.sharedThreads == 0; };
        bool ok = true;
        if (timeoutMs < 0)
            g.changed.wait(lock, ready);
        else
            ok = g.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        --g.exclusiveWaiting;
        if (!ok) {
            lock.unlock();
            g.changed.notify_all(); // users held back by this waiter go on
            return false;
        }
        g.exclusiveHeld = true;
        g.exclusiveOwner = std::this_thread::get_id();
    }
    held_ = true;
    CloseEveryKeptConnection();
    return true;
}

void ExclusiveDatabaseAccess::release()
{
    if (!held_)
        return;
    CloseEveryKeptConnection();
    held_ = false;
    GateState &g = gate();
    {
        std::lock_guard lock(g.mutex);
        g.exclusiveHeld = false;
        g.exclusiveOwner = std::thread::id();
    }
    g.changed.notify_all();
}

bool DatabaseGateClosed()
{
    GateState &g = gate();
    std::lock_guard lock(g.mutex);
    return g.exclusiveHeld;
}

DatabaseGateWaiters WaitingAtDatabaseGate()
{
    GateState &g = gate();
    std::lock_guard lock(g.mutex);
    return {g.exclusiveWaiting, g.sharedWaiting};
}
