#pragma once
// Widget tests of the master-data windows: a program folder, recorded boxes, and modal dialogs
// driven by a handler instead of their own event loop.

#include "MasterDataFixture.h"
#include "WindowTestSteps.h"

class WindowTest : public WindowTestSteps<MasterDataTest>
{
  protected:
    // Runs the dialog the command opens, expected to be a Dialog, through the test's steps.
    template <class Dialog> void withDialog(const std::function<void(Dialog *)> &steps)
    {
        onModal = [steps](QDialog *dialog) {
            auto *typed = qobject_cast<Dialog *>(dialog);
            EXPECT_NE(typed, nullptr);
            if (typed)
                steps(typed);
            return 0;
        };
    }
    static void tick(GridView *grid, std::initializer_list<int> viewRows)
    {
        GridModel *m = grid->gridModel();
        m->setAllChecked(false);
        for (int r : viewRows)
            m->setChecked(m->recordOrder()[r], true);
    }
};
