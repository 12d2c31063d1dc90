#pragma once
// The memory table of pending attachment rows (the columns of aa_picfile) that the batch editor
// and the claim entry hold: loading, making a row for a file, copying a row.

#include <QString>

#include "attachments/AttachmentStore.h"
#include "common/MemTable.h"

// Row states of the editor's 状态 column (upstatus; the table always stores 0).
enum AttachmentRowState { RowNotStored = 0, RowStored = 1, RowFailed = 2 };

// Opens the table empty with the columns of aa_picfile.
void OpenAttachmentTable(MemTable &table);
// Loads the rows of aa_picfile that meet the condition, ordered by key. A failed query (logged
// by the query routine) leaves the table open and empty with the columns of aa_picfile.
void LoadAttachmentRows(MemTable &table, const QString &condition);

// Appends a pending row for the file at the path: its name, lower-cased type (what a file name
// may not hold made "_", as SafeFileNamePart does), a new stored name with that type, the size
// text (-1 B when no file is there), picture flag and default flag. Answers the row, or -1 when
// the path is empty.
int AppendAttachmentRow(MemTable &table, const QString &path, int referBillType,
                        const QString &dfileuid = {});
// Appends a copy of a row as a new pending row with its own stored name; -1 when the row's
// source file is gone.
int CopyAttachmentRow(MemTable &table, int row);

// The attachment to store from a row of the table.
NewAttachment AttachmentFromRow(const MemTable &table, int row);
