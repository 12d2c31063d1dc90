#include "common/SystemNames.h"

#include <vector>

#include <grp.h>
#include <pwd.h>

namespace
{

// A character that shows as nothing or as something else: a control (C0, DEL, C1), a line or
// paragraph separator, a format character (a turn of the writing direction, a joiner).
bool shownAsEscape(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// A character a shell takes as part of a word outside quotes, and that shows as itself: ASCII
// letters, digits and a few marks, and every other letter, number, mark or symbol (a Chinese
// name stays as it is). Blanks of every kind are quoted, so that they show.
bool plainInWord(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               QStringLiteral("/._-+,:@%=").contains(QChar(char16_t(c)));
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return true;
    }
}

QString hexDigits(char32_t c, int width)
{
    return QString::number(uint(c), 16).rightJustified(width, QLatin1Char('0'));
}

// The character inside bash's $'...': a byte below 0x80 as \xHH, any other character as \uHHHH
// or \UHHHHHHHH, which bash writes in the locale's encoding (the name's own, UTF-8), never as a
// lone byte; always every digit, so that a digit after it stays a character of its own.
QString escaped(char32_t c)
{
    switch (c) {
    case '\n':
        return QStringLiteral("\\n");
    case '\t':
        return QStringLiteral("\\t");
    case '\r':
        return QStringLiteral("\\r");
    case '\\':
        return QStringLiteral("\\\\");
    case '\'':
        return QStringLiteral("\\'");
    default:
        break;
    }
    if (!shownAsEscape(c))
        return QString::fromUcs4(&c, 1);
    if (c < 0x80)
        return QStringLiteral("\\x") + hexDigits(c, 2);
    if (c <= 0xffff)
        return QStringLiteral("\\u") + hexDigits(c, 4);
    return QStringLiteral("\\U") + hexDigits(c, 8);
}

} // namespace

QString UserNameOf(uid_t user)
{
    std::vector<char> buffer(16384);
    struct passwd entry {
    };
    struct passwd *found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(user);
}

QString GroupNameOf(gid_t group)
{
    std::vector<char> buffer(16384);
    struct group entry {
    };
    struct group *found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(group);
}

QString ShellWord(const QString &text)
{
    const QList<uint> characters = text.toUcs4();
    bool plain = !characters.isEmpty();
    bool escapes = false;
    for (const uint c : characters) {
        plain = plain && plainInWord(c);
        escapes = escapes || shownAsEscape(c);
    }
    if (plain)
        return text;
    if (escapes) {
        QString word = QStringLiteral("$'");
        for (const uint c : characters)
            word += escaped(c);
        return word + QLatin1Char('\'');
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
