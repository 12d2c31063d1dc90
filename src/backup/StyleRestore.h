#pragma once
// The print styles of a restore. Each is checked as 导入样式 checks a style, and its place in
// Print looked at, before anything changes; they take their names only once the data went in.
// Print is had once under the rule for links and held, and so is the restore's work folder. A
// style unpacked there, on the disk that holds Print (and of Print's group where the group shares
// it), is moved into Print under its name: the disk is flushed once for all of them before, and
// Print once after. A style whose name in Print is a link, or that lies anywhere else, is copied
// beside the file the link names and takes its name (WholeFile, MoveFileOver), as every other write
// of the program does. So a style costs a few system calls, however many the backup holds.

#include <QList>
#include <QString>

#include <memory>

#include <sys/stat.h>

#include "backup/RestoreEngine.h"

class OwnFolder;

class StyleRestore
{
  public:
    StyleRestore();
    // Removes the copies that took no name.
    ~StyleRestore();
    StyleRestore(const StyleRestore &) = delete;
    StyleRestore &operator=(const StyleRestore &) = delete;

    // Checks the style and readies its place in Print (made when missing). False for a file that
    // is no style file, which is left out. Throws AppException "<entry>：<reason>" (or Print's
    // failure) when its place cannot be readied.
    bool prepare(const RestoreEntry &entry);
    bool empty() const { return styles_.isEmpty(); }
    // Gives every readied style its name in Print, in the order readied. "" or the reason.
    QString place();

  private:
    struct Style {
        QString name;    // the entry's name, below the work folder when it is moved
        QByteArray leaf; // its name in Print
        QString staged;  // the copy made beside its target, when it is copied
        QString target;
    };
    void holdWorkFolder();
    void holdPrint();
    bool unpackedHere(const RestoreEntry &entry) const;
    bool isStyleFile(const RestoreEntry &entry) const;
    bool inPrintsGroup(const RestoreEntry &entry) const;
    QString move(const Style &style);

    std::unique_ptr<OwnFolder> print_;
    struct stat printInfo_ {
    };
    std::unique_ptr<OwnFolder> work_; // the work folder, when it is there
    QString workFolder_;
    bool workHeld_ = false;
    bool sameDisk_ = false; // the work folder and Print lie on one disk
    QList<Style> styles_;
};
