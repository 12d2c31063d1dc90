#pragma once
// The program run by root to mend what the start refuses or names closed in a program folder
// ("<executable> --app-folder <folder> --mend-program-folder", MendProgramFolderCommand): the
// three data files and their -wal and -shm, as data/DataFileMend.h says, and in a share every
// member's entries of the places the program makes (MendEveryMembersEntriesInShare,
// app/ShareRepair.h), with a line for each file done or left on the standard output. It runs
// before any window, so that root runs it where no display is.

#include <QString>
#include <QStringList>

// Whether the program's arguments ask for the mend.
bool AsksForProgramFolderMend(const QStringList &arguments);

// Mends the program folder and prints what was done; the exit code: 0 where everything is now as
// the start needs it (or was), 1 where something was left.
int RunProgramFolderMend(const QString &programFolder);
