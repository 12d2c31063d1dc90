#include "common/AdvisedCommands.h"

#include <QRegularExpression>

namespace
{

// Where the last lead of a command on the line ends; -1 where the line advises none. The last:
// the names a refusal shows before its lead may be anyone's (a member names his files as he
// likes), while the command after it names only the installation's own paths, so that no name
// can move the start of the command onto words of its own.
qsizetype commandStart(const QString &line)
{
    static const QRegularExpression lead(QStringLiteral("(运行|执行)(（[^（）]*）)?："));
    qsizetype end = -1;
    for (QRegularExpressionMatchIterator it = lead.globalMatch(line); it.hasNext();)
        end = it.next().capturedEnd();
    return end;
}

} // namespace

AdvisedCommands SplitAdvisedCommands(const QString &message)
{
    AdvisedCommands split;
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const qsizetype start = commandStart(line);
        if (start < 0 || line.mid(start).trimmed().isEmpty())
            continue;
        split.commands << line.mid(start).trimmed();
        line.truncate(start);
    }
    split.text = lines.join(QLatin1Char('\n'));
    return split;
}
