#include "backup/RestoreEngine.h"

#include "backup/BackupFiles.h"
#include "common/AppException.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/PrivateFiles.h"
#include "common/ReadByRule.h"
#include "common/WholeFile.h"
#include "data/DataModule.h"
#include "data/DatabaseGate.h"
#include "printing/PrintStyles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

std::function<void()> RestartProgramHook;

namespace
{

const QString RestoreFailedPrefix = QStringLiteral("恢复备份文件失败！详细信息：");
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

// A file staged beside its target under a temporary name, renamed over it when every file is
// ready.
struct StagedFile {
    QString staged;
    QString target;
};

void removeStaged(const QVector<StagedFile> &files)
{
    for (const StagedFile &f : files)
        RemovePartFile(f.staged);
}

// Copies the file beside the target, private, into staged (its temporary name). A data file is
// flushed to the disk here, before the swap holds the gate and has removed the live file's
// journals: neither then waits for the disk, and a kill finds the old file with its journals or
// the new one. A print style is flushed once, by MoveFileOver when it takes its name. Answers ""
// or the reason.
QString stageCopy(const QString &source, const QString &target, bool flushNow, QString &staged)
{
    WholeFile copy(target, {.access = FileAccess::Private, .sync = flushNow});
    if (!copy.open())
        return copy.failure();
    const FileCopyResult result = copy.copyFrom(source);
    if (!result.ok())
        return result.failure;
    if (!copy.finish())
        return copy.failure();
    staged = copy.fileName();
    return {};
}

// The print style's file name alone: the part after the last "/" (every part of an offered
// entry's name is a plain file name, which may hold ":" or dots).
QString printStyleFileName(const QString &name)
{
    return name.mid(name.lastIndexOf('/') + 1);
}

// The file an entry is restored as: the data file, or the style of its name in Print. Print is
// needed only for a style (a data file is restored while Print is a link to a share that is not
// mounted); it is made when missing.
QString restoreTarget(const RestoreEntry &entry)
{
    if (entry.kind == 0)
        return AppPath(DataFileName());
    const QString printFolder = AppPath(QStringLiteral("Print"));
    RequireOwnFolder(printFolder);
    return FileInFolder(printFolder, printStyleFileName(entry.name));
}

// Copies and checks every entry beside its target. A print style that the report engine
// refuses, as 导入样式 would, is left out and listed. Throws AppException with the reason.
void stageEntries(const QVector<RestoreEntry> &entries, QVector<StagedFile> &staged,
                  StagedFile &dataFile, QStringList &leftOut)
{
    for (const RestoreEntry &entry : entries) {
        if (entry.kind == 1 && !IsStyleFile(entry.unpackedPath)) {
            leftOut << entry.name;
            continue;
        }
        const QString target = restoreTarget(entry);
        StagedFile file{QString(), target};
        QString error = stageCopy(entry.unpackedPath, target, entry.kind == 0, file.staged);
        if (error.isEmpty()) {
            staged << file;
            if (entry.kind == 0)
                error = CheckDataFile(file.staged);
        }
        if (!error.isEmpty())
            throw AppException(entry.name + QStringLiteral("：") + error);
        if (entry.kind == 0) {
            // Of two data files the later one is restored.
            if (!dataFile.staged.isEmpty())
                removeStaged({dataFile});
            dataFile = file;
            staged.removeLast();
        }
    }
}

// Gives a staged copy its target's name. The copies are private; one written through a link keeps
// the mode of the file the link names.
QString moveStaged(const StagedFile &file)
{
    return MoveFileOver(file.staged, file.target, true, TargetLinks::Follow, FileAccess::Private);
}

// Swaps the checked data file in: the live file's journal files go first (the connections were
// closed and checkpointed), beside the real file should the data file be kept elsewhere through
// a link; then one rename puts the new file in place.
QString swapDataFile(const StagedFile &file)
{
    QString failure;
    const QString live = WriteTargetOf(file.target, failure);
    if (!failure.isEmpty())
        return failure;
    for (const QString &journal : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        RemoveOwnFile(file.staged + journal);
        RemoveOwnFile(live + journal);
    }
    return moveStaged(file);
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
            const auto restorable = [](const QString &name) { return restoreKind(name) >= 0; };
            for (const QString &name :
                 ExtractZipArchive(source.fd.fd(), folder, restorable, &result.leftOut))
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

ExclusiveDataFileRunner DefaultExclusiveDataFileRunner()
{
    return [](const std::function<void()> &work) {
        // Every thread's connections are closed (and checkpointed) while the gate is held; each
        // thread reopens its connections on the new file at its next use.
        ExclusiveDatabaseAccess access;
        if (!access.acquire(30000))
            return false;
        work();
        access.release();
        return true;
    };
}

QString RestoreCheckedFiles(const QVector<RestoreEntry> &entries,
                            const ExclusiveDataFileRunner &exclusive, QStringList *leftOutStyles)
{
    const WorkFolderRemoval removeWorkCopies;
    StagedFile dataFile;
    QVector<StagedFile> staged;
    QStringList leftOut;
    try {
        stageEntries(entries, staged, dataFile, leftOut);
        if (leftOutStyles)
            *leftOutStyles = leftOut;
        if (staged.isEmpty() && dataFile.staged.isEmpty() && !leftOut.isEmpty())
            return RestoreFailedPrefix + LeftOutStylesText(leftOut);
    } catch (const std::exception &e) {
        removeStaged(staged);
        if (!dataFile.staged.isEmpty())
            removeStaged({dataFile});
        return RestoreFailedPrefix + QString::fromUtf8(e.what());
    }
    QString error;
    for (const StagedFile &file : staged)
        if (error.isEmpty())
            error = moveStaged(file);
    if (error.isEmpty() && !dataFile.staged.isEmpty()) {
        const bool ran = exclusive([&] { error = swapDataFile(dataFile); });
        if (!ran)
            error = QStringLiteral("数据文件正在使用中，请稍后再试！");
    }
    removeStaged(staged);
    if (!dataFile.staged.isEmpty() && QFile::exists(dataFile.staged))
        removeStaged({dataFile});
    return error.isEmpty() ? QString() : RestoreFailedPrefix + error;
}

namespace
{

// The most names a notice lists, and the most characters of each (a name from an archive may be
// as long as it likes), so that its box and its 确定 stay on the screen however many entries an
// archive holds and however long their names are.
constexpr qsizetype MostListedNames = 10;
constexpr qsizetype MostListedCharacters = 60;

// A character that would break a notice's line or hide in it (a control character, a line or
// paragraph separator) is shown by its code, so that each name keeps to one line: "\x0A" as
// InvalidFileNameText shows control characters, "\u2028" for the others.
bool shownByCode(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// The name as a notice shows it, a piece per character: a character outside the basic plane
// whole, one shown by its code as that code.
QStringList shownCharacters(const QString &name)
{
    QStringList pieces;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            pieces << name.mid(i++, 2);
        else if (shownByCode(c))
            pieces << CharacterCode(c);
        else
            pieces << QString(c);
    }
    return pieces;
}

// A name on one line, cut in its middle to MostListedCharacters, so that both its ends show;
// never inside a character or a code.
QString ListedName(const QString &name)
{
    const QStringList pieces = shownCharacters(name);
    const QString shown = pieces.join(QString());
    if (shown.size() <= MostListedCharacters)
        return shown;
    QString head;
    qsizetype first = 0;
    while (head.size() + pieces.at(first).size() <= MostListedCharacters / 2)
        head += pieces.at(first++);
    QString tail;
    qsizetype last = pieces.size();
    while (tail.size() + pieces.at(last - 1).size() <=
           MostListedCharacters - MostListedCharacters / 2 - 1)
        tail.prepend(pieces.at(--last));
    return head + QStringLiteral("…") + tail;
}

// The heading, then a line per name; past MostListedNames, the first ones and how many there are.
QString ListedNamesText(const QString &heading, const QStringList &names)
{
    QStringList lines;
    for (const QString &name : names.mid(0, MostListedNames))
        lines << ListedName(name);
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
