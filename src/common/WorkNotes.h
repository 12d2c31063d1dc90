#pragma once
// The notes of the work files and folders the program made and has not yet removed, so that the
// start-up after a killed process or a power cut removes or completes what it left, and nothing
// else: never a file of a fixed name, never what another program or another member of a group
// share made. One file per note in the user's own scratch folder T_PartFiles (ScratchFolder,
// common/PrivateFiles.h), never in a folder a link names; the folder exists only while a note is
// in it. A note holds the work's path and is named "<id>@<path>", the path's "%" and "/" written
// "%25" and "%2F", so that a note whose content a power cut lost (empty, or cut short) still
// names its work; a path too long for a name leaves the name "<id>" and the content alone. A
// note is on the disk, its name, its content and the notes' folder, before its work is made.

#include <QList>
#include <QString>
#include <QStringList>

struct WorkNote {
    QString id;
    QString path;
};

// Notes the path under the id (a plain name without "@") and puts the note on the disk. False,
// with the reason in *failure, when no note could be written: where the program folder is gone
// (it is not made again) or its notes' folder cannot be had (its failure text,
// FolderFailureText), or the note cannot be written whole and flushed; the system's error of that
// write in *error (0 where none is known), so that a full disk is said as one.
bool WriteWorkNote(const QString &id, const QString &path, QString *failure = nullptr,
                   int *error = nullptr);

// Removes the note of the id, and the notes' folder once it is empty.
void DropWorkNote(const QString &id);

// Every note of the user's: its id, and the path its name holds, else the path it holds (as much
// of it as is there). Notes that are no regular files are passed over.
QList<WorkNote> ReadWorkNotes();

// The notes' folders of the user's own an earlier version left in the program folder, where his
// work folders lie outside it now (EarlierScratchFolders, common/PrivateFiles.h).
QStringList EarlierWorkNoteFolders();

// Notes again, among the user's notes, the work the notes in such an earlier folder name (each
// under its id, unless a note of the id is there), so that the start removes or completes it as
// it does any noted work, under the same checks. True when every one is noted now; otherwise the
// reason of a note that could not be written goes to *failure.
bool CarryOverWorkNotes(const QString &folder, QString *failure = nullptr);

// A work folder of a name of its own in the folder, "<folder>/<prefix><32 hex digits>", noted
// under its name and then made exclusively (MakeNewOwnWorkFolder, common/PrivateFiles.h), so
// that the start-up can tell the folders the program made from any other. The note goes with
// DropWorkNote(<its name>). Throws an AppException "无法创建目录：<path>（<reason>）" when the
// note cannot be written (WriteWorkNote: the folder is not made then, since nothing would find
// it after a crash) or the folder cannot be made.
QString NewNotedWorkFolder(const QString &folder, const QString &prefix);
