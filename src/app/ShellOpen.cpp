/*
 * Hands targets to the desktop or starts programs detached, unless a replacement opener is set,
 * which then receives both kinds of call and decides their result.
 */
#include "app/ShellOpen.h"

#include "common/Globals.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace
{
ShellOpener opener;
}

bool ShellOpen(const QString &target)
{
    if (opener)
        return opener(target);
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+://"));
    const QUrl url = scheme.match(target).hasMatch() ? QUrl(target) : QUrl::fromLocalFile(target);
    return QDesktopServices::openUrl(url);
}

bool StartFirstProgram(const QStringList &programs)
{
    if (opener)
        return opener(programs.join(QLatin1Char('|')));
    // Success means the process launched, not that it kept running; an empty list gives false.
    for (const QString &program : programs)
        if (QProcess::startDetached(program, {}))
            return true;
    return false;
}

QString UserManualPath()
{
    for (const QString &name : {QStringLiteral("使用说明.doc"), QStringLiteral("使用说明.CHM")}) {
        const QString path = AppPath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

void SetShellOpener(ShellOpener newOpener)
{
    opener = std::move(newOpener);
}
