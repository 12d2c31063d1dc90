#pragma once
// House-keeping of the work folders: emptying and removing folders, removing files. It is
// silent: what cannot be removed is passed over, and the answer only tells whether all went.
// Nothing is ever removed through a link: a link inside a folder is removed itself, and below
// the program folder a folder is worked in only when it is the program's own at every level
// (OwnFolder, common/PrivateFiles.h), so that a work folder made a link to a folder other users
// share never costs them a file.

#include <QString>

// Deletes everything inside an existing folder and keeps the folder. A folder given as a link, or
// reached through one below the program folder, is left alone.
bool EmptyFolder(const QString &folder);

// Removes a folder with everything in it. A link in the folder's place is removed itself; a
// folder whose way from the program folder is not the program's own is left alone.
bool RemoveFolderTree(const QString &folder);

// Removes a file (or a link itself). Below the program folder only from a folder that is the
// program's own at every level. True when the file is gone.
bool RemoveOwnFile(const QString &path);
