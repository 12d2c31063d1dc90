#include "grids/PendingLoad.h"

#include <utility>

void PendingLoad::request(bool windowBusy, std::function<void()> start)
{
    if (windowBusy) {
        kept_ = std::move(start);
        return;
    }
    kept_ = nullptr; // a load starting now is newer than any kept one
    start();
}

bool PendingLoad::startKept()
{
    if (!kept_)
        return false;
    // Taken out first: the load it starts may keep another.
    const std::function<void()> start = std::exchange(kept_, nullptr);
    start();
    return true;
}
