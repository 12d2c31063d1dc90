#include "common/SystemNames.h"

#include <vector>

#include <grp.h>
#include <pwd.h>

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
    bool plain = !text.isEmpty();
    for (const QChar c : text)
        plain = plain && (c.unicode() > 0x7f || c.isLetterOrNumber() ||
                          QStringLiteral("/._-+,:@%=").contains(c));
    if (plain)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
