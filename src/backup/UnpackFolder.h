#pragma once
// The folder a backup is unpacked into, had once under the rule for links (OwnFolder,
// common/PrivateFiles.h) and held open by its descriptor: the folders below it are made and
// opened relative to it, the last one used held too, and each file is made in the folder that
// holds it. So an entry costs a few system calls, however many there are. The folder is a work
// folder of the user's own that only the program writes into, emptied before it unpacks: every
// name in it is made here, without following a link.

#include <QString>
#include <QStringList>

#include "common/Descriptor.h"
#include "common/PrivateFiles.h"

class UnpackFolder
{
  public:
    // Makes the folder when missing, private. Throws AppException
    // "无法创建目录：<folder>（<reason>）" when it cannot be had.
    explicit UnpackFolder(const QString &path);
    UnpackFolder(const UnpackFolder &) = delete;
    UnpackFolder &operator=(const UnpackFolder &) = delete;

    // Opens a new private file (0600) for writing under the entry's name ("Print/a.fr3"), its
    // folders made private where missing; a file of the name unpacked before is replaced. Throws
    // AppException with the reason.
    Descriptor create(const QString &name);
    // Removes the file of the entry's name, where it was made.
    void remove(const QString &name);

  private:
    // The folder of the entry's name, held; -1 with errno when it cannot be had (made when
    // `make`).
    int folderOf(const QString &name, bool make);

    OwnFolder root_;
    QString heldName_; // the folder held below the root, as the entries name it ("" for none)
    Descriptor held_;
};
