#pragma once
// Putting what was written on the disk. A power cut keeps only what reached the disk: whatever a
// commit refers to (an attachment file, its name in its folder, a note of unfinished work) is
// flushed before the commit. Every flush of the program goes through SyncToDisk, so that a test
// sees what was flushed and in what order (DiskSyncHook).

#include <QString>

#include <functional>

// Flushes the open file or folder to the disk. A file system that cannot flush (fsync refused
// with EINVAL, EROFS or ENOTSUP) is no failure. Answers 0 or the error.
int SyncToDisk(int fd);

// Flushes every regular file in the folder held open (links and other kinds are passed over),
// then the folder itself, which holds their names. The writes of all the files are started
// before the first is waited for, so that the disk takes them together. Answers 0 or the error,
// with the name of the file at fault in *failedName (left empty when the folder itself failed).
int SyncFilesInFolder(int folder, QString *failedName = nullptr);

// Runs with each descriptor just flushed, while set (tests record what was on the disk when).
extern std::function<void(int fd)> DiskSyncHook;
