#pragma once
// House-keeping of the work folders: emptying a folder. It is silent: what cannot be removed is
// passed over and nothing is reported.

#include <QString>

// Deletes everything inside an existing folder and keeps the folder. A symbolic link inside it
// is removed itself; what it points to is never touched. A folder given as a link is left alone.
void EmptyFolder(const QString &folder);
