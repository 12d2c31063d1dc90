#include "import/ui/ResultLineList.h"

void ResultLineList::setFrozen(bool frozen)
{
    // It still paints while frozen: a list that did not paint would show whatever its place held
    // before (the page of the previous step). Lines without a place are not drawn.
    frozen_ = frozen;
    if (!frozen) {
        // One layout now, and none left pending from the frozen time.
        scheduleDelayedItemsLayout();
        executeDelayedItemsLayout();
    }
}

void ResultLineList::doItemsLayout()
{
    // Lines added while frozen stay without a place until the thaw; the view treats them as
    // lines its layout has not reached yet, as it does while it lays out in batches.
    if (!frozen_)
        QListWidget::doItemsLayout();
}
