#pragma once
// The data files in use by this process. Only SQLite may open them: closing any descriptor of a
// file drops every POSIX lock the process holds on it, after which another SQLite client takes
// itself for the last user and removes the -wal and -shm files the program still works in.

#include <QString>

// True when the path names one of the registered data files or its -wal, -shm or -journal
// file, under any name (a link or a second hard link of the same file counts). Decided from the
// names and the files' identities alone; no file is opened.
bool IsLiveDataFile(const QString &path);
