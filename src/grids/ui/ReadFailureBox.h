#pragma once
// The box of a read that failed, the same in every window that loads rows.

#include "data/ReadFailure.h"

class QWidget;

// Says in a box (ShowHint) what stopped a window's read, when a read failed; nothing otherwise.
// The window calls it once its busy state has ended, in place of showing no rows as no data.
void ShowReadFailure(QWidget *window, const ReadFailure &failure);
