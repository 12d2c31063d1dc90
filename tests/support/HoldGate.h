#pragma once
// A gate on a worker's way: the calls that reach it wait until the test opens it (or the time
// has passed, so that a call made on the window's thread holds it no longer than that), so that
// a test acts while a load is still under way, whatever the machine's speed. The calls are
// counted, each by the counter it passes with.

#include <chrono>
#include <condition_variable>
#include <mutex>

class HoldGate
{
  public:
    // Counts the call in `count` and holds it until the gate is open.
    void pass(int &count)
    {
        std::unique_lock lock(mutex_);
        ++count;
        opened_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // A counter that calls pass with, read under the gate's lock.
    int count(const int &counter)
    {
        std::lock_guard lock(mutex_);
        return counter;
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};
