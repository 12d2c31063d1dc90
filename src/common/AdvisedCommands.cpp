#include "common/AdvisedCommands.h"

#include <QRegularExpression>

namespace
{

// Where the first lead of a command on the line ends; -1 where the line advises none.
qsizetype commandStart(const QString &line)
{
    static const QRegularExpression lead(QStringLiteral("(运行|执行)(（[^（）]*）)?："));
    const QRegularExpressionMatch found = lead.match(line);
    return found.hasMatch() ? found.capturedEnd() : -1;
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
