#pragma once
// Rewrites the field labels of an edit window from the caption rows of LoadLabelConfig.

#include "common/MemTable.h"

class QWidget;

// Every plain QLabel (not a derived class) inside the container, at any depth, that is not
// hidden and not one of the fixed labels, gets LabelCaptionFor its text (empty when no row
// matches) and the point size for the new text's length. Main thread only.
void ApplyLabelCaptions(QWidget *container, const MemTable &config);
