/*
 * Changes the calling thread's effective capabilities with the raw capget and capset calls,
 * leaving the permitted set alone so that a dropped bit can be raised again. The two guard classes
 * drop bits when made and restore them when destroyed, which must therefore happen on the same
 * thread.
 */
#include "ModeOverride.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Takes the bits out of the calling thread's effective set, or puts them back; answers the bits
// that were there and are out now (or back now).
unsigned SetEffectiveCapabilities(unsigned bits, bool on)
{
    // Pid 0 means the calling thread. Version 3 spreads the set over two 32-bit words; the bits
    // used here lie in the first, data[0].
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return 0;
    // Only bits that really change are reported: with 6 asked for and permitted but 2 effective, a
    // drop answers 2, and the restore later raises just that.
    const unsigned changed =
        (on ? ~data[0].effective : data[0].effective) & data[0].permitted & bits;
    data[0].effective = on ? (data[0].effective | changed) : (data[0].effective & ~changed);
    return ::syscall(SYS_capset, &header, data) == 0 ? changed : 0;
}

} // namespace

bool SetModeOverride(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1u << CAP_DAC_OVERRIDE;
    if (!(data[0].permitted & bit))
        return false;
    data[0].effective = on ? (data[0].effective | bit) : (data[0].effective & ~bit);
    return ::syscall(SYS_capset, &header, data) == 0;
}

ModeOverrideDropped::ModeOverrideDropped()
{
    if (::geteuid() != 0) {
        modesHold_ = true;
        return;
    }
    dropped_ = SetModeOverride(false);
    modesHold_ = dropped_;
}

ModeOverrideDropped::~ModeOverrideDropped()
{
    if (dropped_)
        SetModeOverride(true);
}

ReadOverrideDropped::ReadOverrideDropped()
{
    if (::geteuid() != 0) {
        modesHold_ = true;
        return;
    }
    const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    dropped_ = SetEffectiveCapabilities(bits, false);
    // Read back from the kernel, because an answer of 0 above can mean a failed call as well as
    // nothing to drop.
    modesHold_ = ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & bits) == 0;
}

ReadOverrideDropped::~ReadOverrideDropped()
{
    if (dropped_)
        SetEffectiveCapabilities(dropped_, true);
}
