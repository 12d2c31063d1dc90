#include "backup/ArchiveReader.h"

#include "backup/DiskSpace.h"
#include "backup/UnpackFolder.h"
#include "backup/ZipHandle.h"

#include "common/AppException.h"
#include "common/FailureReasons.h"
#include "common/FileFaults.h"
#include "common/FileNames.h"
#include "common/ReadByRule.h"

#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Every folder and the file of an entry's name must be a plain file name: an absolute name (an
// empty first part), a part "." or "..", "\", a drive letter or a control character unpacks
// nothing.
bool isUnsafeEntryName(const QString &name)
{
    for (const QString &part : name.split(QLatin1Char('/')))
        if (!IsPlainFileName(part))
            return true;
    return false;
}

bool isLinkEntry(zip_t *zip, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// How much of an entry is unpacked before its check sees the first bytes: a few KB.
constexpr qint64 FirstBytes = 4096;

// Reads up to `wanted` bytes of the entry, fewer only at its end; -1 on a failure.
zip_int64_t readUpTo(zip_file_t *entry, char *data, qint64 wanted)
{
    qint64 got = 0;
    while (got < wanted) {
        const zip_int64_t n = zip_fread(entry, data + got, zip_uint64_t(wanted - got));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// Writes all the bytes to the descriptor; false with errno set on a failure.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Unpacks one entry into a new file of the folder, never past the size the archive declares for
// it. An entry with a check has its first bytes checked before anything more of it is unpacked:
// one the check refuses goes no further, its file goes, and the refusal is answered. Throws
// AppException; a file that fails goes. Work files, unpacked again should the power fail: not
// flushed to the disk.
QString extractEntry(zip_t *zip, zip_uint64_t index, qint64 declaredSize, UnpackFolder &folder,
                     const QString &name, const EntryHeadCheck &check)
{
    zip_file_t *entry = zip_fopen_index(zip, index, 0);
    if (!entry)
        throw AppException(ZipErrorText(zip_get_error(zip)));
    QString error;
    QString refusal;
    Descriptor out;
    try {
        out = folder.create(name);
    } catch (const AppException &e) {
        error = e.message();
    }
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    qint64 written = 0;
    zip_int64_t n = 0;
    if (error.isEmpty()) {
        n = readUpTo(entry, buffer.data(), check ? FirstBytes : buffer.size());
        if (n >= 0 && check)
            refusal = check(name, QByteArray::fromRawData(buffer.constData(), qsizetype(n)));
    }
    while (error.isEmpty() && refusal.isEmpty() && n > 0) {
        written += n;
        if (written > declaredSize)
            error = QStringLiteral("备份文件已损坏：") + QFileInfo(name).fileName() +
                    QStringLiteral("的大小与记录不符");
        else if (!writeAll(out.fd(), buffer.constData(), n))
            error = FileErrorText(errno);
        else
            n = zip_fread(entry, buffer.data(), zip_uint64_t(buffer.size()));
    }
    if (error.isEmpty() && refusal.isEmpty() && n < 0)
        error = ZipErrorText(zip_file_get_error(entry));
    zip_fclose(entry);
    if (out.fd() >= 0 && ::close(out.release()) != 0 && error.isEmpty())
        error = FileErrorText(errno);
    if (!error.isEmpty() || !refusal.isEmpty())
        folder.remove(name);
    if (!error.isEmpty())
        throw AppException(error);
    return refusal;
}

// The declared size of an entry; throws AppException when the archive gives none.
qint64 declaredSize(zip_t *zip, zip_uint64_t index)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > zip_uint64_t(std::numeric_limits<qint64>::max()))
        throw AppException(QStringLiteral("备份文件已损坏：无法读取文件大小"));
    return qint64(st.size);
}

// True for an archive holding a copy of the data (".bak") at its top, as every backup does.
bool holdsDataCopyAtTop(zip_t *zip)
{
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!name.contains(QLatin1Char('/')) &&
            name.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
} // namespace

bool IsZipArchive(int fd)
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    int code = 0;
    ZipHandle zip(zip_fdopen(own, ZIP_RDONLY | ZIP_CHECKCONS, &code)); // it closes its copy
    if (!zip.get())
        ::close(own);
    return zip.get() != nullptr;
}

bool IsBackupArchiveFile(int fd)
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    int code = 0;
    ZipHandle zip(zip_fdopen(own, ZIP_RDONLY, &code)); // the archive closes its copy
    if (!zip.get()) {
        ::close(own);
        return false;
    }
    return holdsDataCopyAtTop(zip.get());
}
QStringList ExtractZipArchive(const QString &archivePath, const QString &targetFolder,
                              const EntryChecks &checks, QStringList *leftOut)
{
    const FileForReading archive = OpenFileByRule(archivePath);
    if (!archive.ok())
        throw AppException(ReadFailureText(archivePath, archive.reason));
    return ExtractZipArchive(archive.fd.fd(), targetFolder, checks, leftOut);
}

QStringList ExtractZipArchive(int archiveFd, const QString &targetFolder, const EntryChecks &checks,
                              QStringList *leftOut)
{
    const int own = ::fcntl(archiveFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        throw AppException(FileErrorText(errno));
    int code = 0;
    ZipHandle zip(zip_fdopen(own, ZIP_RDONLY, &code)); // it closes its copy
    if (!zip.get()) {
        ::close(own);
        throw AppException(ZipOpenErrorText(code));
    }
    // The entries to unpack and their declared sizes, all known before anything is written.
    struct Wanted {
        zip_uint64_t index;
        QString name;
        qint64 size;
    };
    QList<Wanted> chosen;
    qint64 total = 0;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (name.endsWith(QLatin1Char('/')) || (checks.wanted && !checks.wanted(name)))
            continue; // a folder, or a file of no use here
        const QString refusal = isUnsafeEntryName(name) ? InvalidFileNameText(name)
                                : isLinkEntry(zip.get(), zip_uint64_t(i))
                                    ? name + QStringLiteral("：") + FileFaultText(FileFault::Link)
                                    : QString();
        if (!refusal.isEmpty()) {
            if (leftOut)
                *leftOut << refusal;
            continue;
        }
        const qint64 size = declaredSize(zip.get(), zip_uint64_t(i));
        if (const QString tooLarge = checks.sizeCheck ? checks.sizeCheck(name, size) : QString();
            !tooLarge.isEmpty()) {
            if (leftOut)
                *leftOut << name + QStringLiteral("：") + tooLarge;
            continue; // neither read nor counted against the free space
        }
        if (size > std::numeric_limits<qint64>::max() - total)
            throw AppException(QStringLiteral("备份文件已损坏：文件大小无效"));
        total += size;
        chosen.append({zip_uint64_t(i), name, size});
    }
    // The folder is had once and held: each entry is made relative to it.
    UnpackFolder folder(targetFolder);
    RequireFreeSpace(targetFolder, total);
    QStringList names;
    try {
        for (const Wanted &entry : chosen) {
            const QString refusal = extractEntry(zip.get(), entry.index, entry.size, folder,
                                                 entry.name, checks.headCheck);
            if (refusal.isEmpty())
                names << entry.name;
            else if (leftOut)
                *leftOut << entry.name + QStringLiteral("：") + refusal;
        }
    } catch (...) {
        for (const QString &name : names)
            folder.remove(name);
        throw;
    }
    return names;
}
