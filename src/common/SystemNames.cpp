#include "common/SystemNames.h"

#include <QByteArrayView>
#include <QList>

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

// One character of a name's bytes: the character and the bytes that make it, or a single byte
// that begins no character of UTF-8 (its `valid` false).
struct NameCharacter {
    char32_t c = 0;
    QByteArrayView bytes;
    bool valid = false;
};

// How many bytes the character of UTF-8 that `first` begins takes; 0 where no character begins
// with it (a byte that continues one, or one that UTF-8 never writes).
int sequenceLength(uchar first)
{
    if (first < 0x80)
        return 1;
    if (first < 0xc2)
        return 0;
    if (first < 0xe0)
        return 2;
    if (first < 0xf0)
        return 3;
    return first < 0xf5 ? 4 : 0;
}

// The character of UTF-8 that begins at `at`: the shortest writing of a character that is no
// surrogate and lies below U+110000, else the single byte.
NameCharacter characterAt(QByteArrayView bytes, qsizetype at)
{
    const uchar first = uchar(bytes[at]);
    const int length = sequenceLength(first);
    NameCharacter one{first, bytes.sliced(at, 1), false};
    if (length == 0 || at + length > bytes.size())
        return one;
    char32_t c = length == 1 ? first : first & (0x7f >> length);
    for (int i = 1; i < length; ++i) {
        const uchar next = uchar(bytes[at + i]);
        if ((next & 0xc0) != 0x80)
            return one;
        c = (c << 6) | (next & 0x3f);
    }
    const char32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < lowest[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return one;
    return {c, bytes.sliced(at, length), true};
}

QList<NameCharacter> charactersOf(QByteArrayView bytes)
{
    QList<NameCharacter> characters;
    for (qsizetype at = 0; at < bytes.size(); at += characters.back().bytes.size())
        characters.append(characterAt(bytes, at));
    return characters;
}

// The character inside bash's $'...'. One that would not show as itself, and a byte that begins
// no character, is written as its bytes, each \xHH: bash reads them as those very bytes in
// every locale (where \u0085 is six characters to bash in the C locale, root's shell where no
// locale is set); always both digits, so that a hex digit after it stays a character of its own.
QString escaped(const NameCharacter &character)
{
    if (character.valid) {
        switch (character.c) {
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
        if (!shownAsEscape(character.c))
            return QString::fromUcs4(&character.c, 1);
    }
    QString word;
    for (const char byte : character.bytes)
        word += QStringLiteral("\\x") +
                QString::number(uchar(byte), 16).rightJustified(2, QLatin1Char('0'));
    return word;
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
    return ShellWord(text.toUtf8());
}

QString ShellWord(const QByteArray &name)
{
    const QList<NameCharacter> characters = charactersOf(name);
    bool plain = !characters.isEmpty();
    bool escapes = false;
    for (const NameCharacter &character : characters) {
        plain = plain && character.valid && plainInWord(character.c);
        escapes = escapes || !character.valid || shownAsEscape(character.c);
    }
    if (plain)
        return QString::fromUtf8(name);
    if (escapes) {
        QString word = QStringLiteral("$'");
        for (const NameCharacter &character : characters)
            word += escaped(character);
        return word + QLatin1Char('\'');
    }
    QString quoted = QString::fromUtf8(name);
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
