#include "app/StartupChecks.h"

#include "app/DesktopShortcut.h"
#include "app/EarlierWorkFolders.h"
#include "app/SingleInstanceLock.h"
#include "backup/StyleRestore.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/FileFaults.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/MemTable.h"
#include "common/PathRule.h"
#include "common/PrivateFiles.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"
#include "data/AttachmentStaging.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/DataModule.h"
#include "data/DatabaseErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>

namespace
{

int readIniInt(const QString &section, const QString &key, int fallback)
{
    return IniFile(AppPath(QStringLiteral("config.ini"))).readInteger(section, key, fallback);
}

QString applicationTitle()
{
    return AppName + VersionText();
}

const QString EngineMissingText = QStringLiteral("当前操作系统未安装数据库引擎！");
const QString StartupLogTag = QStringLiteral("Startup_10000");

// Refused: a file of the data file's in a group share that the user may not read and write; the
// cause is the whole refusal, which says what to change.
enum class FileState { Sound, NoDatabase, Unreadable, Refused };

struct FileVerdict {
    FileState state = FileState::Sound;
    QString cause;
};

quint32 bigEndian(const QByteArray &bytes, int at, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// The first 100 bytes of a SQLite file: its magic text and, when the header's size is valid,
// the size the file must at least have. Read before the process opens any connection: once
// SQLite holds its locks, closing this descriptor would drop them.
FileVerdict checkHeader(const QString &path)
{
    QFile file(path);
    switch (OpenRegularFile(file)) {
    case FileOpening::Opened:
        break;
    case FileOpening::NotRegular:
        return {FileState::Unreadable, FileFaultText(FileFault::NotRegular)};
    case FileOpening::Missing:
    case FileOpening::Failed:
        return {FileState::Unreadable, FileErrorLogText(errno)}; // for the log alone
    }
    const QByteArray header = file.read(100);
    if (header.isEmpty() && file.size() == 0)
        return {FileState::NoDatabase, QStringLiteral("文件为空")};
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return {FileState::NoDatabase, QStringLiteral("不是SQLite数据库文件")};
    const quint32 pageSize = bigEndian(header, 16, 2) == 1 ? 65536 : bigEndian(header, 16, 2);
    const quint32 pageCount = bigEndian(header, 28, 4);
    const bool sizeValid = pageCount > 0 && bigEndian(header, 24, 4) == bigEndian(header, 92, 4);
    if (sizeValid && quint64(file.size()) < quint64(pageSize) * pageCount)
        return {FileState::Unreadable, QStringLiteral("文件被截短：%1字节，应有%2字节")
                                           .arg(file.size())
                                           .arg(quint64(pageSize) * pageCount)};
    return {};
}

// Opens the file read-only (nothing is created) and looks for its tables.
FileVerdict checkTables(const QString &path, const QStringList &tables)
{
    const QString name = QStringLiteral("startup-check-") + QUuid::createUuid().toString();
    FileVerdict verdict;
    {
        SetUpSqlDrivers();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QStringList present;
        if (!db.open()) {
            verdict = {FileState::Unreadable, DatabaseFailureText(db.lastError())};
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("select name from sqlite_master where type='table'")))
                verdict = {FileState::Unreadable, DatabaseFailureText(query.lastError())};
            while (query.next())
                present << query.value(0).toString().toLower();
            for (const QString &table : tables)
                if (verdict.state == FileState::Sound && !present.contains(table))
                    verdict = {FileState::NoDatabase, QStringLiteral("缺少表") + table};
            for (const QString &table : tables)
                if (verdict.state == FileState::Sound &&
                    !query.exec(QStringLiteral("select 1 from ") + table + " limit 1"))
                    verdict = {FileState::Unreadable, DatabaseFailureText(query.lastError())};
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // What SQLite made itself, should another copy's last connection have removed the -wal and
    // -shm made for the group just before, takes the group too.
    MakeSqliteCompanions(path);
    return verdict;
}

FileVerdict checkDataFile(const QString &path, const QStringList &tables)
{
    // A link another member of a group share put under a data file's name is not followed.
    if (!FindWritePlace(path, TargetLinks::Follow).replacedForeignLink.isEmpty())
        return {FileState::Unreadable, FileFaultText(FileFault::ForeignLink)};
    // In a group share the -wal and -shm the read below makes are made for the group first.
    if (const std::optional<UnusableSharedFile> unusable = MakeSqliteCompanions(path))
        return {FileState::Refused, unusable->text()};
    const FileVerdict header = checkHeader(path);
    return header.state == FileState::Sound ? checkTables(path, tables) : header;
}

} // namespace

QString DamagedDataFileMessage()
{
    struct Expected {
        QString fileName;
        QString damagedText;
        QStringList tables;
    };
    const Expected files[] = {
        {DataFileName(),
         QStringLiteral("数据文件已损坏："),
         {"aa_staff", "ss_sale", "ss_saledetail", "xt_tablekey"}},
        {GridConfigFileName(), QStringLiteral("表格文件已损坏："), {"xt_gridcfg"}},
        {UpdateConfigFileName(), QStringLiteral("更新文件已损坏："), {"detaildb"}},
    };
    for (const Expected &file : files) {
        const QString path = AppPath(file.fileName);
        const FileVerdict verdict = checkDataFile(path, file.tables);
        if (verdict.state == FileState::Sound)
            continue;
        ErrorLogWriter(StartupLogTag, path + "：" + verdict.cause, -1, -1);
        switch (verdict.state) {
        case FileState::NoDatabase:
            return file.damagedText + file.fileName;
        case FileState::Refused:
            return verdict.cause;
        case FileState::Sound:
        case FileState::Unreadable:
            break;
        }
        return EngineMissingText;
    }
    return {};
}

void CompleteInterruptedSaves()
{
    try {
        DbConnection conn(DataConnectionDefName);
        CompleteStagedAttachments(conn);
    } catch (const AppException &e) {
        ErrorLogWriter(StartupLogTag, e.logText(), -1, -1);
    }
}

void RemoveInterruptedWorkLeftovers()
{
    // What an earlier version noted in the share is noted again among the user's notes first,
    // and goes as all the rest.
    TakeOverEarlierWorkFolders();
    // Work files are noted like every temporary file: only what the program made goes, never a
    // file of a fixed name beside a data file kept elsewhere.
    RemovePartFileLeftovers();
    // So are the styles a stopped restore staged in Print.
    RemoveStagedStyleLeftovers();
}

RestartMark ConsumeRestartMark()
{
    IniFile ini(AppPath(QStringLiteral("config.ini")));
    RestartMark mark;
    if (ini.readInteger(QStringLiteral("Other"), QStringLiteral("VireZuvi"), 0) == 0)
        return mark;
    mark.set = true;
    if (!ini.writeInteger(QStringLiteral("Other"), QStringLiteral("VireZuvi"), 0)) {
        mark.resetFailure = ini.failureText();
        ErrorLogWriter(StartupLogTag, QStringLiteral("VireZuvi：") + ini.logText(), -1, -1);
    }
    return mark;
}

std::unique_ptr<SingleInstanceLock> AcquireSingleInstanceLock(int waitMs)
{
    // Where the user's work folders lie, which no one else may write: each user of a program
    // folder a group shares has a lock of his own.
    const QString folder = WorkFolderBase();
    auto lock = std::make_unique<SingleInstanceLock>(
        folder.isEmpty() ? QString() : folder + '/' + applicationTitle() + ".lock", waitMs);
    if (lock->outcome() == SingleInstanceLock::Outcome::RunningCopy)
        return nullptr;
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
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Action\nName=") +
                          applicationTitle() + QStringLiteral("\nIcon=") +
                          QFileInfo(exe).absolutePath() +
                          QStringLiteral("/clt_logo.ico\nProfiles=background;\n\n"
                                         "[X-Action-Profile background]\nName=") +
                          applicationTitle() + QStringLiteral("\nExec=") + DesktopExecText(exe) +
                          QStringLiteral("\nMimeTypes=inode/directory;\n");
    WriteWholeFile(file, entry.toUtf8()); // the menu entry is a convenience: no message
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
