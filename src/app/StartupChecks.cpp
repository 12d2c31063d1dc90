#include "app/StartupChecks.h"

#include "common/AppException.h"
#include "data/DataAccess.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/MemTable.h"
#include "data/DataModule.h"
#include "data/Connections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace
{

int readIniInt(const QString &section, const QString &key, int fallback)
{
    return IniFile(AppPath(QStringLiteral("config.ini"))).readInteger(section, key, fallback);
}

// Text for the Exec line of a desktop entry: quoted, with the reserved characters escaped.
QString desktopExecArgument(const QString &path)
{
    QString escaped;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // The desktop-entry format reads backslashes once more for string values.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString applicationTitle()
{
    return AppName + VersionText();
}

bool writeTextFile(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace

bool ConsumeSkipSingleInstanceOnce()
{
    IniFile ini(AppPath(QStringLiteral("config.ini")));
    if (ini.readInteger(QStringLiteral("Other"), QStringLiteral("VireZuvi"), 0) == 0)
        return false;
    ini.writeInteger(QStringLiteral("Other"), QStringLiteral("VireZuvi"), 0);
    return true;
}

std::unique_ptr<QLockFile> AcquireSingleInstanceLock()
{
    auto lock = std::make_unique<QLockFile>(AppPath(applicationTitle() + QStringLiteral(".lock")));
    // A lock left by a copy that died is taken over; a live copy's lock never goes stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    if (lock->error() == QLockFile::LockFailedError)
        return nullptr;
    // The folder cannot hold a lock file (read-only): the check cannot be made; go on.
    return lock;
}

QString MissingDataFileMessage()
{
    if (!QFileInfo::exists(AppPath(DataFileName())))
        return QStringLiteral("数据文件丢失！");
    if (!QFileInfo::exists(AppPath(GridConfigFileName())))
        return QStringLiteral("表格文件丢失！");
    if (!QFileInfo::exists(AppPath(UpdateConfigFileName())))
        return QStringLiteral("更新文件丢失！");
    return {};
}

QString ContextMenuEntryFile()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dataHome + QStringLiteral("/file-manager/actions/qvnsoft_clt_d_") + VersionText() +
           QStringLiteral(".desktop");
}

void ApplyDesktopContextMenuEntry(const QString &executablePath)
{
    const int setting = readIniInt(QStringLiteral("Other"), QStringLiteral("createrightmenu"), 1);
    const QString file = ContextMenuEntryFile();
    if (setting == 0) {
        QFile::remove(file);
        return;
    }
    if (setting != 1 || QFileInfo::exists(file))
        return;
    if (!QDir().mkpath(QFileInfo(file).path()))
        return;
    const QString exe = QFileInfo(executablePath).absoluteFilePath();
    writeTextFile(file, QStringLiteral("[Desktop Entry]\nType=Action\nName=") + applicationTitle() +
                            QStringLiteral("\nIcon=") + QFileInfo(exe).absolutePath() +
                            QStringLiteral("/clt_logo.ico\nProfiles=background;\n\n"
                                           "[X-Action-Profile background]\nName=") +
                            applicationTitle() + QStringLiteral("\nExec=") +
                            desktopExecArgument(exe) +
                            QStringLiteral("\nMimeTypes=inode/directory;\n"));
}

bool TestDatabaseEngine()
{
    try {
        DbConnection conn(DataConnectionDefName);
        conn.exec(QStringLiteral("select count(*) from sqlite_master"));
        return true;
    } catch (const AppException &) {
        return false;
    }
}

bool CompanyInfoPromptDue()
{
    MemTable table;
    OpenQueryIntoTable(table, QStringLiteral("xt_userinfo"), QStringLiteral("username"),
                       QStringLiteral("userinfoid asc"), QString(), QString());
    if (!OperatorRightsKind.contains(QStringLiteral("管理员权限")))
        return false;
    if (table.isEmpty() || !table.hasField(QStringLiteral("username")))
        return false;
    return table.text(0, QStringLiteral("username")).contains(QStringLiteral("Quorvane"));
}

QString DesktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString CreateDesktopShortcut(const QString &desktopFolder, const QString &executablePath)
{
    const QString failed = QStringLiteral("创建快捷方式失败！");
    if (desktopFolder.isEmpty() || !QFileInfo(desktopFolder).isDir())
        return failed;
    const QFileInfo exe(executablePath);
    const QString path =
        desktopFolder + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".desktop");
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
                         applicationTitle() + QStringLiteral("\nExec=") +
                         desktopExecArgument(exe.absoluteFilePath()) +
                         QStringLiteral("\nTerminal=false\n");
    if (!writeTextFile(path, text))
        return failed;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ReadOther);
    return QStringLiteral("创建快捷方式成功！");
}
