#include "common/Folders.h"

#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr QDir::Filters EveryEntry =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

QFileInfoList entriesOf(const QString &folder)
{
    return QDir(folder).entryInfoList(EveryEntry, QDir::NoSort);
}

void emptyFolderTree(const QString &folder)
{
    for (const QFileInfo &entry : entriesOf(folder)) {
        const QString path = entry.absoluteFilePath();
        if (entry.isSymLink() || !entry.isDir()) {
            QFile::remove(path); // removes a link itself, never its target
            continue;
        }
        emptyFolderTree(path);
        QDir().rmdir(path);
    }
}

void copyFolderTree(const QString &target, const QString &source, const QString &rootTarget)
{
    if (!QDir().mkpath(target))
        return;
    for (const QFileInfo &entry : entriesOf(source)) {
        const QString from = entry.absoluteFilePath();
        const QString to = target + QLatin1Char('/') + entry.fileName();
        // A link in the target is replaced, never written through.
        if (QFileInfo(to).isSymLink())
            QFile::remove(to);
        if (entry.isDir()) {
            // A linked folder could lead out of the tree or round in a circle; the target
            // itself may lie inside the source.
            if (entry.isSymLink() || entry.canonicalFilePath() == rootTarget)
                continue;
            copyFolderTree(to, from, rootTarget);
            continue;
        }
        if (QFileInfo(to).isDir())
            continue;
        CopyFileWhole(from, to); // an older file stays when the copy fails
    }
}

// A real folder: a link to one is not descended into, whatever it points to.
bool isExistingFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(QDir::cleanPath(path));
    return info.isDir() && !info.isSymLink();
}

} // namespace

void EmptyFolder(const QString &folder)
{
    if (!isExistingFolder(folder))
        return;
    emptyFolderTree(QDir(folder).absolutePath());
}

void CopyFolderTree(const QString &targetFolder, const QString &sourceFolder)
{
    if (!isExistingFolder(sourceFolder) || targetFolder.isEmpty())
        return;
    const QString target = QDir(targetFolder).absolutePath();
    if (QFileInfo(target).isSymLink())
        return; // a linked target could lead anywhere
    QDir().mkpath(target);
    const QString canonicalTarget = QFileInfo(target).canonicalFilePath();
    copyFolderTree(target, QDir(sourceFolder).absolutePath(), canonicalTarget);
}
