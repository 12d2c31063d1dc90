#include "backup/BackupFiles.h"

#include "backup/ParallelDeflate.h"
#include "backup/UnpackFolder.h"

#include "common/AppException.h"
#include "common/FailureReasons.h"
#include "common/FileFaults.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/PrivateFiles.h"
#include "common/WholeFile.h"
#include "data/DatabaseErrors.h"
#include "data/SqliteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

std::function<void(const QString &path)> BeforeArchiveEntryRead;

namespace
{

// Copies every page of one database into the other. The target is a work copy: without a
// journal and without flushes to the disk.
QString copyDatabase(const SqliteFile &from, const SqliteFile &to)
{
    if (sqlite3_exec(to.handle(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
        return to.error();
    sqlite3_backup *backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (!backup)
        return to.error();
    int rc;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE)
        return {};
    if (rc == SQLITE_FULL || IsDiskFullError(sqlite3_system_errno(to.handle())))
        return FileErrorText(ENOSPC);
    return DatabaseFailureText(rc, QString::fromUtf8(sqlite3_errmsg(to.handle())));
}

// The rows of the first column of a statement, or nothing when it fails.
std::optional<QStringList> firstColumn(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return std::nullopt;
    QStringList values;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return values;
}

class ZipHandle
{
  public:
    explicit ZipHandle(zip_t *zip) : zip_(zip) {}
    ~ZipHandle()
    {
        if (zip_)
            zip_discard(zip_);
    }
    zip_t *get() const { return zip_; }
    zip_t *release()
    {
        zip_t *z = zip_;
        zip_ = nullptr;
        return z;
    }

  private:
    zip_t *zip_;
};

// The reason of a zip error for the operator: damaged archives and the system's errors in Chinese,
// the library's own text after a Chinese sentence for what remains.
QString zipErrorText(zip_error_t *error)
{
    const int system = zip_error_code_system(error);
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
        return QStringLiteral("备份文件已损坏：校验不符");
    case ZIP_ER_ZLIB:
        return QStringLiteral("备份文件已损坏：数据无法解压");
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
        return QStringLiteral("备份文件已损坏：压缩文件结构不完整");
    case ZIP_ER_NOZIP:
        return QStringLiteral("备份文件不是有效的zip压缩文件！");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("备份文件使用了不支持的压缩方式");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("备份文件已加密，无法读取");
    case ZIP_ER_MEMORY:
        return QStringLiteral("内存不足");
    case ZIP_ER_NOENT:
        return FileErrorText(ENOENT);
    case ZIP_ER_EXISTS:
        return FileErrorText(EEXIST);
    case ZIP_ER_RDONLY:
        return FileErrorText(EROFS);
    default:
        if (zip_error_system_type(error) == ZIP_ET_SYS && system != 0)
            return FileErrorText(system);
        return QStringLiteral("压缩文件出错：") + QString::fromUtf8(zip_error_strerror(error));
    }
}

QString zipOpenError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = zipErrorText(&error);
    zip_error_fini(&error);
    return text;
}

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

// The bytes that tell a SQLite database: its header string.
constexpr qsizetype HeaderBytes = 16;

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
        throw AppException(zipErrorText(zip_get_error(zip)));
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
        error = zipErrorText(zip_file_get_error(entry));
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

// Files above this size are compressed on several threads before they go into the archive.
constexpr qint64 ParallelDeflateBytes = 8 * 1024 * 1024;

const QString ReplacedText = QStringLiteral("文件已更换");

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file, unchanged since: a file made anew may take the number of one removed.
bool sameFileUnchanged(const struct stat &a, const struct stat &b)
{
    const auto same = [](const timespec &x, const timespec &y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return sameFile(a, b) && a.st_size == b.st_size && same(a.st_mtim, b.st_mtim) &&
           same(a.st_ctim, b.st_ctim);
}

// The source of one entry for libzip, which reads it only when it closes the archive: the file
// (or the deflate stream made of it beforehand, stored as it is instead of being compressed
// again) is opened then under the rule for links, and read only when it is still the file that
// was looked at when the entry was added. So that the archive is never written from another file
// under its name, and no more files are open at once than one.
struct EntrySource {
    QString path;
    struct stat seen {
    };                // the file as it was when the entry was added
    qint64 bytes = 0; // what is read of it
    qint64 modified = 0;
    std::optional<DeflatedFile> deflated; // the file holds the entry's deflate stream
    QString *failure = nullptr;           // the archive's first failure of a source
    Descriptor fd;
    qint64 left = 0;
    zip_error_t error;

    zip_int64_t fail(int zipError, int systemError, const QString &reason)
    {
        if (failure->isEmpty())
            *failure = ReadFailureText(path, reason);
        zip_error_set(&error, zipError, systemError);
        return -1;
    }
    zip_int64_t open()
    {
        if (BeforeArchiveEntryRead)
            BeforeArchiveEntryRead(path);
        FileForReading file = OpenFileByRule(path);
        if (!file.ok())
            return fail(ZIP_ER_OPEN, file.error, file.reason);
        if (!sameFileUnchanged(file.info, seen) || file.info.st_size != bytes)
            return fail(ZIP_ER_CHANGED, 0, ReplacedText);
        fd = std::move(file.fd);
        left = bytes;
        return 0;
    }
    zip_int64_t read(void *data, zip_uint64_t length)
    {
        const size_t wanted = size_t(std::min<zip_uint64_t>(length, zip_uint64_t(left)));
        ssize_t n;
        do
            n = ::read(fd.fd(), data, wanted);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return fail(ZIP_ER_READ, errno, FileErrorText(errno));
        left -= n;
        return n;
    }
    zip_int64_t describe(void *data) const
    {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = zip_uint64_t(bytes);
        st->mtime = time_t(modified);
        if (deflated) {
            st->valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
            st->size = deflated->size;
            st->comp_size = deflated->compressedSize;
            st->comp_method = ZIP_CM_DEFLATE;
            st->crc = deflated->crc;
        }
        return sizeof(*st);
    }
};

zip_int64_t entrySourceCall(void *state, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto *s = static_cast<EntrySource *>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        return s->open();
    case ZIP_SOURCE_READ:
        return s->read(data, length);
    case ZIP_SOURCE_CLOSE:
        s->fd = Descriptor();
        return 0;
    case ZIP_SOURCE_STAT:
        return s->describe(data);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Compresses a large file on several threads into a work file beside the archive (listed for
// removal) and makes the source read that stream. Answers "" or the reason.
QString deflateBeforehand(const FileForReading &file, const QString &archivePath,
                          QStringList &temporaries, EntrySource &source)
{
    QFile in;
    errno = 0;
    if (!in.open(file.fd.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return ReadFailureText(source.path, LoggedFileErrorText(source.path, LastSystemError()));
    // The stream holds the data file's contents, beside the archive in any folder: private.
    WholeFile stream(archivePath, {.access = FileAccess::Private, .sync = false});
    if (!stream.open())
        return stream.failure();
    const DeflatedFile deflated = DeflateFileInParallel(in, stream);
    if (!deflated.error.isEmpty())
        return deflated.error;
    // The stream as the source will find it: every byte on the file (size() writes what the
    // stream gathered), looked at through its own descriptor.
    stream.size();
    if (stream.failed())
        return stream.failure();
    if (::fstat(int(stream.handle()), &source.seen) != 0)
        return FileErrorText(errno);
    if (!stream.finish())
        return stream.failure();
    temporaries << stream.fileName();
    source.path = stream.fileName();
    source.bytes = qint64(deflated.compressedSize);
    source.deflated = deflated;
    return {};
}

// The source of one entry, or nullptr with the reason.
zip_source_t *entrySource(zip_t *zip, const ArchiveEntry &entry, const FileForReading &file,
                          const QString &archivePath, QStringList &temporaries,
                          QString &sourceFailure, QString &error)
{
    auto *source = new EntrySource;
    source->path = entry.path;
    source->seen = file.info;
    source->bytes = file.info.st_size;
    source->modified = file.info.st_mtim.tv_sec;
    source->failure = &sourceFailure;
    zip_error_init(&source->error);
    if (file.info.st_size >= ParallelDeflateBytes)
        error = deflateBeforehand(file, archivePath, temporaries, *source);
    zip_source_t *made =
        error.isEmpty() ? zip_source_function(zip, entrySourceCall, source) : nullptr;
    if (!made) {
        zip_error_fini(&source->error);
        delete source;
    }
    return made;
}

// The permission bits an entry is recorded with, which unzip gives the unpacked file: 0600 for a
// copy of the data (a ".bak" entry, which a restore takes as a data file), the file's own bits
// for the rest. Without them libzip records a precompressed entry as 0666, and unzip would make
// a copy of all data that every local user can change.
mode_t entryPermissions(const ArchiveEntry &entry, const struct stat &file)
{
    if (entry.name.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive))
        return 0600;
    return file.st_mode & 0777;
}

// Adds the file of the entry, opened under the rule for links, as a regular Unix file of its
// permission bits. Answers "" or the reason.
QString addEntry(zip_t *zip, const ArchiveEntry &entry, const QString &archivePath,
                 QStringList &temporaries, QString &sourceFailure)
{
    const FileForReading file = OpenFileByRule(entry.path);
    if (!file.ok())
        return ReadFailureText(entry.path, file.reason);
    QString error;
    const qsizetype made = temporaries.size();
    zip_source_t *source =
        entrySource(zip, entry, file, archivePath, temporaries, sourceFailure, error);
    if (!source)
        return error.isEmpty() ? zipErrorText(zip_get_error(zip)) : error;
    const QByteArray name = entry.name.toUtf8();
    const zip_int64_t index =
        zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        return zipErrorText(zip_get_error(zip));
    }
    const zip_uint32_t mode = S_IFREG | entryPermissions(entry, file.info);
    if (zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) !=
        0)
        return zipErrorText(zip_get_error(zip));
    if (temporaries.size() == made) // not deflated beforehand
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    return {};
}

// Zips the entries into the file, which libzip replaces with its working copy when it closes
// the archive. Answers "" or the reason; the work files it made are listed in temporaries.
QString writeArchive(const QList<ArchiveEntry> &entries, const QString &archivePath,
                     const QString &file, QStringList &temporaries)
{
    int code = 0;
    ZipHandle zip(zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!zip.get())
        return zipOpenError(code);
    QString sourceFailure; // what a source met while libzip read it
    for (const ArchiveEntry &entry : entries)
        if (const QString error =
                addEntry(zip.get(), entry, archivePath, temporaries, sourceFailure);
            !error.isEmpty())
            return error;
    if (zip_close(zip.get()) != 0)
        return sourceFailure.isEmpty() ? zipErrorText(zip_get_error(zip.get())) : sourceFailure;
    zip.release();
    return {};
}

// The archive's name with a number: "<name>-<n>.zip" ("<name>-<n>" for a name without an
// extension).
QString numberedName(const QString &archivePath, int number)
{
    const qsizetype slash = archivePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = archivePath.lastIndexOf(QLatin1Char('.'));
    const qsizetype end = dot > slash + 1 ? dot : archivePath.size();
    return archivePath.left(end) + QLatin1Char('-') + QString::number(number) +
           archivePath.mid(end);
}

// How many numbered names a backup tries before it gives up.
constexpr int MostNumberedNames = 1000;

// Gives the finished archive the first name no file holds, each taken exclusively; the name
// taken goes to *writtenPath. Answers "" or the reason.
QString moveToFirstFreeName(const QString &partial, const QString &archivePath, int *error,
                            QString *writtenPath)
{
    for (int number = 1; number <= MostNumberedNames; ++number) {
        const QString candidate = number == 1 ? archivePath : numberedName(archivePath, number);
        int moveError = 0;
        const QString failure =
            MoveFileAsNew(partial, candidate, true, FileAccess::Private, &moveError);
        if (failure.isEmpty() && writtenPath)
            *writtenPath = candidate;
        if (moveError != EEXIST) {
            if (error)
                *error = moveError;
            return failure;
        }
    }
    if (error)
        *error = EEXIST;
    return FileErrorText(EEXIST);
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

const QString NoFilesText = QStringLiteral("备份目录中没有文件！");

// A failure of the archive's that does not name it: "<archive>（<reason>）".
QString namedFailure(const QString &archivePath, const QString &reason)
{
    return QStringLiteral("%1（%2）").arg(archivePath, reason);
}

} // namespace

QString CopyDatabaseFile(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isFile())
        return QStringLiteral("数据库文件不存在：") + source;
    RemoveOwnFile(target);
    // SQLite would make the copy under the umask; an empty file it writes into keeps 0600.
    if (!CreateEmptyPrivateFile(target))
        return QStringLiteral("无法创建文件：") + target;
    SqliteFile from(source, SQLITE_OPEN_READWRITE);
    if (!from.ok())
        return from.error();
    QString error;
    {
        SqliteFile to(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        error = to.ok() ? copyDatabase(from, to) : to.error();
    }
    if (!error.isEmpty())
        RemoveOwnFile(target);
    return error;
}

QList<ArchiveEntry> FolderArchiveEntries(const QString &folder, const QString &namePrefix,
                                         QList<LeftOutFile> *leftOut)
{
    const FolderListing listing = ListFilesByRule(folder);
    if (leftOut)
        *leftOut += listing.leftOut;
    QList<ArchiveEntry> entries;
    for (const FoundFile &file : listing.files)
        entries.append({file.path, namePrefix + file.relative});
    return entries;
}

QString WriteZipArchive(const QList<ArchiveEntry> &entries, const QString &archivePath, int *error,
                        ArchiveNaming naming, QString *writtenPath)
{
    if (entries.isEmpty())
        return namedFailure(archivePath, NoFilesText);
    QString refusal;
    const QString partial = NewPartFile(archivePath, &refusal);
    if (partial.isEmpty())
        return QStringLiteral("无法创建文件：%1（%2）").arg(archivePath, refusal);
    // libzip writes its working copy ("<partial>.XXXXXX") in the mode of the file it replaces,
    // and under the umask when there is none: an empty private file makes it private from its
    // first byte.
    if (!CreateEmptyPrivateFile(partial)) {
        const int uncreated = errno;
        if (error)
            *error = uncreated;
        RemovePartFile(partial); // the name is this call's own, and so is anything there
        return QStringLiteral("无法创建文件：%1（%2）").arg(archivePath, FileErrorText(uncreated));
    }
    QStringList temporaries;
    QString failure = writeArchive(entries, archivePath, partial, temporaries);
    for (const QString &temporary : temporaries)
        RemovePartFile(temporary);
    // libzip removes the file when it has nothing to write, and an empty file is no archive.
    if (failure.isEmpty() && QFileInfo(partial).size() == 0)
        failure = NoFilesText;
    if (failure.isEmpty()) {
        // Private whatever mode libzip gave it (set on its descriptor as it takes its name); on
        // the disk with its folder once it has its name.
        failure = naming == ArchiveNaming::Replace
                      ? MoveFileOver(partial, archivePath, true, TargetLinks::Follow,
                                     FileAccess::Private, error)
                      : moveToFirstFreeName(partial, archivePath, error, writtenPath);
        if (failure.isEmpty() && naming == ArchiveNaming::Replace && writtenPath)
            *writtenPath = archivePath;
    }
    if (failure.isEmpty())
        return {};
    RemovePartFile(partial);
    return namedFailure(archivePath, failure);
}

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
        throw AppException(zipOpenError(code));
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

QString DataFileHeadRefusal(const QByteArray &head)
{
    return head.startsWith(QByteArray("SQLite format 3\0", HeaderBytes))
               ? QString()
               : QStringLiteral("不是有效的数据文件！");
}

QString CheckDataFile(const QString &path)
{
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        return LoggedFileErrorText(path, LastSystemError());
    if (const QString refusal = DataFileHeadRefusal(file.read(HeaderBytes)); !refusal.isEmpty())
        return refusal;
    file.close();
    SqliteFile db(path, SQLITE_OPEN_READWRITE);
    if (!db.ok())
        return db.error();
    const auto integrity = firstColumn(db.handle(), "PRAGMA integrity_check");
    if (!integrity)
        return QStringLiteral("数据文件已损坏：") + db.error();
    if (integrity->value(0) != QLatin1String("ok"))
        return QStringLiteral("数据文件已损坏：") + integrity->join(QLatin1Char(' '));
    const auto tables =
        firstColumn(db.handle(), "select name from sqlite_master where type='table'");
    if (!tables)
        return db.error();
    for (const char *required : {"xt_tablekey", "xt_baklog", "aa_staff", "ss_sale"})
        if (!tables->contains(QLatin1String(required), Qt::CaseInsensitive))
            return QStringLiteral("数据文件缺少数据表：") + QLatin1String(required);
    return {};
}
