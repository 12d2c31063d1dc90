#include "common/Folders.h"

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
