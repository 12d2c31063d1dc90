#include "common/FileNames.h"

namespace {

bool isBlank(QChar c)
{
    return c.unicode() < 33 || c.isSpace();
}

} // namespace

QString SafeFileNamePart(const QString &text)
{
    QString safe = text;
    safe.replace(QLatin1String(".."), QLatin1String("_"));
    for (QChar &c : safe)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    return safe;
}

QString TrimmedFileName(const QString &chosen)
{
    QString path = chosen;
    while (!path.isEmpty() && isBlank(path.front()))
        path.remove(0, 1);
    const qsizetype slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(slash + 1);
    while (!name.isEmpty() && isBlank(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && isBlank(name.back()))
        name.chop(1);
    return path.left(slash + 1) + name;
}
