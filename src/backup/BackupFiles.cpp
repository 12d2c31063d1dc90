#include "backup/BackupFiles.h"

#include "backup/ParallelDeflate.h"

#include "common/AppException.h"
#include "common/Folders.h"
#include "common/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString temporaryNameBeside(const QString &path)
{
    return path + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Flushes a folder's entry table, so that a rename inside it survives a power cut.
void syncFolderOf(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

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

QString zipOpenError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

bool isUnsafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return true;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return true; // a drive letter
    for (const QString &part : name.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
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

void extractEntry(zip_t *zip, zip_uint64_t index, const QString &target)
{
    zip_file_t *entry = zip_fopen_index(zip, index, 0);
    if (!entry)
        throw AppException(QString::fromUtf8(zip_strerror(zip)));
    QFile out(target);
    if (!OpenPrivateFile(out, QIODevice::WriteOnly | QIODevice::Truncate)) {
        zip_fclose(entry);
        throw AppException(out.errorString());
    }
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    zip_int64_t n;
    while ((n = zip_fread(entry, buffer.data(), zip_uint64_t(buffer.size()))) > 0) {
        if (out.write(buffer.constData(), n) != n) {
            zip_fclose(entry);
            throw AppException(out.errorString());
        }
    }
    const QString error = n < 0 ? QString::fromUtf8(zip_file_strerror(entry)) : QString();
    zip_fclose(entry);
    if (!error.isEmpty())
        throw AppException(error);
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

// The source of one file: a large file compressed on several threads beforehand into a
// temporary file (listed for removal), a small one read as it is.
zip_source_t *entrySource(zip_t *zip, const QString &path, const QString &temporary,
                          QStringList &temporaries, QString &error)
{
    const QFileInfo info(path);
    if (info.size() < ParallelDeflateBytes)
        return zip_source_file(zip, QFile::encodeName(path).constData(), 0, -1);
    temporaries << temporary;
    const DeflatedFile deflated = DeflateFileInParallel(path, temporary);
    if (!deflated.error.isEmpty()) {
        error = deflated.error;
        return nullptr;
    }
    auto *state = new PrecompressedSource;
    state->file.setFileName(temporary);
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

void removeFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        QFile::remove(path);
}

} // namespace

QString CopyDatabaseFile(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isFile())
        return QStringLiteral("数据库文件不存在：") + source;
    QFile::remove(target);
    // SQLite would make the copy under the umask; an empty file it writes into keeps 0600.
    if (!CreateEmptyPrivateFile(target))
        return QStringLiteral("无法创建文件：") + target;
    SqliteFile from(source, SQLITE_OPEN_READWRITE);
    if (!from.ok())
        return from.error();
    SqliteFile to(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!to.ok())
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
    if (rc != SQLITE_DONE)
        return to.error().isEmpty() ? QString::fromUtf8(sqlite3_errstr(rc)) : to.error();
    return {};
}

QString WriteZipArchive(const QString &folder, const QString &archivePath)
{
    // What an interrupted earlier write of this archive left beside it goes first.
    const QFileInfo target(archivePath);
    for (const QFileInfo &stale :
         target.dir().entryInfoList({target.fileName() + ".part-*"}, QDir::Files | QDir::Hidden))
        if (!stale.isSymLink())
            QFile::remove(stale.absoluteFilePath());
    const QString partial = temporaryNameBeside(archivePath);
    int code = 0;
    ZipHandle zip(
        zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!zip.get())
        return zipOpenError(code);
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList temporaries;
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink())
            continue;
        const QByteArray name = root.relativeFilePath(path).toUtf8();
        QString error;
        const QString temporary =
            partial + QStringLiteral(".d") + QString::number(temporaries.size());
        zip_source_t *source = entrySource(zip.get(), path, temporary, temporaries, error);
        if (!source) {
            removeFiles(temporaries);
            return error.isEmpty() ? QString::fromUtf8(zip_strerror(zip.get())) : error;
        }
        const bool precompressed = temporaries.contains(temporary);
        const zip_int64_t index =
            zip_file_add(zip.get(), name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            removeFiles(temporaries);
            return QString::fromUtf8(zip_strerror(zip.get()));
        }
        if (!precompressed)
            zip_set_file_compression(zip.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    }
    const int closed = zip_close(zip.get());
    removeFiles(temporaries);
    if (closed != 0) {
        const QString error = QString::fromUtf8(zip_strerror(zip.get()));
        QFile::remove(partial);
        return error;
    }
    zip.release();
    if (!QFileInfo(partial).isFile()) // libzip writes nothing for an empty folder
        return QStringLiteral("备份目录中没有文件！");
    // libzip gives the finished archive the umask's mode; it is private before it takes its name.
    MakeFilePrivate(partial);
    const QString error = ReplaceFile(partial, archivePath);
    if (!error.isEmpty())
        QFile::remove(partial);
    return error;
}

bool IsZipArchive(const QString &archivePath)
{
    int code = 0;
    zip_t *zip =
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip)
        return false;
    zip_discard(zip);
    return true;
}

QStringList ExtractZipArchive(const QString &archivePath, const QString &targetFolder)
{
    int code = 0;
    ZipHandle zip(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code));
    if (!zip.get())
        throw AppException(zipOpenError(code));
    const QDir root(targetFolder);
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (isUnsafeEntryName(name) || isLinkEntry(zip.get(), zip_uint64_t(i)))
            continue;
        const QString target = root.filePath(name);
        if (name.endsWith(QLatin1Char('/'))) {
            MakePrivateFolder(target);
            continue;
        }
        MakePrivateFolder(QFileInfo(target).path());
        extractEntry(zip.get(), zip_uint64_t(i), target);
        names << name;
    }
    return names;
}

QString CopyFileDurably(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QFile out(target);
    if (!OpenPrivateFile(out, QIODevice::WriteOnly | QIODevice::Truncate))
        return out.errorString();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 n;
    while ((n = in.read(buffer.data(), buffer.size())) > 0)
        if (out.write(buffer.constData(), n) != n)
            return out.errorString();
    if (n < 0)
        return in.errorString();
    if (!out.flush() || ::fsync(out.handle()) != 0)
        return systemErrorText(errno);
    return {};
}

QString ReplaceFile(const QString &source, const QString &target)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()))
        return systemErrorText(errno);
    syncFolderOf(target);
    return {};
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

bool IsPlainFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && !info.isSymLink();
}

void RemoveFolderTree(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink()) {
        QFile::remove(folder);
        return;
    }
    if (!info.isDir())
        return;
    EmptyFolder(folder);
    QDir().rmdir(folder);
}
