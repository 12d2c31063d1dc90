#pragma once
// The backup windows under test: the clock fixed by each test's set-up; afterwards the workers
// waited for, the dialog handler dropped and the clock running again.

#include "BackupFixtures.h"

#include "common/Clock.h"
#include "common/Closures.h"
#include "common/ui/MessageBoxes.h"

class BackupDialogTest : public BackupTest
{
  protected:
    void TearDown() override
    {
        WaitForBackgroundThreads(20000);
        SetModalDialogHandler({});
        SetFixedNow(QDateTime());
        BackupTest::TearDown();
    }
};
