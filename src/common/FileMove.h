#pragma once
// The program's one way of moving a file from one folder to another, both held open. A rename
// where the system can; where it refuses because the two folders lie on two mounts (EXDEV: two
// disks, a bind mount of a folder of the same disk, two quota projects), the file is copied
// instead, and that is judged by the rename's own answer at the moment of the move, never by a
// device number seen before: two mounts of one disk share it. The copy is made in the target's
// folder under an exclusive name of its own ("<name>.part-<12 hex digits>", noted while it
// exists where the folder's path is given, common/WorkNotes.h), given the file's mode and times,
// flushed to the disk and only then renamed within that folder; the folder is flushed before the
// file's first name goes. So a move cut short anywhere leaves the file under its first name or
// its new one, whole, and at worst a noted copy the start-up removes.

#include <QByteArray>
#include <QString>

// What a move does with a file that holds the target's name already.
enum class MoveOver {
    Replace, // replaced in one step
    OnlyNew, // left as it is: the move fails with EEXIST and the file keeps its first name
};

// Moves the file `name` of the folder held open at `from` to `toName` in the folder held open at
// `to`. Only a regular file is copied (the name is not followed: a link fails with ELOOP). Where
// it is copied, `notedFolder` is the target folder's path, under which its temporary name is
// noted; empty for a noted work folder, whose leftovers go with it. Answers 0 or the system's
// error (EEXIST for a name taken with MoveOver::OnlyNew).
int MoveFileBetween(int from, const QByteArray &name, int to, const QByteArray &toName,
                    MoveOver over, const QString &notedFolder = QString());
