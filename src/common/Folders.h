#pragma once
// House-keeping of the work folders: emptying and removing folders, removing files. It is
// silent: what cannot be removed is passed over, and the answer only tells whether all went.
// The callers name only what the program made (its scratch folders, work folders and files of
// names of their own); the folders on the way to it are the installation's and may be links.
// Nothing is ever removed through a link in the named place or inside: such a link is removed
// itself, and what it names stays.

#include <QList>
#include <QString>

// The names in a folder held open, "." and ".." left out, read from its start through a
// descriptor of the listing's own (closed on exec, and closed whatever happens); none, with the
// error in *error, when it cannot be read, and those read before the error when the listing broke
// off.
QList<QByteArray> NamesInFolder(int folder, int *error = nullptr);

// Deletes everything inside an existing folder and keeps the folder. A folder given as a link is
// left alone.
bool EmptyFolder(const QString &folder);

// Removes a folder with everything in it. A link in the folder's place is removed itself.
bool RemoveFolderTree(const QString &folder);

// Removes a folder of the user's own with everything in it, only when all it holds is his own
// too (a link of his is removed itself): a folder in which anything is another user's stays as
// it is, whole. A link in the folder's place stays. True when the folder is gone.
bool RemoveOwnFolderTree(const QString &folder);

// Removes a file (or a link itself). True when the file is gone.
bool RemoveOwnFile(const QString &path);

// Empties the user's scratch folders of the name that exist (ExistingScratchFolders,
// common/PrivateFiles.h); a link or another user's folder under the name stays as it is.
void EmptyScratchFolders(const QString &name);

// Removes the user's scratch folders of the name, as EmptyScratchFolders finds them.
void RemoveScratchFolders(const QString &name);
