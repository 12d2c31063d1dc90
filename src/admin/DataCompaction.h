#pragma once
// Compaction of the data file: a compacted copy is written beside it, checked, made durable and
// renamed over the data file while the database gate keeps every other thread out. A failed
// step leaves the old file in place; a crash at any moment leaves one whole data file. The
// copy and the old file's second name are work files of names of their own, noted, which the
// next start removes should a run be killed (RemovePartFileLeftovers, common/WholeFile.h).

#include <QString>

// Compacts the program's data file. Answers "" or what failed and why (the file or folder and
// the reason), which goes to the error log too. Runs on the calling thread, which must hold no
// connection.
QString CompactProgramDataFile();
// The same for the operator: "压缩成功！", or "压缩失败！" with what failed and why on the next
// line.
QString CompactDataFile();

// The same on any SQLite file; gateTimeoutMs bounds the wait for the other users. Answers an
// empty text on success, else the reason.
QString CompactSqliteFile(const QString &path, int gateTimeoutMs = 30000);
