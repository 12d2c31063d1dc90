#pragma once
// A process running as root reads and writes whatever the modes say. Tests of folders the
// program may not write into give up the capability that overrides the modes
// (CAP_DAC_OVERRIDE) while a ModeOverrideDropped lives: on the calling thread and on the threads
// it starts meanwhile (the windows' workers), which take the calling thread's capabilities.

// Raises or lowers CAP_DAC_OVERRIDE in the calling thread's effective set (kept in its permitted
// set, so it can come back). False when the thread has no such capability.
bool SetModeOverride(bool on);

class ModeOverrideDropped
{
  public:
    // Drops the override when the process runs as root; elsewhere the modes hold already.
    ModeOverrideDropped();
    ~ModeOverrideDropped();
    ModeOverrideDropped(const ModeOverrideDropped &) = delete;
    ModeOverrideDropped &operator=(const ModeOverrideDropped &) = delete;

    // True when the modes now hold for this thread.
    bool modesHold() const { return modesHold_; }

  private:
    bool dropped_ = false;
    bool modesHold_ = false;
};

// The same for reads: a process running as root reads any file whatever its modes through a
// second capability (CAP_DAC_READ_SEARCH). While a ReadOverrideDropped lives, the calling thread
// has neither, so that a file of mode 0000 (or another user's 0600) cannot be read.
class ReadOverrideDropped
{
  public:
    ReadOverrideDropped();
    ~ReadOverrideDropped();
    ReadOverrideDropped(const ReadOverrideDropped &) = delete;
    ReadOverrideDropped &operator=(const ReadOverrideDropped &) = delete;

    // True when the modes now hold for this thread's reads.
    bool modesHold() const { return modesHold_; }

  private:
    unsigned dropped_ = 0; // the capability bits taken out of the effective set
    bool modesHold_ = false;
};
