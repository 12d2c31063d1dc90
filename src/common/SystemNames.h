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
// The text as one shell word: as it stands where a shell keeps it whole, else in single quotes.
QString ShellWord(const QString &text);
