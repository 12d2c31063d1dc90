#pragma once
// The failure lines of batch operations: one line per failed row, "序号" + the row's number as
// the indicator column shows it + "：" + the reason, each ended by a line break.

#include <QString>
#include <QStringList>

QString FailureLine(int rowNumber, const QString &reason);

// The lines of a failure text, one per "\r\n" (or "\n"); the final line break adds no line.
QStringList FailureLines(const QString &failureText);
