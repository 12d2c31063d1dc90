#pragma once
// The mending of a data file's three files (the file itself, its -wal and -shm) that the start
// refuses in a folder others write, done by root through the program's option
// "--mend-program-folder" (MendProgramFolderCommand, app/ProgramFolderMend.h) rather than by
// commands run by name there: a member
// may add, rename and remove any name of the folder, and a command run by name follows whatever
// he put there last (a link to a file of root's, a file of his own in place of the one refused).
//
// Each file is opened without following a link and judged by what the descriptor shows (type,
// owner, group, mode, count of names), never by its name; it is changed only through that
// descriptor, and a name is replaced or removed only while it still holds the very file judged.
// What it does:
// - a file the folder may use as it is (in a share the group's, with the group's read and write;
//   elsewhere of one name, or root's or the installer's) stays as it is;
// - in a share, a data file of a single name, which no one reaches from elsewhere, and a -wal of
//   one name that SQLite reads as a log (a valid log header of the data file's page size) are
//   given the group with its read and write, on their descriptors;
// - a -wal of several names that is this data file's own log (such a header, whose salts the
//   -shm's index holds: the index SQLite built from it) is copied, with every row it holds, into
//   a new file made under a fresh name of the mend's own (made exclusively, no link followed),
//   given the data file's owner, the folder's group and the data file's mode, flushed and put
//   over the name; the other name keeps the file as it was;
// - any other file loses its name here: a -wal that is no log holds no row SQLite reads, a -shm
//   holds only the index SQLite builds again from the log, and a file of several names (someone's
//   private file, a log of another database) stays whole under its other name, as private as it
//   was. No file that was not the group's is given to the group but the data file's own.
// Nothing is done while any connection has the data file open (SQLite's shared lock, which every
// connection in WAL mode holds), and the mend holds that lock against new ones until it is done.

#include <QList>
#include <QString>

// What the mend did with one of the three files.
struct MendedFile {
    enum class Outcome {
        GivenToGroup,   // in a share, a file of one name given the group's read and write
        CopiedForShare, // this data file's own log, copied under its name
        NameRemoved,    // another name of a file not the folder's own, removed
        Removed,        // a -wal that is no log, a -shm: removed, to be made again
        LeftAsIs,       // not changed: `reason` says why
    };
    QString path;
    Outcome outcome = Outcome::LeftAsIs;
    QString reason;
};

struct DataFileMend {
    QString dataFile;
    QString refusal;         // why nothing was done (the data file in use, missing, ...), or empty
    QList<MendedFile> files; // what was done or left, file by file; none where all was usable
    bool complete() const;   // no refusal and nothing left as it was
};

// Mends the data file at the path and its -wal and -shm as above. Meant for root: another user
// may change only his own files.
DataFileMend MendDataFile(const QString &dataFilePath);

// The lines the mend's report prints: one for each file done or left, or one saying that nothing
// needed mending.
QStringList DataFileMendLines(const DataFileMend &mend);

// The option of the program that mends the program folder: its data files, and in a share what
// the members cannot use (app/ProgramFolderMend.h).
inline const QString MendProgramFolderOption = QStringLiteral("--mend-program-folder");

// The command root runs to mend the program folder (AppFolder) with this program: "<executable>
// --app-folder <folder> --mend-program-folder", each name a shell word.
QString MendProgramFolderCommand();
