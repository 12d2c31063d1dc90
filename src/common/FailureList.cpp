/*
 * Formats a failed row's number and reason as one line, and splits such text back into lines.
 */
#include "common/FailureList.h"

#include <QRegularExpression>

QString FailureLine(int rowNumber, const QString &reason)
{
    return QStringLiteral("序号") + QString::number(rowNumber) + QStringLiteral("：") + reason +
           QStringLiteral("\r\n");
}

QStringList FailureLines(const QString &failureText)
{
    // "\r\n" comes first, so the pair counts as one break; "a\r\nb" gives two lines, not three.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = failureText.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
