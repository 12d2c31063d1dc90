/*
 * Seeds the target with an older file, lets a child attempt the write under a size limit, then
 * inspects the folder from the parent and joins the faults found.
 */
#include "FullDisk.h"

#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QList<long long> FullDiskRooms(long long fileSize)
{
    // A file of 1000 bytes gives 500 and 999.
    return {fileSize / 2, fileSize - 1};
}

QString FullDiskFault(const QString &target, long long room,
                      const std::function<bool()> &writeFailed)
{
    const QByteArray older = "older file";
    QFile old(target);
    if (!old.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write the older file");
    old.write(older);
    old.close();
    // Exit code 0 means the failure was reported, 1 that the writer claimed success.
    const ChildOutcome outcome =
        RunInChild([&] { return writeFailed() ? 0 : 1; }, {.fileSizeBytes = room});
    QStringList faults;
    if (!outcome.exited)
        faults << outcome.describe();
    else if (outcome.exitCode != 0)
        faults << QStringLiteral("reported as written");
    QFile kept(target);
    if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != older)
        faults << QStringLiteral("the older file changed");
    // The folder must hold only the target beforehand, since any other file counts as left behind.
    QStringList others = QFileInfo(target).dir().entryList(QDir::Files | QDir::Hidden);
    others.removeAll(QFileInfo(target).fileName());
    if (!others.isEmpty())
        faults << QStringLiteral("left behind: ") + others.join(QStringLiteral(", "));
    return faults.join(QStringLiteral("; "));
}
