#pragma once
// The lines a new bill takes from the bill it copies (复制单据). No widgets: the bill frame's
// loader runs it on its worker, so that the window takes the copied lines in one go.

#include "common/MemTable.h"

// Adds every stored line of the bill `billId` (its ss_saledetail rows in their order) to `lines`
// as a new line, its values taken by column name as they are stored, except saleid and
// saledetailid, and null values and empty dates, which stay empty; each line's amount and digits
// are then worked out as its post does (ComputeLineAmount with amountDecimals). The stored rows
// are read once, each value straight into its new line, on the calling thread's connection. A
// read that fails is logged and adds no line; lines without columns (a closed table) take none.
void ReadCopiedLines(MemTable &lines, int billId, int amountDecimals);
