#pragma once
// Field labels of edit windows that follow the operator's own column captions of a list grid.
// LoadLabelConfig reads the caption rows on a worker thread; ApplyLabelCaptions
// (common/ui/LabelCaptions.h) rewrites the labels on the main thread.

#include <QString>

#include "common/MemTable.h"

// The caption rows of a grid: the operator's (OperatorStaffId) shown columns of aa_stafflvcfg
// in column order, or, when he has none, every row of the default layout of xt_gridcfg (shown
// columns after the hidden ones, then by column order). Empty when neither can be read. Each
// call answers its own table, so windows loading at the same time never share one.
MemTable LoadLabelConfig(const QString &gridName);

// The new text of a label: the chosen caption (m_colcaption) + "：" of the first row whose
// default caption (d_colcaption) + "：" equals the label's text exactly; empty when none does.
QString LabelCaptionFor(const MemTable &config, const QString &labelText);

// The point size of a label text: 9 up to 6 characters, 8 up to 12, else 7.
int LabelFontSizeFor(const QString &labelText);

// Labels that keep their text whatever the layout says.
bool IsFixedLabelName(const QString &objectName);

// The suffix of every field label (the full-width colon).
inline const QString LabelSuffix = QStringLiteral("：");
