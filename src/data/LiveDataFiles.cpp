/*
 * Compares a path with each registered data file and its companions, first by cleaned absolute
 * name and then by file identity. The name catches a companion that does not exist yet, the
 * identity catches links.
 */
#include "data/LiveDataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

#include "data/Connections.h"

namespace
{

const QStringList CompanionSuffixes = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                       QStringLiteral("-journal")};

bool sameFile(const QString &a, const QString &b)
{
    struct stat first {
    };
    struct stat second {
    };
    // stat follows symbolic links and opens no descriptor. Device and inode must both agree, since
    // inode numbers repeat across file systems; a missing file on either side gives false.
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

bool IsLiveDataFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString chosen = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (const QString &definition : ConnectionDefNames()) {
        const QString dataFile = ConnectionDefFile(definition);
        if (dataFile.isEmpty())
            continue;
        const QString base = QDir::cleanPath(QFileInfo(dataFile).absoluteFilePath());
        for (const QString &suffix : CompanionSuffixes)
            if (chosen == base + suffix || sameFile(chosen, base + suffix))
                return true;
    }
    return false;
}
