#pragma once
// How the bill windows open the attachment windows.

class MemTable;
class QWidget;

// The batch editor in list mode on a copy of a bill's pending attachment rows; on 确定 the rows
// replace the pending ones and the answer is true.
bool EditPendingAttachments(QWidget *parent, MemTable &pending);
// The gallery of a stored expense claim; refused without right 0101802.
void OpenBillAttachments(QWidget *parent, int saleId);
