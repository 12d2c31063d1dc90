#include "backup/RestoreEngine.h"

#include "backup/BackupFiles.h"
#include "common/AppException.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/PrivateFiles.h"
#include "data/DataModule.h"
#include "data/DatabaseGate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <unistd.h>

std::function<void()> RestartProgramHook;

namespace
{

const QString RestoreFailedPrefix = QStringLiteral("恢复备份文件失败！详细信息：");

QString lowerSuffix(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    return dot > slash ? name.mid(dot).toLower() : QString();
}

// A file staged beside its target, renamed over it when every file is ready.
struct StagedFile {
    QString staged;
    QString target;
};

void removeStaged(const QVector<StagedFile> &files)
{
    for (const StagedFile &f : files) {
        QFile::remove(f.staged);
        QFile::remove(f.staged + QStringLiteral("-wal"));
        QFile::remove(f.staged + QStringLiteral("-shm"));
    }
}

const QString StagedMark = QStringLiteral(".restore-");

QString stagedNameBeside(const QString &target)
{
    return target + StagedMark + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

void removeStagedCopiesIn(const QString &folder)
{
    static const QRegularExpression staged(
        QRegularExpression::escape(StagedMark) + QStringLiteral("[0-9a-f]{12}(-wal|-shm|-journal)?$"));
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QLatin1Char('*') + StagedMark + QLatin1Char('*')},
                                   QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries)
        if (staged.match(entry.fileName()).hasMatch())
            QFile::remove(entry.absoluteFilePath());
}

// The print style's file name alone: the part after the last "/", "\" or ":".
QString printStyleFileName(const QString &name)
{
    const int cut =
        qMax(name.lastIndexOf('/'), qMax(name.lastIndexOf('\\'), name.lastIndexOf(':')));
    return name.mid(cut + 1);
}

// Copies and checks every entry beside its target. Throws AppException with the reason.
void stageEntries(const QVector<RestoreEntry> &entries, QVector<StagedFile> &staged,
                  StagedFile &dataFile)
{
    const QString printFolder = AppPath(QStringLiteral("Print"));
    if (!QDir().mkpath(printFolder))
        throw AppException(QStringLiteral("无法创建目录：") + printFolder);
    for (const RestoreEntry &entry : entries) {
        const QString target = entry.kind == 0 ? AppPath(DataFileName())
                                               : printFolder + '/' + printStyleFileName(entry.name);
        StagedFile file{stagedNameBeside(target), target};
        staged << file;
        QString error = CopyFileDurably(entry.unpackedPath, file.staged);
        if (error.isEmpty() && entry.kind == 0)
            error = CheckDataFile(file.staged);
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

// Swaps the checked data file in: the live file's journal files go first (the connections were
// closed and checkpointed), then one rename puts the new file in place.
QString swapDataFile(const StagedFile &file)
{
    QFile::remove(file.staged + QStringLiteral("-wal"));
    QFile::remove(file.staged + QStringLiteral("-shm"));
    QFile::remove(file.target + QStringLiteral("-wal"));
    QFile::remove(file.target + QStringLiteral("-shm"));
    return ReplaceFile(file.staged, file.target);
}

} // namespace

QString RestoreEntry::kindCaption() const
{
    return kind == 0 ? QStringLiteral("数据文件") : QStringLiteral("打印样式");
}

QString RestoreWorkFolder()
{
    return AppPath(QStringLiteral("T_Zip/restore"));
}

BackupVerification VerifyBackupFile(const QString &backupFile)
{
    BackupVerification result;
    const QString folder = RestoreWorkFolder();
    RemoveFolderTree(folder);
    try {
        if (!MakePrivateFolder(folder))
            throw AppException(QStringLiteral("无法创建目录：") + folder);
        const QString suffix = lowerSuffix(QFileInfo(backupFile).fileName());
        if (suffix == QLatin1String(".bak")) {
            const QString name = QFileInfo(backupFile).fileName();
            const QString copy = folder + '/' + name;
            const QString error = CopyFileDurably(backupFile, copy);
            if (!error.isEmpty())
                throw AppException(error);
            result.entries << RestoreEntry{name, 0, copy};
        } else if (suffix == QLatin1String(".zip")) {
            if (!IsZipArchive(backupFile)) {
                result.failure = QStringLiteral("备份文件不是有效的zip压缩文件！");
                return result;
            }
            for (const QString &name : ExtractZipArchive(backupFile, folder)) {
                const QString s = lowerSuffix(name);
                if (s == QLatin1String(".bak"))
                    result.entries << RestoreEntry{name, 0, folder + '/' + name};
                else if (s == QLatin1String(".fr3"))
                    result.entries << RestoreEntry{name, 1, folder + '/' + name};
            }
        } else {
            result.failure = QStringLiteral("无效的备份文件！");
        }
    } catch (const std::exception &e) {
        result.entries.clear();
        result.failure =
            QStringLiteral("验证备份文件失败！详细信息：") + QString::fromUtf8(e.what());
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
                            const ExclusiveDataFileRunner &exclusive)
{
    StagedFile dataFile;
    QVector<StagedFile> staged;
    try {
        stageEntries(entries, staged, dataFile);
    } catch (const std::exception &e) {
        removeStaged(staged);
        if (!dataFile.staged.isEmpty())
            removeStaged({dataFile});
        return RestoreFailedPrefix + QString::fromUtf8(e.what());
    }
    QString error;
    for (const StagedFile &file : staged)
        if (error.isEmpty())
            error = ReplaceFile(file.staged, file.target);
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

void RemoveRestoreLeftovers()
{
    removeStagedCopiesIn(AppFolder);
    removeStagedCopiesIn(AppPath(QStringLiteral("Print")));
}

bool WriteRestartFlag()
{
    IniFile ini(AppPath(QStringLiteral("config.ini")));
    return ini.writeInteger(QStringLiteral("Other"), QStringLiteral("VireZuvi"), 1);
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
