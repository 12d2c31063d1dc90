#include "backup/RestoreEngine.h"

#include "backup/BackupFiles.h"
#include "backup/StyleRestore.h"
#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/PrivateFiles.h"
#include "common/ReadByRule.h"
#include "common/WholeFile.h"
#include "data/DataFileInPlace.h"
#include "data/DataModule.h"
#include "data/DatabaseGate.h"
#include "printing/ReportDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

std::function<void()> RestartProgramHook;

namespace
{

const QString RestoreFailedPrefix = QStringLiteral("恢复备份文件失败！详细信息：");
const QString DataRestoredStylesNotText =
    QStringLiteral("数据文件已恢复，以下打印样式未恢复：\r\n");
const QString RestoreLogTag = QStringLiteral("S_10000");
// The work folder of a restore: "<the user's scratch folder T_Zip>/restore".
const QString ScratchName = QStringLiteral("T_Zip");
const QString RestoreFolderName = QStringLiteral("/restore");

QString lowerSuffix(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    return dot > slash ? name.mid(dot).toLower() : QString();
}

// The kind of a restorable file by its extension: 0 a data file, 1 a print style, -1 neither.
int restoreKind(const QString &name)
{
    const QString suffix = lowerSuffix(name);
    if (suffix == QLatin1String(".bak"))
        return 0;
    if (suffix == QLatin1String(".fr3"))
        return 1;
    return -1;
}

// Checks every data file where it was unpacked and stages every style; the data file to restore
// (of two, the later one) goes into dataCopy. A print style that the report engine refuses, as
// 导入样式 would, is left out and listed. Throws AppException with the reason.
void prepareEntries(const QVector<RestoreEntry> &entries, StyleRestore &styles, QString &dataCopy,
                    QStringList &leftOut)
{
    for (const RestoreEntry &entry : entries) {
        if (entry.kind == 1) {
            if (!styles.prepare(entry))
                leftOut << entry.name;
            continue;
        }
        if (const QString error = CheckDataFile(entry.unpackedPath); !error.isEmpty())
            throw AppException(entry.name + QStringLiteral("：") + error);
        dataCopy = entry.unpackedPath;
    }
}

// The first bytes of an opened file, read where they lie, the descriptor's offset left as it is.
QByteArray headOf(int fd)
{
    QByteArray head(64, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, head.data(), size_t(head.size()), 0);
    head.truncate(n > 0 ? qsizetype(n) : 0);
    return head;
}

// A copy of the data in an archive whose first bytes are no data file's is not unpacked further.
QString refuseNoDataCopy(const QString &name, const QByteArray &head)
{
    return restoreKind(name) == 0 ? DataFileHeadRefusal(head) : QString();
}

// A print style larger than the report engine reads is left out unread: it could only be
// refused once it was unpacked.
QString refuseOversizedStyle(const QString &name, qint64 declaredSize)
{
    return restoreKind(name) == 1 && declaredSize > MaxStyleFileBytes
               ? QStringLiteral("打印样式文件过大（最多%1MB）").arg(MaxStyleFileBytes >> 20)
               : QString();
}

// The chosen backup, opened under the rule for links: where another member of a group share put
// a link at its name or on its way, nothing of what the link names is read. Throws AppException
// "无法读取文件：<file>（<reason>）".
FileForReading openBackupFile(const QString &backupFile)
{
    FileForReading source = OpenFileByRule(backupFile);
    if (!source.ok())
        throw AppException(ReadFailureText(backupFile, source.reason));
    return source;
}

// The unpacked backup in the work folder is a copy of all data: it goes when a restore ends,
// however it ends.
struct WorkFolderRemoval {
    WorkFolderRemoval() = default;
    WorkFolderRemoval(const WorkFolderRemoval &) = delete;
    WorkFolderRemoval &operator=(const WorkFolderRemoval &) = delete;
    ~WorkFolderRemoval() { RemoveRestoreWorkFolder(); }
};

// The heading, then a line per name (below).
QString ListedNamesText(const QString &heading, const QStringList &names);

} // namespace

QString RestoreEntry::kindCaption() const
{
    return kind == 0 ? QStringLiteral("数据文件") : QStringLiteral("打印样式");
}

QString RestoreWorkFolder(QString *failure)
{
    const QString scratch = ScratchFolder(ScratchName, failure);
    return scratch.isEmpty() ? QString() : scratch + RestoreFolderName;
}

void RemoveRestoreWorkFolder()
{
    for (const QString &scratch : ExistingScratchFolders(ScratchName))
        RemoveFolderTree(scratch + RestoreFolderName);
}

BackupVerification VerifyBackupFile(const QString &backupFile)
{
    BackupVerification result;
    QString failure;
    const QString folder = RestoreWorkFolder(&failure);
    RemoveFolderTree(folder);
    try {
        if (folder.isEmpty())
            throw AppException(failure); // why there is no scratch folder
        RequirePrivateFolder(folder);
        const QString suffix = lowerSuffix(QFileInfo(backupFile).fileName());
        if (suffix == QLatin1String(".bak")) {
            const QString name = QFileInfo(backupFile).fileName();
            const QString copy = folder + '/' + name;
            const FileForReading source = openBackupFile(backupFile);
            // A file that is no copy of the data is refused before anything of it is copied.
            if (const QString refusal = DataFileHeadRefusal(headOf(source.fd.fd()));
                !refusal.isEmpty())
                throw AppException(name + QStringLiteral("：") + refusal);
            RequireFreeSpace(folder, source.info.st_size);
            // A work copy, made again should the power fail: not flushed to the disk.
            const FileCopyResult copied =
                CopyFileWhole(source.fd.fd(), copy, {.access = FileAccess::Private, .sync = false});
            if (!copied.ok())
                throw AppException(copied.failure);
            result.entries << RestoreEntry{name, 0, copy};
        } else if (suffix == QLatin1String(".zip")) {
            const FileForReading source = openBackupFile(backupFile);
            if (!IsZipArchive(source.fd.fd())) {
                result.failure = QStringLiteral("备份文件不是有效的zip压缩文件！");
                return result;
            }
            // Only what a restore can use is unpacked: the data files and the print styles.
            const EntryChecks checks = {
                .wanted = [](const QString &name) { return restoreKind(name) >= 0; },
                .sizeCheck = refuseOversizedStyle,
                .headCheck = refuseNoDataCopy};
            for (const QString &name :
                 ExtractZipArchive(source.fd.fd(), folder, checks, &result.leftOut))
                result.entries << RestoreEntry{name, restoreKind(name), folder + '/' + name};
        } else {
            result.failure = QStringLiteral("无效的备份文件！");
        }
    } catch (const std::exception &e) {
        result.entries.clear();
        result.leftOut.clear();
        result.failure =
            QStringLiteral("验证备份文件失败！详细信息：") + QString::fromUtf8(e.what());
        EmptyFolder(folder); // nothing half-written stays behind
    }
    return result;
}

QString RestoreCheckedFiles(const QVector<RestoreEntry> &entries, RestoreReport *report, int waitMs)
{
    const WorkFolderRemoval removeWorkCopies;
    StyleRestore styles;
    QString dataCopy;
    QStringList leftOut;
    const QString dataFile = AppPath(DataFileName());
    qint32 mark = 0;
    try {
        // Everything checked and every style staged before anything changes.
        prepareEntries(entries, styles, dataCopy, leftOut);
        if (report)
            report->leftOutStyles = leftOut;
        if (styles.empty() && dataCopy.isEmpty() && !leftOut.isEmpty())
            return RestoreFailedPrefix + LeftOutStylesText(leftOut);
        // Where styles are to follow the data, the data carry a mark of this restore, which the
        // record of the styles bears too: a start after this process stopped at any moment
        // places them once the data went in, and drops them otherwise.
        mark = dataCopy.isEmpty() || styles.empty() ? 0 : NewContentMark(dataFile);
        styles.flushStaged(mark);
    } catch (const std::exception &e) {
        return RestoreFailedPrefix + QString::fromUtf8(e.what());
    }
    // The data file first: while another copy keeps it in a write past the wait, nothing changes.
    if (!dataCopy.isEmpty())
        if (const QString error = ReplaceContentInPlace(dataFile, dataCopy, waitMs, mark);
            !error.isEmpty())
            return RestoreFailedPrefix + error;
    const StyleRestore::Placing placing = styles.place();
    const bool changed = !dataCopy.isEmpty() || placing.placed > 0;
    if (report)
        report->changed = changed;
    if (placing.failed.isEmpty())
        return {};
    if (!changed)
        return RestoreFailedPrefix + placing.failed.first();
    return ListedNamesText(dataCopy.isEmpty()
                               ? QStringLiteral("部分打印样式已恢复，以下打印样式未恢复：\r\n")
                               : DataRestoredStylesNotText,
                           placing.failed);
}

QString CompleteStoppedRestores()
{
    const QStringList failed = PlaceStylesOfStoppedRestores();
    for (const QString &style : failed)
        ErrorLogWriter(RestoreLogTag, QStringLiteral("数据文件已恢复，打印样式未恢复：") + style,
                       -1, -1);
    return failed.isEmpty() ? QString() : ListedNamesText(DataRestoredStylesNotText, failed);
}

namespace
{

// The most names a notice lists (each cut by NoticeLineName), so that its box and its 确定 stay
// on the screen however many entries an archive holds and however long their names are.
constexpr qsizetype MostListedNames = 10;

// The heading, then a line per name; past MostListedNames, the first ones and how many there are.
QString ListedNamesText(const QString &heading, const QStringList &names)
{
    QStringList lines;
    for (const QString &name : names.mid(0, MostListedNames))
        lines << NoticeLineName(name);
    QString text = heading + lines.join(QStringLiteral("\r\n"));
    if (names.size() > MostListedNames)
        text += QStringLiteral("\r\n……（共 %1 个）").arg(names.size());
    return text;
}

} // namespace

QString LeftOutStylesText(const QStringList &styles)
{
    return ListedNamesText(QStringLiteral("以下打印样式不是有效的打印样式文件，未恢复：\r\n"),
                           styles);
}

QString LeftOutEntriesText(const QStringList &entries)
{
    return ListedNamesText(QStringLiteral("以下备份文件不能恢复，未列出：\r\n"), entries);
}

QString WriteRestartFlag()
{
    IniFile ini(AppPath(QStringLiteral("config.ini")));
    return ini.writeInteger(QStringLiteral("Other"), QStringLiteral("VireZuvi"), 1)
               ? QString()
               : ini.failureText();
}

void HandOverToProgram(const QString &program, const QStringList &arguments)
{
    // Closing every connection checkpoints the data file, so that nothing waits in a -wal file
    // when this process ends without its usual shut-down.
    ExclusiveDatabaseAccess access;
    access.acquire(10000);
    QProcess::startDetached(program, arguments, AppFolder);
    ::_exit(0);
}

void RestartProgram()
{
    if (RestartProgramHook) {
        RestartProgramHook();
        return;
    }
    HandOverToProgram(QCoreApplication::applicationFilePath(),
                      QCoreApplication::arguments().mid(1));
}
