#pragma once
// The lines a new bill takes from the bill it copies (复制单据). No widgets: the bill frame's
// loader runs it on its worker, so that the window takes the copied lines in one go.

#include "common/MemTable.h"

// Adds every line of `source` (a stored bill's ss_saledetail rows) to `lines` as a new line, its
// values taken by column name, except saleid and saledetailid, and null values and empty dates,
// which stay empty; each line's amount and digits are then worked out as its post does
// (ComputeLineAmount with amountDecimals). One pass over the lines, on any thread.
void AppendCopiedLines(MemTable &lines, const MemTable &source, int amountDecimals);
