#include "app/DesktopShortcut.h"

#include "common/Globals.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{

const QString Succeeded = QStringLiteral("创建快捷方式成功！");

QString failure(const QString &reason)
{
    return QStringLiteral("创建快捷方式失败！\r\n原因：") + reason;
}

// Copies the icon into the user's icon folder; answers its path, or empty when that failed.
QString installIcon(const DesktopLauncher &launcher, const QString &baseName)
{
    QFile source(launcher.iconSource);
    if (launcher.iconFolder.isEmpty() || !source.open(QIODevice::ReadOnly) ||
        !QDir().mkpath(launcher.iconFolder))
        return {};
    const QString path = launcher.iconFolder + QLatin1Char('/') + baseName + QStringLiteral(".svg");
    return WriteWholeFile(path, source.readAll()).isEmpty() ? path : QString();
}

} // namespace

QString UserDesktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString UserIconFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/icons/hicolor/scalable/apps");
}

QString DesktopExecText(const QString &executablePath)
{
    // Inside the quotes " ` $ \ take a backslash; the entry's string value then doubles every
    // backslash, and "%" is a field code unless doubled.
    QString escaped;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString CreateDesktopLauncher(const DesktopLauncher &launcher)
{
    if (launcher.desktopFolder.isEmpty())
        return failure(QStringLiteral("找不到桌面文件夹"));
    if (!QDir().mkpath(launcher.desktopFolder) || !QFileInfo(launcher.desktopFolder).isDir())
        return failure(QStringLiteral("无法创建桌面文件夹 ") + launcher.desktopFolder);

    const QFileInfo exe(launcher.executablePath);
    const QString baseName = exe.completeBaseName();
    const QString icon = installIcon(launcher, baseName);
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + AppName +
                         VersionText() + QStringLiteral("\nExec=") +
                         DesktopExecText(exe.absoluteFilePath()) + QStringLiteral("\nIcon=") +
                         (icon.isEmpty() ? QStringLiteral("application-x-executable") : icon) +
                         QStringLiteral("\nTerminal=false\n");
    const QString path =
        launcher.desktopFolder + QLatin1Char('/') + baseName + QStringLiteral(".desktop");
    // The desktop runs a launcher its owner may run: the file gains the owner's execute bit on
    // its own descriptor, and keeps the rest of its mode (that of the file a link names, or the
    // umask's), so that no one else gains any access.
    if (!WriteWholeFile(path, text.toUtf8(), {.ownerRuns = true}).isEmpty())
        return failure(QStringLiteral("无法写入文件 ") + path);
    return Succeeded;
}
