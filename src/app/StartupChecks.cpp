#include "app/StartupChecks.h"

#include "app/DesktopShortcut.h"
#include "app/EarlierWorkFolders.h"
#include "app/SingleInstanceLock.h"
#include "backup/BackupRun.h"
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
#include "data/DataFileCompanions.h"
#include "data/DataFileDisk.h"
#include "data/DataModule.h"
#include "data/DatabaseErrors.h"
#include "data/ReadFailure.h"
#include "data/SqliteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QVector>

#include <sqlite3.h>

#include <cerrno>
#include <optional>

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

// How long the check waits for a lock another program holds on a data file (SQLite's readers
// wait only for another program's exclusive hold, or its recovery of the log).
constexpr int CheckBusyWaitMs = 5000;

// What the check finds of a file, by kind; each kind is said in its own words.
enum class FileState {
    Sound,
    Damaged,    // no SQLite file, or one SQLite finds damaged: to be restored
    Busy,       // another program holds it: to be tried again later
    Refused,    // a file of the data file's that no connection may use: the cause says it whole
    Unreadable, // no regular file, no permission, a disk's error
};

struct FileVerdict {
    FileState state = FileState::Sound;
    QString cause;  // the reason (logged after the path), or the whole refusal
    QString logged; // what the log keeps in place of the reason, where it keeps more
};

// The verdict of a failed SQLite call, by what its disk shows where the disk may cause it (a
// read-only mount, no room: the file that could not be made or grown named), else by its result
// code; the reason as a clerk reads it (SQLite's text and code go to the log).
FileVerdict verdictOfFailure(sqlite3 *handle, int rc)
{
    const QString reason = handle ? DatabaseFailureText(handle) : DatabaseFailureText(rc, {});
    if (const DataFileDiskFault disk = FindDataFileDiskFault(handle))
        return {FileState::Refused, DataFileRefusalText(disk.file, FileErrorText(disk.error))};
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {FileState::Busy, reason};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return {FileState::Damaged, reason};
    default:
        return {FileState::Unreadable, reason};
    }
}

quint32 bigEndian(const QByteArray &bytes, int at, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// The first 100 bytes of a SQLite file: its magic text and, when the header's size is valid,
// the size it gives the file. Read before the process opens any connection: once SQLite holds
// its locks, closing this descriptor would drop them.
struct Header {
    FileVerdict verdict;
    // "文件被截短：<size>字节，应有<size>字节" when the file is shorter than the header says: a
    // checkpoint cut off leaves it so, with the rest in the -wal, where SQLite reads it.
    QString cutShort;
};

Header readHeader(const QString &path)
{
    QFile file(path);
    switch (OpenRegularFile(file)) {
    case FileOpening::Opened:
        break;
    case FileOpening::NotRegular:
        return {{FileState::Unreadable, FileFaultText(FileFault::NotRegular)}, {}};
    case FileOpening::Missing:
    case FileOpening::Failed: {
        const int error = errno;
        return {{FileState::Unreadable, FileErrorText(error), FileErrorLogText(error)}, {}};
    }
    }
    const QByteArray header = file.read(100);
    if (header.isEmpty() && file.size() == 0)
        return {{FileState::Damaged, QStringLiteral("文件为空")}, {}};
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return {{FileState::Damaged, QStringLiteral("不是SQLite数据库文件")}, {}};
    const quint32 pageSize = bigEndian(header, 16, 2) == 1 ? 65536 : bigEndian(header, 16, 2);
    const quint32 pageCount = bigEndian(header, 28, 4);
    const bool sizeValid = pageCount > 0 && bigEndian(header, 24, 4) == bigEndian(header, 92, 4);
    Header read;
    if (sizeValid && quint64(file.size()) < quint64(pageSize) * pageCount)
        read.cutShort = QStringLiteral("文件被截短：%1字节，应有%2字节")
                            .arg(file.size())
                            .arg(quint64(pageSize) * pageCount);
    return read;
}

// The names of the file's tables, lower case; nothing when they cannot be read.
std::optional<QStringList> tableNames(SqliteFile &db)
{
    std::optional<QStringList> names =
        db.texts(QStringLiteral("select name from sqlite_master where type='table'"));
    if (names)
        for (QString &name : *names)
            name = name.toLower();
    return names;
}

// The tables of a file that the check looks for, and those of them it reads whole.
struct ExpectedTables {
    QStringList names;
    // Small tables read before anything else can be done: the staff, whom the login lists. Damage
    // on any page of theirs would open a login that lists no one.
    QStringList readWhole;
};

// Opens the file read-only (nothing is created) and looks for its tables, reading a row of each
// and every row of those read whole. SQLite judges the file with whatever lies beside it: one
// shorter than its header says is whole where its -wal holds the rest, which a quick check of
// every page tells.
FileVerdict checkContent(const QString &path, const ExpectedTables &expected, bool cutShort)
{
    SqliteFile db(path, SQLITE_OPEN_READONLY, CheckBusyWaitMs);
    if (!db.ok())
        return verdictOfFailure(db.handle(), sqlite3_errcode(db.handle()));
    const std::optional<QStringList> present = tableNames(db);
    if (!present)
        return verdictOfFailure(db.handle(), sqlite3_errcode(db.handle()));
    for (const QString &table : expected.names)
        if (!present->contains(table))
            return {FileState::Damaged, QStringLiteral("缺少表") + table};
    // Read through the table itself as well as through the index SQLite reads for a bare count:
    // such a read goes to an index alone, and a damaged page of the table's rows would pass.
    for (const QString &table : expected.names) {
        const QString limit =
            expected.readWhole.contains(table) ? QString() : QStringLiteral(" limit 1");
        for (const QString &read :
             {QStringLiteral("select 1 from ") + table + limit,
              QStringLiteral("select * from ") + table + " not indexed" + limit})
            if (const int rc = db.exec(read); rc != SQLITE_OK)
                return verdictOfFailure(db.handle(), rc);
    }
    if (!cutShort)
        return {};
    const QString check = db.text(QStringLiteral("PRAGMA quick_check(1)"));
    if (check == QLatin1String("ok"))
        return {};
    if (const int failed = sqlite3_errcode(db.handle()); check.isEmpty() && failed != SQLITE_OK)
        return verdictOfFailure(db.handle(), failed);
    return {FileState::Damaged, DatabaseReasonText(SQLITE_CORRUPT) + "：" + check};
}

FileVerdict checkDataFile(const QString &path, const ExpectedTables &tables)
{
    // A link another user put at a name of the data file's is not followed; in a group share
    // the -wal and -shm the read below makes are made for the group first.
    if (const std::optional<UnusableSharedFile> unusable = MakeSqliteCompanions(path))
        return {FileState::Refused, unusable->text()};
    const Header header = readHeader(path);
    if (header.verdict.state != FileState::Sound)
        return header.verdict;
    FileVerdict verdict = checkContent(path, tables, !header.cutShort.isEmpty());
    if (verdict.state == FileState::Damaged && !header.cutShort.isEmpty())
        verdict.cause = header.cutShort + "（" + verdict.cause + "）";
    // What SQLite made itself, should another copy's last connection have removed the -wal and
    // -shm made for the group just before, takes the group too. A read that failed is judged by
    // what is at the companions' names now: one put there since the first look (another user's
    // link, a link, a file of several names) is what SQLite met, whatever code it answered.
    const std::optional<UnusableSharedFile> unusable = MakeSqliteCompanions(path);
    if (unusable && verdict.state != FileState::Sound)
        return {FileState::Refused, unusable->text()};
    return verdict;
}

// One of the three files, with its connection definition, whose name says its damage and what to
// do about it (DamagedFileText) as every read of it does.
struct ExpectedFile {
    QString fileName;
    QString connectionDefName;
    ExpectedTables tables;
};

// What the start says of a file the check did not find sound, and logs.
QString refusalOf(const ExpectedFile &file, const QString &path, const FileVerdict &verdict)
{
    switch (verdict.state) {
    case FileState::Damaged:
        ErrorLogWriter(StartupLogTag, path + "：" + verdict.cause, -1, -1);
        return DamagedFileText(file.connectionDefName);
    case FileState::Refused:
        ErrorLogWriter(StartupLogTag, verdict.cause, -1, -1);
        return verdict.cause;
    case FileState::Busy:
    case FileState::Unreadable:
    case FileState::Sound:
        break;
    }
    ErrorLogWriter(StartupLogTag,
                   path + "：" + (verdict.logged.isEmpty() ? verdict.cause : verdict.logged), -1,
                   -1);
    return DataFileRefusalText(path, verdict.cause);
}

// Nothing is at the name, or only a link that leads nowhere. Another user's link there, or at the
// file's -wal or -shm, is no missing file: the check of the files names it, whose it is and what
// mends it.
bool missingFile(const QString &path)
{
    return !QFileInfo::exists(path) && !ForeignLinkAtSqliteFile(path);
}

QVector<ExpectedFile> expectedFiles()
{
    return {
        {DataFileName(),
         DataConnectionDefName,
         {{"aa_staff", "ss_sale", "ss_saledetail", "xt_tablekey"}, {"aa_staff"}}},
        {GridConfigFileName(), GridConfigConnectionDefName, {{"xt_gridcfg"}, {}}},
        {UpdateConfigFileName(), UpdateConnectionDefName, {{"detaildb"}, {}}},
    };
}

// What the start says of the file, logged; empty when it is sound.
QString faultMessageOf(const ExpectedFile &file)
{
    const QString path = AppPath(file.fileName);
    const FileVerdict verdict = checkDataFile(path, file.tables);
    return verdict.state == FileState::Sound ? QString() : refusalOf(file, path, verdict);
}

} // namespace

QString DamagedDataFileMessage()
{
    for (const ExpectedFile &file : expectedFiles())
        if (const QString message = faultMessageOf(file); !message.isEmpty())
            return message;
    return {};
}

QString DataFileFaultMessage()
{
    return faultMessageOf(expectedFiles().constFirst());
}

void CompleteInterruptedSaves()
{
    try {
        DbConnection conn(DataConnectionDefName);
        CompleteStagedAttachments(conn);
    } catch (const AppException &e) {
        ErrorLogWriter(StartupLogTag, e.logText(), -1, -1);
    }
    try {
        CompleteInterruptedBackups();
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
    if (missingFile(AppPath(DataFileName())))
        return QStringLiteral("数据文件丢失！");
    if (missingFile(AppPath(GridConfigFileName())))
        return QStringLiteral("表格文件丢失！");
    if (missingFile(AppPath(UpdateConfigFileName())))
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

QString TestDatabaseEngine()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return EngineMissingText;
    try {
        DbConnection conn(DataConnectionDefName);
        conn.exec(QStringLiteral("select count(*) from sqlite_master"));
        return {};
    } catch (const AppException &e) {
        ErrorLogWriter(StartupLogTag, e.logText(), -1, -1);
        return StartupFailedText + e.message();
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
