/*
 * Checks, cleans and displays file names. IsPlainFileName is the central test: ProposedFileName
 * repairs a name that fails it, while FileInFolder throws with the text from InvalidFileNameText.
 * For display, CharacterCode replaces characters that cannot be shown, and NoticeLineName works on
 * whole pieces so that shortening splits neither a code nor a surrogate pair.
 */
#include "common/FileNames.h"

#include "common/AppException.h"

namespace
{

bool isBlank(QChar c)
{
    // Below 33 lie the C0 controls and the space; isSpace adds the wider blanks, such as the
    // ideographic space U+3000.
    return c.unicode() < 33 || c.isSpace();
}

// C0 and C1 controls and DEL.
bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

bool startsWithDrive(const QString &name)
{
    // Only an ASCII letter before the colon counts as a drive: "C:x" does, "1:x" does not.
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).unicode() < 128 &&
           name.at(0).isLetter();
}

} // namespace

QString SafeFileNamePart(const QString &text)
{
    QString safe = text;
    for (QChar &c : safe)
        if (isControl(c) || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    return safe;
}

QString ProposedFileName(const QString &name)
{
    if (IsPlainFileName(name))
        return name;
    // Only a name that failed the test is changed: "C:x" becomes "C_x", while "ab:c" was returned
    // above with its colon. An empty name stays empty, so the caller must expect that.
    QString proposed = SafeFileNamePart(name);
    if (proposed == QLatin1String(".") || proposed == QLatin1String(".."))
        proposed.fill(QLatin1Char('_'));
    return proposed;
}

QString TrimmedFileName(const QString &chosen)
{
    QString path = chosen;
    while (!path.isEmpty() && isBlank(path.front()))
        path.remove(0, 1);
    // With no separator both searches give -1, so the name starts at 0 and the folder part is
    // empty.
    const qsizetype slash =
        qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(slash + 1);
    while (!name.isEmpty() && isBlank(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && isBlank(name.back()))
        name.chop(1);
    return path.left(slash + 1) + name;
}

bool IsPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        startsWithDrive(name))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || isControl(c))
            return false;
    return true;
}

QString CharacterCode(QChar c)
{
    const bool small = c.unicode() < 0x100;
    return (small ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
           QString::number(c.unicode(), 16)
               .toUpper()
               .rightJustified(small ? 2 : 4, QLatin1Char('0'));
}

namespace
{

constexpr qsizetype MostNoticeCharacters = 60;

bool shownByCode(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// The name as a notice shows it, a piece per character: a character outside the basic plane
// whole, one shown by its code as that code.
QStringList shownCharacters(const QString &name)
{
    QStringList pieces;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // The extra step of i skips the low surrogate just taken; a lone surrogate falls through
        // to the other branches.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            pieces << name.mid(i++, 2);
        else if (shownByCode(c))
            pieces << CharacterCode(c);
        else
            pieces << QString(c);
    }
    return pieces;
}

} // namespace

QString NoticeLineName(const QString &name)
{
    const QStringList pieces = shownCharacters(name);
    const QString shown = pieces.join(QString());
    if (shown.size() <= MostNoticeCharacters)
        return shown;
    // The head takes up to 30 UTF-16 units and the tail up to 29, which with "…" makes at most 60.
    // Since the pieces together exceed 60, both loops stop before running out of them, and head
    // and tail cannot overlap.
    QString head;
    qsizetype first = 0;
    while (head.size() + pieces.at(first).size() <= MostNoticeCharacters / 2)
        head += pieces.at(first++);
    QString tail;
    qsizetype last = pieces.size();
    while (tail.size() + pieces.at(last - 1).size() <=
           MostNoticeCharacters - MostNoticeCharacters / 2 - 1)
        tail.prepend(pieces.at(--last));
    return head + QStringLiteral("…") + tail;
}

QString InvalidFileNameText(const QString &name)
{
    QString shown;
    for (QChar c : name)
        shown += isControl(c) ? CharacterCode(c) : QString(c);
    return QStringLiteral("文件名无效：") + shown;
}

QString FileInFolder(const QString &folder, const QString &name)
{
    // The check comes before the join, so ".." or "a/b" throws and never becomes part of a path.
    if (!IsPlainFileName(name))
        throw AppException(InvalidFileNameText(name));
    return folder + QLatin1Char('/') + name;
}
