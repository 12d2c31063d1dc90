#pragma once
// A list window's page reads held at its seam (a static std::function of the window), from the
// hold's making until it is released, so that a test types and clicks while a load runs.

#include "HoldGate.h"

#include "common/Closures.h"
#include "grids/GridPager.h"

#include <QTest>

#include <functional>

// Holds the page reads of a list window's worker, from its making until released.
template <class... Args> class HeldListLoad
{
  public:
    using Load = std::function<GridPageResult(Args...)>;
    explicit HeldListLoad(Load &seam) : seam_(seam), real_(seam)
    {
        seam_ = [this, real = real_](Args... args) {
            gate_.pass(reads_);
            return real(args...);
        };
    }
    ~HeldListLoad()
    {
        release();
        WaitForBackgroundThreads(30000);
        seam_ = real_;
    }
    HeldListLoad(const HeldListLoad &) = delete;
    HeldListLoad &operator=(const HeldListLoad &) = delete;

    void release() { gate_.open(); }
    // Waits until `count` reads have reached the hold.
    bool reached(int count)
    {
        return QTest::qWaitFor([&] { return gate_.count(reads_) >= count; }, 10000);
    }

  private:
    Load &seam_;
    const Load real_;
    HoldGate gate_;
    int reads_ = 0;
};
