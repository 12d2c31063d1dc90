/*
 * Reduces a file's status to three signed 64-bit numbers that are compared as a whole, and carries
 * them through JSON as decimal text and back. A record just read equals a fresh look at the name
 * only if all three numbers match.
 */
#include "common/RecordedFile.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

// Kept as texts: a JSON number holds no more than 53 bits exactly.
const QString InodeKey = QStringLiteral("inode");
const QString SizeKey = QStringLiteral("size");
const QString ModifiedKey = QStringLiteral("modified");

// A missing key or a value stored as a JSON number gives an empty string here, which fails the
// conversion just as "12x" does.
std::optional<qint64> number(const QJsonObject &record, const QString &key)
{
    bool ok = false;
    const qint64 value = record.value(key).toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

RecordedFile RecordedFileOf(const struct stat &info)
{
    // Seconds and nanoseconds become one number: 1700000000 s and 5 ns give 1700000000000000005,
    // well past 53 bits.
    return RecordedFile{qint64(info.st_ino), qint64(info.st_size),
                        qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<RecordedFile> RecordedFileAt(int folder, const QByteArray &name)
{
    struct stat info {
    };
    // Any failed look, not just a missing name, answers nothing.
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return std::nullopt;
    return RecordedFileOf(info);
}

QJsonObject RecordedFileJson(const RecordedFile &file)
{
    return {{InodeKey, QString::number(file.inode)},
            {SizeKey, QString::number(file.size)},
            {ModifiedKey, QString::number(file.modifiedNs)}};
}

std::optional<RecordedFile> RecordedFileFromJson(const QJsonObject &record)
{
    const auto inode = number(record, InodeKey);
    const auto size = number(record, SizeKey);
    const auto modified = number(record, ModifiedKey);
    // A partial record counts as none, so no zero stands in for a lost value in a comparison.
    if (!inode || !size || !modified)
        return std::nullopt;
    return RecordedFile{*inode, *size, *modified};
}
