#include "backup/BackupFiles.h"

#include "backup/ParallelDeflate.h"

#include "common/AppException.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/PrivateFiles.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{

class SqliteFile
{
  public:
    SqliteFile(const QString &path, int flags)
    {
        rc_ = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
        if (db_)
            sqlite3_busy_timeout(db_, 10000);
    }
    ~SqliteFile() { sqlite3_close_v2(db_); }
    bool ok() const { return rc_ == SQLITE_OK; }
    sqlite3 *handle() const { return db_; }
    QString error() const { return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString(); }

  private:
    sqlite3 *db_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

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
    return to.error().isEmpty() ? QString::fromUtf8(sqlite3_errstr(rc)) : to.error();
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

// The reason of a zip error for the operator: damaged archives and a full disk in Chinese, the
// library's own text for what remains.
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
    default:
        if (zip_error_system_type(error) == ZIP_ET_SYS && IsDiskFullError(system))
            return FileErrorText(system);
        return QString::fromUtf8(zip_error_strerror(error));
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

// Opens an archive the operator chose, for reading, through a descriptor of the regular file its
// name gives, so that a pipe under the name is never waited for. Null, with the reason in
// `failure`, otherwise.
zip_t *openArchiveForReading(const QString &path, int flags, QString &failure)
{
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    const int fd = OpenRegularFileDescriptor(path, opening, error);
    if (fd < 0) {
        failure = FileOpeningFailure(opening, error);
        return nullptr;
    }
    int code = 0;
    zip_t *zip = zip_fdopen(fd, flags, &code); // the archive closes the descriptor
    if (!zip) {
        ::close(fd);
        failure = zipOpenError(code);
    }
    return zip;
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

// Unpacks one entry into the target, never past the size the archive declares for it. Throws
// AppException; the target is written whole or not at all.
void extractEntry(zip_t *zip, zip_uint64_t index, qint64 declaredSize, const QString &target)
{
    zip_file_t *entry = zip_fopen_index(zip, index, 0);
    if (!entry)
        throw AppException(zipErrorText(zip_get_error(zip)));
    // A work file, unpacked again should the power fail: not flushed to the disk.
    WholeFile out(target, {.access = FileAccess::Private, .sync = false});
    QString error = out.open() ? QString() : out.failure();
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    qint64 written = 0;
    zip_int64_t n = 0;
    while (error.isEmpty() &&
           (n = zip_fread(entry, buffer.data(), zip_uint64_t(buffer.size()))) > 0) {
        written += n;
        if (written > declaredSize)
            error = QStringLiteral("备份文件已损坏：") + QFileInfo(target).fileName() +
                    QStringLiteral("的大小与记录不符");
        else if (out.write(buffer.constData(), n) != n)
            error = out.failure();
    }
    if (error.isEmpty() && n < 0)
        error = zipErrorText(zip_file_get_error(entry));
    zip_fclose(entry);
    if (error.isEmpty() && !out.commit())
        error = out.failure();
    if (!error.isEmpty())
        throw AppException(error);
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

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// Files above this size are compressed on several threads before they go into the archive.
constexpr qint64 ParallelDeflateBytes = 8 * 1024 * 1024;

// A source that hands libzip a file's deflate stream made beforehand, so that it is stored as it
// is instead of being compressed again.
struct PrecompressedSource {
    QFile file;
    DeflatedFile deflated;
    qint64 modified = 0;
    zip_error_t error;
};

zip_int64_t precompressedSource(void *state, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto *s = static_cast<PrecompressedSource *>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        if (s->file.open(QIODevice::ReadOnly))
            return 0;
        zip_error_set(&s->error, ZIP_ER_OPEN, 0);
        return -1;
    case ZIP_SOURCE_READ: {
        const qint64 n = s->file.read(static_cast<char *>(data), qint64(length));
        if (n >= 0)
            return n;
        zip_error_set(&s->error, ZIP_ER_READ, 0);
        return -1;
    }
    case ZIP_SOURCE_CLOSE:
        s->file.close();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                    ZIP_STAT_MTIME;
        st->size = s->deflated.size;
        st->comp_size = s->deflated.compressedSize;
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = s->deflated.crc;
        st->mtime = time_t(s->modified);
        return sizeof(*st);
    }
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

// The source of one file: a large file compressed on several threads beforehand into a work
// file beside the archive (listed for removal), a small one read as it is.
zip_source_t *entrySource(zip_t *zip, const QString &path, const QString &archivePath,
                          QStringList &temporaries, QString &error)
{
    const QFileInfo info(path);
    if (info.size() < ParallelDeflateBytes)
        return zip_source_file(zip, QFile::encodeName(path).constData(), 0, -1);
    // The stream holds the data file's contents, beside the archive in any folder: private.
    WholeFile stream(archivePath, {.access = FileAccess::Private, .sync = false});
    const DeflatedFile deflated =
        stream.open() ? DeflateFileInParallel(path, stream) : DeflatedFile{stream.failure()};
    if (!deflated.error.isEmpty() || !stream.finish()) {
        error = deflated.error.isEmpty() ? stream.failure() : deflated.error;
        return nullptr;
    }
    temporaries << stream.fileName();
    auto *state = new PrecompressedSource;
    state->file.setFileName(stream.fileName());
    state->deflated = deflated;
    state->modified = info.lastModified().toSecsSinceEpoch();
    zip_error_init(&state->error);
    zip_source_t *source = zip_source_function(zip, precompressedSource, state);
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

// The permission bits an entry is recorded with, which unzip gives the unpacked file: 0600 for a
// copy of the data (a ".bak" entry, which a restore takes as a data file), the file's own bits
// for the rest. Without them libzip records a precompressed entry as 0666, and unzip would make
// a copy of all data that every local user can change.
mode_t entryPermissions(const ArchiveEntry &entry)
{
    if (entry.name.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive))
        return 0600;
    struct stat info {
    };
    if (::stat(QFile::encodeName(entry.path).constData(), &info) != 0)
        return 0600; // unread: kept private rather than guessed wider
    return info.st_mode & 0777;
}

// Records the entry as a regular Unix file of its permission bits.
bool setEntryMode(zip_t *zip, zip_uint64_t index, const ArchiveEntry &entry)
{
    const zip_uint32_t mode = S_IFREG | entryPermissions(entry);
    return zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, mode << 16) == 0;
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
    for (const ArchiveEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        QString error;
        const qsizetype made = temporaries.size();
        zip_source_t *source = entrySource(zip.get(), entry.path, archivePath, temporaries, error);
        if (!source)
            return error.isEmpty() ? zipErrorText(zip_get_error(zip.get())) : error;
        const zip_int64_t index =
            zip_file_add(zip.get(), name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return zipErrorText(zip_get_error(zip.get()));
        }
        if (!setEntryMode(zip.get(), zip_uint64_t(index), entry))
            return zipErrorText(zip_get_error(zip.get()));
        if (temporaries.size() == made) // not deflated beforehand
            zip_set_file_compression(zip.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    }
    if (zip_close(zip.get()) != 0)
        return zipErrorText(zip_get_error(zip.get()));
    zip.release();
    return {};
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

QList<ArchiveEntry> FolderArchiveEntries(const QString &folder, const QString &namePrefix)
{
    QList<ArchiveEntry> entries;
    // A folder kept elsewhere through a link (styles shared between installs) gives its files.
    if (!QFileInfo(folder).isDir())
        return entries;
    const QDir dir(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isFile()) // a link to a file gives the file, as a copy of it would
            entries.append({path, namePrefix + dir.relativeFilePath(path)});
    }
    return entries;
}

QString WriteZipArchive(const QList<ArchiveEntry> &entries, const QString &archivePath)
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
        const QString error =
            QStringLiteral("无法创建文件：%1（%2）").arg(archivePath, FileErrorText(errno));
        RemovePartFile(partial); // the name is this call's own, and so is anything there
        return error;
    }
    QStringList temporaries;
    QString error = writeArchive(entries, archivePath, partial, temporaries);
    for (const QString &temporary : temporaries)
        RemovePartFile(temporary);
    // libzip removes the file when it has nothing to write, and an empty file is no archive.
    if (error.isEmpty() && QFileInfo(partial).size() == 0)
        error = NoFilesText;
    if (error.isEmpty()) {
        // Private whatever mode libzip gave it (set on its descriptor as it takes its name); on
        // the disk with its folder once it has its name.
        error = MoveFileOver(partial, archivePath, true, TargetLinks::Follow, FileAccess::Private);
    }
    if (error.isEmpty())
        return {};
    RemovePartFile(partial);
    return namedFailure(archivePath, error);
}

bool IsZipArchive(const QString &archivePath)
{
    QString failure;
    zip_t *zip = openArchiveForReading(archivePath, ZIP_RDONLY | ZIP_CHECKCONS, failure);
    if (!zip)
        return false;
    zip_discard(zip);
    return true;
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
    if (bytes > free - SpareDiskBytes)
        throw AppException(QStringLiteral("磁盘空间不足：需要") + megabytes(bytes) +
                           QStringLiteral("，可用") + megabytes(qMax<qint64>(free, 0)));
}

QStringList ExtractZipArchive(const QString &archivePath, const QString &targetFolder,
                              const std::function<bool(const QString &name)> &wanted,
                              QStringList *leftOut)
{
    QString failure;
    ZipHandle zip(openArchiveForReading(archivePath, ZIP_RDONLY, failure));
    if (!zip.get())
        throw AppException(failure);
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
        if (name.endsWith(QLatin1Char('/')) || (wanted && !wanted(name)))
            continue; // a folder, or a file of no use here
        const QString refusal = isUnsafeEntryName(name) ? InvalidFileNameText(name)
                                : isLinkEntry(zip.get(), zip_uint64_t(i))
                                    ? name + QStringLiteral("：是符号链接")
                                    : QString();
        if (!refusal.isEmpty()) {
            if (leftOut)
                *leftOut << refusal;
            continue;
        }
        const qint64 size = declaredSize(zip.get(), zip_uint64_t(i));
        if (size > std::numeric_limits<qint64>::max() - total)
            throw AppException(QStringLiteral("备份文件已损坏：文件大小无效"));
        total += size;
        chosen.append({zip_uint64_t(i), name, size});
    }
    const QDir root(targetFolder);
    RequirePrivateFolder(targetFolder);
    RequireFreeSpace(targetFolder, total);
    QStringList names;
    try {
        for (const Wanted &entry : chosen) {
            RequirePrivateFolder(QFileInfo(root.filePath(entry.name)).path());
            extractEntry(zip.get(), entry.index, entry.size, root.filePath(entry.name));
            names << entry.name;
        }
    } catch (...) {
        for (const QString &name : names)
            RemoveOwnFile(root.filePath(name));
        throw;
    }
    return names;
}

QString CheckDataFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    if (file.read(16) != QByteArray("SQLite format 3\0", 16))
        return QStringLiteral("不是有效的数据文件！");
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
