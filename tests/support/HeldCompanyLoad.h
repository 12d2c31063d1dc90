#pragma once
// Holds the company-information window's load on its worker until released, so that a test
// acts while the data still loads, whatever the machine's speed.

#include "admin/CompanyInfo.h"
#include "admin/ui/CompanyInfoDialog.h"
#include "common/Closures.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class HeldCompanyLoad
{
  public:
    HeldCompanyLoad()
    {
        CompanyInfoDialog::LoadInfo = [this] {
            std::unique_lock lock(mutex_);
            ++loads_;
            released_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
            lock.unlock();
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

    void release()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    // The loads that reached the hold.
    int loads()
    {
        std::lock_guard lock(mutex_);
        return loads_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    int loads_ = 0;
};
