#pragma once
// The daily error log: AppFolder/ErrorLog/yyyy-mm-dd.txt, one UTF-16LE entry per call, each
// preceded by its own byte-order mark. Never fails its caller.

#include <QString>

void ErrorLogWriter(const QString &tag, const QString &message, int firstNumber, int secondNumber);

// The entry text of one call (without the byte-order mark), for the given time.
QString ErrorLogEntryText(const QString &timeText, const QString &tag, const QString &message,
                          int firstNumber, int secondNumber);

// The entry that says a write replaced a link another member of a group share put under the
// name rather than follow it: "[File_10000] 已替换其他用户的符号链接：<link>".
void LogReplacedForeignLink(const QString &link);

// The entry that says a file of several names was left with its mode and group rather than given
// the folder's (SetOwnFileModeInFolder, common/PathRule.h):
// "[File_10001] 文件另有其他名称（硬链接），未更改其权限和属组：<file>".
void LogKeptModeOfSeveralNames(const QString &file);
