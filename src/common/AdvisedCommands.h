#pragma once
// The commands a message tells an administrator to run, as a box shows them: whole, never broken
// across lines (a line broken at "cp -" and "p …" reads as another command), on lines of their
// own where they can be selected and copied as they stand.
//
// A message gives a command after the words that say who runs it, ending in "运行：" or "执行："
// with a remark in brackets before the colon or none ("请以 root 身份运行：chmod go-w /opt/x",
// "由管理员执行（保留其内容）：cp …"), to the end of its line: everything after the last such
// lead on a line is that line's command. A name in the line is a shell word (ShellWord) that
// holds no line break, so no name ends a command early; a name before the lead that holds the
// lead itself stays in the text, so that no name a member chose becomes the start of a command.
// Only the boxes that show the program's own advice split it (ShowAdvice): elsewhere a file
// name of anyone's may hold such words, and no text but the program's is shown as a command.

#include <QString>
#include <QStringList>

struct AdvisedCommands {
    QString text;         // the message with each command taken from its line, its lead kept
    QStringList commands; // the commands, in the message's order
};

AdvisedCommands SplitAdvisedCommands(const QString &message);
