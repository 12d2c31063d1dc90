#pragma once
// File names made from texts: parts taken from stored data, and names an operator typed.

#include <QString>

// A text made safe for a part of a file name: only what a file system refuses becomes "_" (path
// separators, ":", "*", "?", '"', "<", ">", "|", control characters) and so does "..";
// apostrophes and every other letter stay (O'Brien).
QString SafeFileNamePart(const QString &text);

// A chosen path without the blanks and control characters around it and around its file name
// (" /dir/ a.txt " gives "/dir/a.txt"); the folders inside the path stay as they are.
QString TrimmedFileName(const QString &chosen);
