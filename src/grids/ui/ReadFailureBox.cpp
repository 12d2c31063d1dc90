/*
 * Shows a hint with the failure's text after a failed read.
 */
#include "grids/ui/ReadFailureBox.h"

#include "common/ui/MessageBoxes.h"

void ShowReadFailure(QWidget *window, const ReadFailure &failure)
{
    if (failure.failed())
        ShowHint(window, failure.text);
}
