#pragma once
// Compaction of the data file: a compacted copy is written beside it, checked, made durable and
// renamed over the data file while the database gate keeps every other thread out. A failed
// step leaves the old file in place; a crash at any moment leaves one whole data file.

#include <QString>

// "压缩成功！" or "压缩失败！". Runs on the calling thread, which must hold no connection.
QString CompactDataFile();

// The same on any SQLite file; gateTimeoutMs bounds the wait for the other users. Answers an
// empty text on success, else the reason.
QString CompactSqliteFile(const QString &path, int gateTimeoutMs = 30000);

// At start-up, before any connection: removes what a compaction of the data file killed on its
// way left beside it (the work copy with its -journal, -wal and -shm files, the second name of
// the old file). The data file stays whole whenever a compaction stops, so none of them is needed.
void RemoveCompactionLeftovers(const QString &dataFile);
