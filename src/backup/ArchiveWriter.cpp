#include "backup/ArchiveWriter.h"

#include "backup/ParallelDeflate.h"
#include "backup/ZipHandle.h"

#include "common/FailureReasons.h"
#include "common/PrivateFiles.h"
#include "common/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <zip.h>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

std::function<void(const QString &path)> BeforeArchiveEntryRead;

namespace
{

// Files above this size are compressed on several threads before they go into the archive.
constexpr qint64 ParallelDeflateBytes = 8 * 1024 * 1024;

const QString ReplacedText = QStringLiteral("文件已更换");

// Where an archive goes and where its work files may lie meanwhile (WholeFileOptions::workFolder).
struct ArchivePlace {
    QString path;
    QString workFolder;
};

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
// again) is opened then under the rule for links (where it was listed, for a file listed), and
// read only when it is still the file that was looked at when the entry was added. So that the
// archive is never written from another file under its name, and no more files are open at once
// than one.
struct EntrySource {
    QString path;
    std::optional<FoundFile> found; // where the file was listed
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
        FileForReading file = found ? OpenFoundFile(*found) : OpenFileByRule(path);
        // A link now at the name of a file listed in its folder: the file listed is gone.
        if (!file.ok() && found && found->folder && file.error == ELOOP)
            return fail(ZIP_ER_CHANGED, 0, ReplacedText);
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

// Compresses a large file on several threads into a work file beside the archive, or in its work
// folder (listed for removal), and makes the source read that stream. Answers "" or the reason.
QString deflateBeforehand(const FileForReading &file, const ArchivePlace &archive,
                          QStringList &temporaries, EntrySource &source)
{
    QFile in;
    errno = 0;
    if (!in.open(file.fd.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return ReadFailureText(source.path, LoggedFileErrorText(source.path, LastSystemError()));
    // The stream holds the data file's contents, beside the archive in any folder: private.
    WholeFile stream(
        archive.path,
        {.access = FileAccess::Private, .sync = false, .workFolder = archive.workFolder});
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
    source.found.reset();
    source.bytes = qint64(deflated.compressedSize);
    source.deflated = deflated;
    return {};
}

// Whether the file is deflated on several threads before the archive is written.
bool deflatedBeforehand(const struct stat &file)
{
    return file.st_size >= ParallelDeflateBytes;
}

// The source of one entry whose file was looked at as `seen`, or nullptr with the reason. A file
// deflated beforehand is read now, from `file`.
zip_source_t *entrySource(zip_t *zip, const ArchiveEntry &entry, const struct stat &seen,
                          const FileForReading &file, const ArchivePlace &archive,
                          QStringList &temporaries, QString &sourceFailure, QString &error)
{
    auto *source = new EntrySource;
    source->path = entry.path;
    source->found = entry.found;
    source->seen = seen;
    source->bytes = seen.st_size;
    source->modified = seen.st_mtim.tv_sec;
    source->failure = &sourceFailure;
    zip_error_init(&source->error);
    if (deflatedBeforehand(seen))
        error = deflateBeforehand(file, archive, temporaries, *source);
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

// Adds the file of the entry as a regular Unix file of its permission bits. A file listed is
// taken as it was looked at then, and opened only when libzip reads it; any other is looked at
// now, opened under the rule for links, and so is a listed file to deflate beforehand. Answers ""
// or the reason.
QString addEntry(zip_t *zip, const ArchiveEntry &entry, const ArchivePlace &archive,
                 QStringList &temporaries, QString &sourceFailure)
{
    FileForReading file;
    if (!entry.found || deflatedBeforehand(entry.found->info)) {
        file = entry.found ? OpenFoundFile(*entry.found) : OpenFileByRule(entry.path);
        if (!file.ok())
            return ReadFailureText(entry.path, file.reason);
    }
    const struct stat &seen = file.ok() ? file.info : entry.found->info;
    QString error;
    const qsizetype made = temporaries.size();
    zip_source_t *source =
        entrySource(zip, entry, seen, file, archive, temporaries, sourceFailure, error);
    if (!source)
        return error.isEmpty() ? ZipErrorText(zip_get_error(zip)) : error;
    const QByteArray name = entry.name.toUtf8();
    const zip_int64_t index =
        zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        return ZipErrorText(zip_get_error(zip));
    }
    const zip_uint32_t mode = S_IFREG | entryPermissions(entry, seen);
    if (zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) !=
        0)
        return ZipErrorText(zip_get_error(zip));
    if (temporaries.size() == made) // not deflated beforehand
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    return {};
}

// Zips the entries into the file, which libzip replaces with its working copy when it closes
// the archive. Answers "" or the reason; the work files it made are listed in temporaries.
QString writeArchive(const QList<ArchiveEntry> &entries, const ArchivePlace &archive,
                     const QString &file, QStringList &temporaries)
{
    int code = 0;
    ZipHandle zip(zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!zip.get())
        return ZipOpenErrorText(code);
    QString sourceFailure; // what a source met while libzip read it
    for (const ArchiveEntry &entry : entries)
        if (const QString error = addEntry(zip.get(), entry, archive, temporaries, sourceFailure);
            !error.isEmpty())
            return error;
    if (zip_close(zip.get()) != 0)
        return sourceFailure.isEmpty() ? ZipErrorText(zip_get_error(zip.get())) : sourceFailure;
    zip.release();
    return {};
}

} // namespace

QString NumberedArchiveName(const QString &archivePath, int number)
{
    if (number <= 1)
        return archivePath;
    const qsizetype slash = archivePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = archivePath.lastIndexOf(QLatin1Char('.'));
    const qsizetype end = dot > slash + 1 ? dot : archivePath.size();
    return archivePath.left(end) + QLatin1Char('-') + QString::number(number) +
           archivePath.mid(end);
}

namespace
{

// Gives the finished archive the first name no file holds, each taken exclusively; the name
// taken goes to *writtenPath. Answers "" or the reason.
QString moveToFirstFreeName(const QString &partial, const QString &archivePath, int *error,
                            QString *writtenPath)
{
    for (int number = 1; number <= MostNumberedNames; ++number) {
        const QString candidate = NumberedArchiveName(archivePath, number);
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

const QString NoFilesText = QStringLiteral("备份目录中没有文件！");

// A failure of the archive's that does not name it: "<archive>（<reason>）".
QString namedFailure(const QString &archivePath, const QString &reason)
{
    return QStringLiteral("%1（%2）").arg(archivePath, reason);
}

} // namespace

QList<ArchiveEntry> FolderArchiveEntries(const QString &folder, const QString &namePrefix,
                                         QList<LeftOutFile> *leftOut)
{
    const FolderListing listing = ListFilesByRule(folder);
    if (leftOut)
        *leftOut += listing.leftOut;
    QList<ArchiveEntry> entries;
    for (const FoundFile &file : listing.files)
        entries.append({file.path, namePrefix + file.relative, file});
    return entries;
}

namespace
{

// WriteZipArchive's work: the archive written under a temporary name and given its name.
QString writeAndName(const QList<ArchiveEntry> &entries, const ArchivePlace &archive, int *error,
                     ArchiveNaming naming, QString *writtenPath,
                     const std::function<void(const QString &)> &beforeNaming)
{
    const QString &archivePath = archive.path;
    QString refusal;
    const QString partial = NewPartFile(archivePath, &refusal, archive.workFolder);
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
    QString failure = writeArchive(entries, archive, partial, temporaries);
    for (const QString &temporary : temporaries)
        RemovePartFile(temporary);
    // libzip removes the file when it has nothing to write, and an empty file is no archive.
    if (failure.isEmpty() && QFileInfo(partial).size() == 0)
        failure = NoFilesText;
    if (failure.isEmpty() && beforeNaming)
        beforeNaming(partial);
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

} // namespace

QString WriteZipArchive(const QList<ArchiveEntry> &entries, const QString &archivePath, int *error,
                        ArchiveNaming naming, QString *writtenPath, const QString &workFolder,
                        const std::function<void(const QString &partial)> &beforeNaming)
{
    if (entries.isEmpty())
        return namedFailure(archivePath, NoFilesText);
    return writeAndName(entries, {archivePath, workFolder}, error, naming, writtenPath,
                        beforeNaming);
}
