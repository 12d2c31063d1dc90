#pragma once
// House-keeping of the work folders: emptying a folder and copying a folder tree. Both are
// silent: what cannot be removed or copied is passed over and nothing is reported.

#include <QString>

// Deletes everything inside an existing folder and keeps the folder. A symbolic link inside it
// is removed itself; what it points to is never touched. A folder given as a link is left alone.
void EmptyFolder(const QString &folder);

// Copies the files and subfolders of the source folder into the target folder (created when
// missing), replacing files of the same name. Note the order: target first. Links to folders
// are not followed, in the source or in the target: a link in the target is replaced by a copy,
// and a target that is itself a link gets nothing.
void CopyFolderTree(const QString &targetFolder, const QString &sourceFolder);
