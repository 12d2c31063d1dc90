#pragma once
// The names a message gives users, groups and paths, for an administrator to act on: a user or
// group by its name (its id where the system knows no name), a path as a word a shell takes
// whole.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The user's name, or his id where the system knows no name for it.
QString UserNameOf(uid_t user);
// The group's name, or its id where the system knows no name for it.
QString GroupNameOf(gid_t group);
// The name as one shell word, the one way a message shows a name from the disk or the system
// (a path, a user, a group), in its lines and in the commands it advises alike: as it stands
// where a shell keeps it whole; in single quotes where it holds a blank or a character the
// shell reads; and in bash's $'...' where it holds a character that would not show as itself,
// each such character written as its bytes of UTF-8 ($'a\nb', $'\x1b[2J', $'\xc2\x85' for
// U+0085, $'\xe2\x80\xa8' for U+2028): C0 and C1 controls, DEL, line and paragraph separators
// and the invisible format characters that turn or hide the text around them. Bytes that are no
// UTF-8 (a name made in another encoding) are written as themselves the same way ($'a\xffb'),
// never as a stand-in character: bash reads every such word as the very bytes in every locale,
// the C locale of a shell with no locale set as a UTF-8 one. A name never breaks the message's
// line, never reaches a terminal as a control and names the very file when the command is run.
QString ShellWord(const QByteArray &name);
// The text's UTF-8 as one shell word, as above.
QString ShellWord(const QString &text);
