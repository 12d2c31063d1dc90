#include "common/WorkNotes.h"

#include "common/AppException.h"
#include "common/Descriptor.h"
#include "common/DiskSync.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString NotesName = QStringLiteral("T_PartFiles");
constexpr qint64 NoteLimitBytes = 64 * 1024;
// Between a note's id and the path its name holds.
constexpr char PathMark = '@';
constexpr qsizetype NameMaxBytes = 255;

bool refused(QString *failure, const QString &reason)
{
    if (failure)
        *failure = reason;
    return false;
}

// A path as a note's name holds it: its "%" and "/", which a name cannot hold, as "%25" and
// "%2F".
QByteArray pathAsName(const QByteArray &path)
{
    QByteArray name;
    name.reserve(path.size() + 32);
    for (const char c : path)
        name += c == '%' ? QByteArray("%25") : c == '/' ? QByteArray("%2F") : QByteArray(1, c);
    return name;
}

// The absolute path a note's name holds after its id, or nothing where it holds none as
// pathAsName writes it.
std::optional<QByteArray> pathInName(const QByteArray &name)
{
    QByteArray path;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i) != '%') {
            path += name.at(i);
            continue;
        }
        const QByteArray escape = name.mid(i, 3);
        if (escape != "%25" && escape != "%2F")
            return std::nullopt;
        path += escape == "%25" ? '%' : '/';
        i += 2;
    }
    if (!path.startsWith('/'))
        return std::nullopt;
    return path;
}

// The name of the note of the work: "<id>@<its path>", so that a note whose content a power cut
// lost still names its work; the id alone for a path too long for a name, whose content is then
// all that says where the work is.
QByteArray noteName(const QByteArray &id, const QByteArray &path)
{
    const QByteArray named = id + PathMark + pathAsName(path);
    return named.size() <= NameMaxBytes ? named : id;
}

// True when the note's name is that of a note of the id.
bool isNoteOf(const QByteArray &name, const QByteArray &id)
{
    return name.startsWith(id) && (name.size() == id.size() || name.at(id.size()) == PathMark);
}

// Flushes the notes' folder and the folder that holds its name (the notes' folder comes and goes
// with its notes): the notes in it are then on the disk.
int syncNotesFolder(int notes)
{
    if (const int error = SyncToDisk(notes); error != 0)
        return error;
    const Descriptor parent(::openat(notes, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return parent.fd() < 0 ? errno : SyncToDisk(parent.fd());
}

// Writes the content as a new note of the name in the notes' folder and puts it on the disk
// before the work it notes is made; 0 or the error. A note that could not be written whole goes
// again. Its name is what must be on the disk: the content is flushed too only where the name
// holds no path (one too long for a name), for a name that holds it names the work whatever of
// the content a cut keeps.
int writeNote(int notes, const QByteArray &name, const QByteArray &content)
{
    const int fd = ::openat(notes, name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const ssize_t written = ::write(fd, content.constData(), size_t(content.size()));
    int error = written < 0 ? errno : written != content.size() ? ENOSPC : 0;
    if (error == 0 && !name.contains(PathMark))
        error = SyncToDisk(fd);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = syncNotesFolder(notes);
    if (error != 0)
        ::unlinkat(notes, name.constData(), 0);
    return error;
}

// The note a file of the notes' folder held open is: the path its name holds, else the one it
// holds.
std::optional<WorkNote> readNote(int folder, const QByteArray &name)
{
    const qsizetype mark = name.indexOf(PathMark);
    const QString id = QFile::decodeName(mark < 0 ? name : name.left(mark));
    if (mark >= 0)
        if (const std::optional<QByteArray> path = pathInName(name.mid(mark + 1)))
            return WorkNote{id, QFile::decodeName(*path)};
    struct stat info {
    };
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    const Descriptor fd(KeepRegularFileDescriptor(
        ::openat(folder, name.constData(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
        info, opening, error));
    QFile note;
    if (fd.fd() < 0 || !note.open(fd.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    return WorkNote{id, QFile::decodeName(note.read(NoteLimitBytes))};
}

// The notes in a notes' folder of the user's own, opened without following a link; links and
// anything but regular files are passed over.
QList<WorkNote> notesIn(const QString &folder)
{
    QList<WorkNote> notes;
    const Descriptor held(::open(QFile::encodeName(folder).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {
    };
    if (held.fd() < 0 || ::fstat(held.fd(), &info) != 0 || info.st_uid != ::geteuid())
        return notes;
    QList<QByteArray> names = NamesInFolder(held.fd());
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : names) {
        if (::fstatat(held.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        if (const std::optional<WorkNote> note = readNote(held.fd(), name))
            notes.append(*note);
    }
    return notes;
}

} // namespace

bool WriteWorkNote(const QString &id, const QString &path, QString *failure, int *errorOut)
{
    if (id.isEmpty() || id.contains(QLatin1Char(PathMark)))
        return refused(failure, FileErrorText(EINVAL));
    const QByteArray content = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const QByteArray name = noteName(QFile::encodeName(id), content);
    int error = ENOENT;
    // Another writer may remove the emptied folder in between: one more try.
    for (int attempt = 0; attempt < 2 && error == ENOENT; ++attempt) {
        // Never made where the program folder is gone (nor is that made again).
        QString scratchFailure;
        const QString folder = ScratchFolder(NotesName, &scratchFailure);
        if (folder.isEmpty())
            return refused(failure, scratchFailure);
        const Descriptor notes(::open(QFile::encodeName(folder).constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        error = notes.fd() < 0 ? errno : writeNote(notes.fd(), name, content);
    }
    if (errorOut)
        *errorOut = error;
    return error == 0 || refused(failure, FileErrorText(error));
}

void DropWorkNote(const QString &id)
{
    if (id.isEmpty())
        return;
    const QByteArray own = QFile::encodeName(id);
    for (const QString &folder : ExistingScratchFolders(NotesName)) {
        const QByteArray raw = QFile::encodeName(folder);
        const Descriptor notes(
            ::open(raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (notes.fd() < 0)
            continue;
        bool dropped = false;
        for (const QByteArray &name : NamesInFolder(notes.fd()))
            if (isNoteOf(name, own) && ::unlinkat(notes.fd(), name.constData(), 0) == 0)
                dropped = true;
        if (dropped)
            ::rmdir(raw.constData()); // fails while other notes are there
    }
}

QList<WorkNote> ReadWorkNotes()
{
    QList<WorkNote> notes;
    for (const QString &folder : ExistingScratchFolders(NotesName)) {
        notes += notesIn(folder);
        QDir().rmdir(folder); // an empty notes folder does not stay
    }
    return notes;
}

QStringList EarlierWorkNoteFolders()
{
    return EarlierScratchFolders(NotesName);
}

bool CarryOverWorkNotes(const QString &folder, QString *failure)
{
    QSet<QString> noted;
    for (const WorkNote &note : ReadWorkNotes())
        noted.insert(note.id);
    bool all = true;
    for (const WorkNote &note : notesIn(folder)) {
        if (noted.contains(note.id))
            continue;
        if (WriteWorkNote(note.id, note.path, failure))
            noted.insert(note.id);
        else
            all = false;
    }
    return all;
}

QString NewNotedWorkFolder(const QString &folder, const QString &prefix)
{
    const QString name = prefix + QUuid::createUuid().toString(QUuid::Id128);
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    QString reason;
    int error = 0;
    // Unnoted, the folder would be found by nothing after a crash: it is not made.
    if (!WriteWorkNote(name, path, &reason, &error))
        throw AppException(FolderFailureText(path, reason), error);
    if (!MakeNewOwnWorkFolder(path, &reason, &error)) {
        DropWorkNote(name);
        throw AppException(FolderFailureText(path, reason), error);
    }
    return path;
}
