#pragma once
// The free space of a disk, and the refusal of work that would fill it.

#include <QString>

#include <functional>

// The free space of the disk that holds the folder, as far as the program's user may take it.
// Tests put a smaller figure in its place.
extern std::function<qint64(const QString &folder)> FreeDiskBytes;

// Throws AppException "磁盘空间不足：需要<bytes and the room kept>（含保留的32.0 MB），可用<free>"
// unless the bytes fit into the free space of the folder's disk with that room to spare. The need
// and the room free are shown in MB with one decimal, or with as many more as tell them apart.
void RequireFreeSpace(const QString &folder, qint64 bytes);
