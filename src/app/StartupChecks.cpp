#include "app/StartupChecks.h"

#include "common/AppException.h"
#include "common/DataAccess.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/Clt_DM2.h"
#include "data/Connections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <optional>

namespace
{

// INI CALL SITE: config.ini is read and written through the program's INI reader and writer once
// it has landed with the data module; these two keep to its rules meanwhile (UTF-8,
// "[Section]" and "key=value" lines, the order of the file kept).
std::optional<QString> readIniValue(const QString &path, const QString &section, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QString current;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed();
        } else if (current.compare(section, Qt::CaseInsensitive) == 0) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return line.mid(eq + 1).trimmed();
        }
    }
    return std::nullopt;
}

void writeIniValue(const QString &path, const QString &section, const QString &key,
                   const QString &value)
{
    QFile in(path);
    QStringList lines;
    if (in.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    in.close();
    QString current;
    int sectionEnd = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        if (current.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        sectionEnd = i + 1;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = key + QLatin1Char('=') + value;
            sectionEnd = -2;
            break;
        }
    }
    if (sectionEnd == -1)
        lines << QLatin1Char('[') + section + QLatin1Char(']') << key + QLatin1Char('=') + value;
    else if (sectionEnd >= 0)
        lines.insert(sectionEnd, key + QLatin1Char('=') + value);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    out.write(lines.join(QLatin1Char('\n')).toUtf8());
    out.commit();
}

int readIniInt(const QString &section, const QString &key, int fallback)
{
    const auto text = readIniValue(AppPath(QStringLiteral("config.ini")), section, key);
    bool ok = false;
    const int value = text ? text->toInt(&ok) : 0;
    return ok ? value : fallback;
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
    const QString path = AppPath(QStringLiteral("config.ini"));
    if (readIniInt(QStringLiteral("Other"), QStringLiteral("VireZuvi"), 0) == 0)
        return false;
    writeIniValue(path, QStringLiteral("Other"), QStringLiteral("VireZuvi"), QStringLiteral("0"));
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
