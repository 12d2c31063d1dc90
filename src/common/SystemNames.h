#pragma once
// The names a message gives users, groups and paths, for an administrator to act on: a user or
// group by its name (its id where the system knows no name), a path as a word a shell takes
// whole.

#include <QString>

#include <sys/types.h>

// The user's name, or his id where the system knows no name for it.
QString UserNameOf(uid_t user);
// The group's name, or its id where the system knows no name for it.
QString GroupNameOf(gid_t group);
// The text as one shell word, the one way a message shows a name from the disk or the system
// (a path, a user, a group), in its lines and in the commands it advises alike: as it stands
// where a shell keeps it whole; in single quotes where it holds a blank or a character the
// shell reads; and in bash's $'...' where it holds a character that would not show as itself,
// each such character written as its escape ($'a\nb', $'\x1b[2J', $'\u0085', $'\u2028'): C0
// and C1 controls, DEL, line and paragraph separators and the invisible format characters that
// turn or hide the text around them. A name never breaks the message's line, never reaches a
// terminal as a control and reads as the very name when the command is run.
QString ShellWord(const QString &text);
