#pragma once
// The notes of the work files and folders the program made and has not yet removed, so that the
// start-up after a killed process removes what it left, and nothing else: never a file of a fixed
// name, never what another program or another member of a group share made. One file per note,
// named by the work's id and holding its path, in the user's own scratch folder T_PartFiles
// (ScratchFolder, common/PrivateFiles.h), never in a folder a link names; the folder exists only
// while a note is in it.

#include <QList>
#include <QString>

struct WorkNote {
    QString id;
    QString path;
};

// Notes the path under the id (a plain name). False, with the reason in *failure, when no note
// could be written: where the program folder is gone (it is not made again) or its notes' folder
// cannot be had (its failure text, FolderFailureText), or the note cannot be written whole.
bool WriteWorkNote(const QString &id, const QString &path, QString *failure = nullptr);

// Removes the note of the id, and the notes' folder once it is empty.
void DropWorkNote(const QString &id);

// Every note of the user's, as written; notes that are no regular files are passed over.
QList<WorkNote> ReadWorkNotes();

// A work folder of a name of its own in the folder, "<folder>/<prefix><32 hex digits>", noted
// under its name and then made exclusively (MakeNewOwnWorkFolder, common/PrivateFiles.h), so
// that the start-up can tell the folders the program made from any other. The note goes with
// DropWorkNote(<its name>). Throws an AppException "无法创建目录：<path>（<reason>）" when the
// note cannot be written (WriteWorkNote: the folder is not made then, since nothing would find
// it after a crash) or the folder cannot be made.
QString NewNotedWorkFolder(const QString &folder, const QString &prefix);
