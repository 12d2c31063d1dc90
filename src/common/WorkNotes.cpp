#include "common/WorkNotes.h"

#include "common/AppException.h"
#include "common/Descriptor.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"
#include "common/RegularFile.h"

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

} // namespace

void WriteWorkNote(const QString &id, const QString &path)
{
    if (AppFolder.isEmpty() || id.isEmpty() || !QFileInfo(AppFolder).isDir())
        return; // a program folder that is gone gets no notes (nor is made again)
    const QByteArray name = QFile::encodeName(id);
    const QByteArray content = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // Another writer may remove the emptied folder in between: one more try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString folder = ScratchFolder(NotesName);
        if (folder.isEmpty())
            return;
        const Descriptor notes(::open(QFile::encodeName(folder).constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (notes.fd() < 0 && errno == ENOENT)
            continue;
        if (notes.fd() < 0)
            return;
        const int fd = ::openat(notes.fd(), name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT)
            continue;
        if (fd >= 0) {
            if (::write(fd, content.constData(), size_t(content.size())) != content.size())
                ::unlinkat(notes.fd(), name.constData(), 0);
            ::close(fd);
        }
        return;
    }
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
    WriteWorkNote(name, path);
    QString reason;
    if (!MakeNewPrivateFolder(path, &reason)) {
        DropWorkNote(name);
        throw AppException(QStringLiteral("无法创建目录：%1（%2）").arg(path, reason));
    }
    return path;
}
