#pragma once
// File names made from texts: parts taken from stored data, names an operator typed, and the
// names read from data that are joined to one of the program's folders.

#include <QString>

// A text made safe for a part of a file name: only what a file system refuses becomes "_" (path
// separators, ":", "*", "?", '"', "<", ">", "|", control characters) and so does "..";
// apostrophes and every other letter stay (O'Brien).
QString SafeFileNamePart(const QString &text);

// A chosen path without the blanks and control characters around it and around its file name
// (" /dir/ a.txt " gives "/dir/a.txt"); the folders inside the path stay as they are.
QString TrimmedFileName(const QString &chosen);

// True for a plain file name, one that names a file inside whatever folder it is joined to: not
// empty, not ".", without "..", "/" or "\", without a drive ("C:x") and without control
// characters. The stored names came from a Windows program, for which "\" and a drive lead
// elsewhere; no name that program or this one makes holds them.
bool IsPlainFileName(const QString &name);

// The one message for a name from data that is no plain file name: "文件名无效：<name>", its
// control characters written as \xNN so that the message shows them.
QString InvalidFileNameText(const QString &name);

// The folder and a name read from data joined by "/". Throws AppException with
// InvalidFileNameText when the name is no plain file name.
QString FileInFolder(const QString &folder, const QString &name);
