#include "backup/DiskSpace.h"

#include "common/AppException.h"

#include <QFile>

#include <limits>
#include <sys/statvfs.h>
#include <utility>

namespace
{

// Room left on a disk after an unpacking or a copy, so that the system can go on working.
constexpr qint64 SpareDiskBytes = 32LL * 1024 * 1024;

QString megabytes(qint64 bytes, int decimals = 1)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', decimals) +
           QStringLiteral(" MB");
}

// What is needed and what is free, shown with as few decimals as tell them apart (one at
// least): rounded alike, a need a little above the room free would read as the same figure, a
// refusal that looked like enough room. Seven decimals of a megabyte tell one byte apart.
std::pair<QString, QString> megabytesApart(qint64 needed, qint64 free)
{
    constexpr int MostDecimals = 7;
    int decimals = 1;
    while (decimals < MostDecimals && megabytes(needed, decimals) == megabytes(free, decimals))
        ++decimals;
    return {megabytes(needed, decimals), megabytes(free, decimals)};
}

} // namespace

std::function<qint64(const QString &folder)> FreeDiskBytes = [](const QString &folder) {
    struct statvfs st {
    };
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return std::numeric_limits<qint64>::max(); // unknown: the writes themselves will tell
    return qint64(st.f_bavail) * qint64(st.f_frsize);
};

void RequireFreeSpace(const QString &folder, qint64 bytes)
{
    const qint64 free = FreeDiskBytes(folder);
    if (bytes <= free - SpareDiskBytes)
        return;
    // What is needed holds the room kept free, so that the two figures never contradict each
    // other.
    const qint64 needed = bytes > std::numeric_limits<qint64>::max() - SpareDiskBytes
                              ? std::numeric_limits<qint64>::max()
                              : bytes + SpareDiskBytes;
    const auto [neededText, freeText] = megabytesApart(needed, qMax<qint64>(free, 0));
    throw AppException(QStringLiteral("磁盘空间不足：需要%1（含保留的%2），可用%3")
                           .arg(neededText, megabytes(SpareDiskBytes), freeText));
}
