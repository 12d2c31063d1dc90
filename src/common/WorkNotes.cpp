#include "common/WorkNotes.h"

#include "common/AppException.h"
#include "common/Descriptor.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace
{

const QString NotesName = QStringLiteral("T_PartFiles");
constexpr qint64 NoteLimitBytes = 64 * 1024;

bool refused(QString *failure, const QString &reason)
{
    if (failure)
        *failure = reason;
    return false;
}

// Writes the content as a new note of the name in the notes' folder; 0 or the error. A note
// that could not be written whole goes again.
int writeNote(int notes, const QByteArray &name, const QByteArray &content)
{
    const int fd = ::openat(notes, name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const ssize_t written = ::write(fd, content.constData(), size_t(content.size()));
    int error = written < 0 ? errno : written != content.size() ? ENOSPC : 0;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlinkat(notes, name.constData(), 0);
    return error;
}

} // namespace

bool WriteWorkNote(const QString &id, const QString &path, QString *failure)
{
    if (id.isEmpty())
        return refused(failure, FileErrorText(EINVAL));
    const QByteArray name = QFile::encodeName(id);
    const QByteArray content = QFile::encodeName(QFileInfo(path).absoluteFilePath());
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
    return error == 0 || refused(failure, FileErrorText(error));
}

void DropWorkNote(const QString &id)
{
    if (id.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(id);
    for (const QString &folder : ExistingScratchFolders(NotesName)) {
        const QByteArray raw = QFile::encodeName(folder);
        const Descriptor notes(
            ::open(raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (notes.fd() >= 0 && ::unlinkat(notes.fd(), name.constData(), 0) == 0)
            ::rmdir(raw.constData()); // fails while other notes are there
    }
}

QList<WorkNote> ReadWorkNotes()
{
    QList<WorkNote> notes;
    for (const QString &folder : ExistingScratchFolders(NotesName)) {
        for (const QFileInfo &note : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            QFile file(note.absoluteFilePath());
            if (note.isSymLink() || OpenRegularFile(file) != FileOpening::Opened)
                continue;
            notes.append({note.fileName(), QFile::decodeName(file.read(NoteLimitBytes))});
        }
        QDir().rmdir(folder); // an empty notes folder does not stay
    }
    return notes;
}

QString NewNotedWorkFolder(const QString &folder, const QString &prefix)
{
    const QString name = prefix + QUuid::createUuid().toString(QUuid::Id128);
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    QString reason;
    // Unnoted, the folder would be found by nothing after a crash: it is not made.
    if (!WriteWorkNote(name, path, &reason))
        throw AppException(FolderFailureText(path, reason));
    if (!MakeNewOwnWorkFolder(path, &reason)) {
        DropWorkNote(name);
        throw AppException(FolderFailureText(path, reason));
    }
    return path;
}
