#pragma once
// What an earlier version made in a program folder a group shares, mended at the start. That
// version made the folders and files with data of a member's own (MyFile and its attachments,
// 自动备份数据 and its backups, the error log) 0700 and 0600, in his own primary group where the
// share was not set-group-ID: the other members could save no receipt, write no backup and
// restore none of his. At every start in a share each member's program gives what it made of
// his the share's group with its read and write (folders 2770, files with data 0660), and names
// what another member holds closed to the group, with whose it is and the command that opens it.
//
// Only the places the program makes in the share are looked at: MyFile, 自动备份数据, Print,
// ErrorLog, Navigator, MyWeb and what lies in them, config.ini, and the folder B_path names where
// it lies in the program folder (the data files and their SQLite companions are their opening's).
// Nothing is followed through a link, no hidden name (a work folder of one member, a file being
// written) is looked at, the user's own entries alone are changed, on their own descriptors, and
// never anything outside the program folder. A file of several names stays as it is and is
// logged (SetOwnFileModeInFolder, common/PathRule.h).

#include <QList>
#include <QString>

#include <sys/types.h>

// An entry of the share the group cannot use (read and write a file, enter and add to a folder).
struct ClosedShareEntry {
    QString path;
    uid_t owner = 0;
    QString place; // the place of the program it lies in ("<program folder>/MyFile")
};

struct ShareRepairResult {
    bool shared = false;            // the program folder is one a group shares
    gid_t group = 0;                // the share's group
    int mended = 0;                 // the user's own entries that were given the group's use
    QList<ClosedShareEntry> closed; // what stays closed to the group, another member's or his
};

// Mends the user's own entries of the program folder (AppFolder) where a group shares it, and
// tells what stays closed. Nothing happens in a folder no group shares.
ShareRepairResult MendOwnEntriesInShare();

// Root's mend of the share (MendProgramFolderCommand, data/DataFileMend.h): every member's entries
// of the places, as the walk above finds them, take the group's use, each on a descriptor opened
// without following a link; a file of several names stays as it is and is named among what stays
// closed.
ShareRepairResult MendEveryMembersEntriesInShare();

// What the administrator is told of the closed entries: which they are and whose (the first ten,
// then how many in all), and the program's mend that root runs to give the group their use
// (MendProgramFolderCommand), which no link a member puts in the share turns elsewhere. Empty when
// nothing is closed.
QString ClosedShareEntriesText(const ShareRepairResult &result);

// The start's step: mends the share, logs what stays closed, and answers the text to show (empty
// when nothing stays closed).
QString MendShareAtStart();
