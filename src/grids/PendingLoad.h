#pragma once
// A list window's load asked for while the window is busy (another load, a deletion, a layout):
// kept rather than dropped, and started as soon as the window is free. A newer request replaces
// one kept before: the clerk's last click names the list he wants. Main thread only.

#include <functional>

class PendingLoad
{
  public:
    // Starts the load now when the window is free, or keeps it until the window is free. What
    // the request changes in the window's list state (a pager step, a search's condition) belongs
    // in `start`, so that it applies to the list the running work leaves.
    void request(bool windowBusy, std::function<void()> start);
    // Whether a load waits for the window.
    bool isKept() const { return bool(kept_); }
    // Starts the kept load, if any (the window's work has ended); false when none was kept.
    bool startKept();

  private:
    std::function<void()> kept_;
};
