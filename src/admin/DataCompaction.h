#pragma once
// Compaction of the data file: SQLite's VACUUM on the live file (data/DataFileInPlace.h), which
// every copy of the program that has the file open, any member's, goes on using; what they save
// meanwhile waits for it or comes after it, and stays. A failure leaves the file as it was; a
// crash at any moment leaves the old content or the compacted one, and no copy beside the file.

#include <QString>

// Compacts the program's data file. Answers "" or what failed and why (the file and the reason,
// or that another copy kept it in a write past the wait), which goes to the error log too.
QString CompactProgramDataFile();
// The same for the operator: "压缩成功！", or "压缩失败！" with what failed and why on the next
// line.
QString CompactDataFile();

// The same on any SQLite file of a registered connection definition; waitMs bounds the wait for
// another copy's write. Answers an empty text on success, else the reason.
QString CompactSqliteFile(const QString &path, int waitMs = 30000);
