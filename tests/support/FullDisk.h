#pragma once
// Writing a file on a disk that fills up: an older file of the target's name is there first,
// the write runs in a child whose files may grow to `room` bytes only, and what the write left
// behind is checked.

#include <QList>
#include <QString>

#include <functional>

// The rooms a writer is tried with: half of its file, and all but the file's last byte (then
// only the final flush fails).
QList<long long> FullDiskRooms(long long fileSize);

// Runs the write in the child; writeFailed answers true when the write reported its failure.
// Answers "" when it did, the older file is unchanged and nothing else lies in its folder;
// otherwise what went wrong.
QString FullDiskFault(const QString &target, long long room,
                      const std::function<bool()> &writeFailed);
