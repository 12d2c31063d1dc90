#pragma once
// Waits until the bill frame has been handed every key kept for it and no search of its item
// picker loads or shows: what the clerk typed has all reached the bill.

#include "bills/ui/ClaimBillFrame.h"
#include "common/ui/HeldInput.h"
#include "grids/ui/TwoColumnPicker.h"

#include <QTest>

inline bool ClaimKeysHandedOn(ClaimBillFrame *frame)
{
    return QTest::qWaitFor(
        [&] {
            return !IsInputHeld() && HeldInputCount() == 0 &&
                   !frame->twoColumnPicker->isLoading() && !frame->twoColumnPicker->isVisible();
        },
        30000);
}
