#include "ModeOverride.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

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
