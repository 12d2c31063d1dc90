#pragma once
// Holds the company-information window's load on its worker until released, so that a test
// acts while the data still loads, whatever the machine's speed.

#include "HoldGate.h"
#include "admin/CompanyInfo.h"
#include "admin/ui/CompanyInfoDialog.h"
#include "common/Closures.h"

class HeldCompanyLoad
{
  public:
    HeldCompanyLoad()
    {
        CompanyInfoDialog::LoadInfo = [this] {
            gate_.pass(loads_);
            return LoadCompanyInfo();
        };
    }
    ~HeldCompanyLoad()
    {
        release();
        WaitForBackgroundThreads(30000);
        CompanyInfoDialog::LoadInfo = LoadCompanyInfo;
    }
    HeldCompanyLoad(const HeldCompanyLoad &) = delete;
    HeldCompanyLoad &operator=(const HeldCompanyLoad &) = delete;

    void release() { gate_.open(); }
    // The loads that reached the hold.
    int loads() { return gate_.count(loads_); }

  private:
    HoldGate gate_;
    int loads_ = 0;
};
