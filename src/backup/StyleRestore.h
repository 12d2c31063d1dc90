#pragma once
// The print styles of a restore. Each is checked as 导入样式 checks a style and staged beside its
// target before anything changes, so that a place the restore may not write fails it while
// nothing has changed yet; they take their names only once the data went in. Print is had once
// under the rule for links and held, and so is the restore's work folder. A style unpacked
// there (of Print's group where the group shares it) is moved, or copied where the work folder
// lies on another mount than Print (common/FileMove.h), into a staging folder of the restore's
// own in Print (".restore-<32 hex digits>", the user's alone, noted as a work folder,
// common/WorkNotes.h) and from there under its name: the disk is flushed once for all of them
// before the data go in, and Print once after. A style whose name
// in Print is a link, or that lies anywhere else, is copied beside the file the link names under
// a temporary name and takes its name (WholeFile, MoveFileOver), as every other write of the
// program does. So a style costs a few system calls, however many the backup holds. Where the
// styles follow data, the staging folder holds a record of them before the data go in, bearing
// the mark the data carry into the data file: a start after the restore stopped at any moment
// places them where the data went in, and drops them where they did not.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <sys/stat.h>

#include "backup/RestoreEngine.h"
#include "common/Descriptor.h"
#include "common/PathRule.h"
#include "common/RecordedFile.h"

class OwnFolder;

class StyleRestore
{
  public:
    StyleRestore();
    // Removes what was staged and took no name, the staging folder with it.
    ~StyleRestore();
    StyleRestore(const StyleRestore &) = delete;
    StyleRestore &operator=(const StyleRestore &) = delete;

    // Checks the style and stages it beside its place in Print (made when missing); a style of a
    // name staged before takes that one's place. False for a file that is no style file, which is
    // left out. Throws AppException "<entry>：<reason>" (or Print's failure) when it cannot be
    // staged.
    bool prepare(const RestoreEntry &entry);
    // Puts the staged styles on the disk, all at once, before the data go in. With the mark the
    // data are to carry into the data file (ReplaceContentInPlace), the staging folder holds the
    // record of the styles first, so that a start after a restore stopped once the data went in
    // places them (PlaceStylesOfStoppedRestores). Throws AppException
    // "无法写入文件：<file or folder>（<reason>）".
    void flushStaged(qint32 dataMark = 0);
    bool empty() const { return styles_.isEmpty(); }

    struct Placing {
        int placed = 0;     // the styles that took their names
        QStringList failed; // the others, "<entry>：<reason>"
    };
    // Gives every staged style its name in Print, in the order staged; one that cannot take it
    // stays as it was, and the rest go on.
    Placing place();

  private:
    struct Style {
        QString name;    // the entry's name
        QByteArray leaf; // its name in Print, and in the staging folder when it is moved
        QString staged;  // the copy made beside its target, when it is copied
        QString target;
        RecordedFile made; // the file staged, which keeps what it is as it takes its name
        bool moved() const { return staged.isEmpty(); }
    };
    void holdWorkFolder();
    void holdPrint();
    bool unpackedHere(const RestoreEntry &entry) const;
    bool isStyleFile(const RestoreEntry &entry) const;
    bool inPrintsGroup(const RestoreEntry &entry) const;
    void dropStagedOfTarget(const QString &target);
    QString holdStaging();
    QString stagingPath() const;
    void writeRecord(qint32 dataMark);
    void flushCopiesElsewhere();
    QString stageMove(const Style &style);
    void removeStaging();

    std::unique_ptr<OwnFolder> print_;
    ModeFolder printInfo_;
    std::unique_ptr<OwnFolder> work_; // the work folder, when it is there
    QString workFolder_;
    bool workHeld_ = false;
    Descriptor staging_; // the staging folder in Print, once a style is moved
    QByteArray stagingName_;
    QList<Style> styles_;
};

// Tests: runs as the staged styles begin to take their names, once the data went in, and once
// they took them (their names on the disk), before the record of them goes.
extern std::function<void()> BeforeRestoredStylesTakeTheirNames;
extern std::function<void()> AfterRestoredStylesTookTheirNames;

// Gives the styles of a restore stopped after its data went in (its record's mark is the data
// file's) their names in Print, as the restore would have: the staging folders among the user's
// notes, each only where it is a folder of his own; the folder goes afterwards. A style whose name
// holds the very file the record names took its name before the stop, whatever notes of it a
// power cut kept. Answers "<entry>：<reason>" for each style that could not take its name, which
// stays as it was. Run at start-up before the leftovers go.
QStringList PlaceStylesOfStoppedRestores();

// Removes what a restore stopped before its data went in (or one of styles alone, stopped before
// they took their names) left staged in Print: the staging folders among the user's notes, each
// only where it is a folder of his own with nothing in it of anyone else's. A restore whose data
// went in is left to PlaceStylesOfStoppedRestores, and one whose data file cannot be read now to
// a later start. Run at start-up.
void RemoveStagedStyleLeftovers();
