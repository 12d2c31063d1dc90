#pragma once
// File names made from texts: parts taken from stored data, names an operator typed, and the
// names read from data that are joined to one of the program's folders.

#include <QString>

// A text made safe for a part of a file name: only what a file system refuses becomes "_" (path
// separators, ":", "*", "?", '"', "<", ">", "|", control characters); dots, apostrophes and every
// other letter stay ("O'Brien", "A..B"). Without a separator no part leads out of its folder.
QString SafeFileNamePart(const QString &text);

// A name taken from data, proposed as a file's name in a save dialog: a plain file name as it is
// ("报销..pdf"), another with what no file name may hold made "_" (SafeFileNamePart) and a name
// of dots alone made of "_", so that the proposal stays in the dialog's folder and keeps its
// extension.
QString ProposedFileName(const QString &name);

// A chosen path without the blanks and control characters around it and around its file name
// (" /dir/ a.txt " gives "/dir/a.txt"); the folders inside the path stay as they are.
QString TrimmedFileName(const QString &chosen);

// True for a plain file name, one that names a file inside whatever folder it is joined to: not
// empty, not "." or "..", without "/" or "\", without a drive ("C:x") and without control
// characters. Dots inside a name are plain ("报销..pdf", "v1..2", "等等...txt"): only a whole
// name of "." or ".." leads to another folder. The stored names came from a Windows program, for
// which "\" and a drive lead elsewhere; no name that program or this one makes holds them.
bool IsPlainFileName(const QString &name);

// A character written by its code, as messages show what they cannot show as it is: "\x0A" below
// U+0100, "\u2028" above.
QString CharacterCode(QChar c);

// A name as one line of a notice lists it (a name from data or an archive may be as long as it
// likes and hold anything): a character that would break the line or hide in it (a control
// character, a line or paragraph separator) written by its code, and past 60 characters cut in
// its middle with "…", so that both its ends show; never inside a character or a code.
QString NoticeLineName(const QString &name);

// The one message for a name from data that is no plain file name: "文件名无效：<name>", its
// control characters written as \xNN (CharacterCode) so that the message shows them.
QString InvalidFileNameText(const QString &name);

// The folder and a name read from data joined by "/". Throws AppException with
// InvalidFileNameText when the name is no plain file name.
QString FileInFolder(const QString &folder, const QString &name);
