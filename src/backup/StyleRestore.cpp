#include "backup/StyleRestore.h"

#include "common/AppException.h"
#include "common/Descriptor.h"
#include "common/DiskSync.h"
#include "common/FileMove.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/PathRule.h"
#include "common/PrivateFiles.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"
#include "common/WorkNotes.h"
#include "data/DataFileInPlace.h"
#include "data/DataModule.h"
#include "printing/PrintStyles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::function<void()> BeforeRestoredStylesTakeTheirNames;
std::function<void()> AfterRestoredStylesTookTheirNames;

namespace
{

// The staging folder of a restore in Print: "<Print>/.restore-<32 hex digits>".
const QString StagingPrefix = QStringLiteral(".restore-");
// The record in the staging folder of the styles to place once the data went in (no style's name:
// a style's ends with ".fr3").
const QString RecordName = QStringLiteral("restore.json");
// The most a record may hold: far more than the styles a backup holds.
constexpr qint64 MostRecordBytes = 64LL * 1024 * 1024;

QString printFolder()
{
    return AppPath(QStringLiteral("Print"));
}

// The print style's file name alone: the part after the last "/" (every part of an offered
// entry's name is a plain file name, which may hold ":" or dots).
QString printStyleFileName(const QString &name)
{
    return name.mid(name.lastIndexOf('/') + 1);
}

// Copies the style beside its target, private, into staged (its temporary name); flushed once, by
// MoveFileOver when it takes its name. Answers "" or the reason.
QString stageCopy(const QString &source, const QString &target, QString &staged)
{
    WholeFile copy(target, {.access = FileAccess::Private, .sync = false});
    if (!copy.open())
        return copy.failure();
    const FileCopyResult result = copy.copyFrom(source);
    if (!result.ok())
        return result.failure;
    if (!copy.finish())
        return copy.failure();
    staged = copy.fileName();
    return {};
}

// A flush that the file system cannot do is no failure (as SyncToDisk has it).
bool flushFailed(int result)
{
    return result != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP;
}

QString dataFile()
{
    return AppPath(DataFileName());
}

} // namespace

StyleRestore::StyleRestore() = default;

StyleRestore::~StyleRestore()
{
    for (const Style &style : styles_)
        if (!style.moved())
            RemovePartFile(style.staged);
    removeStaging();
}

void StyleRestore::holdWorkFolder()
{
    if (workHeld_)
        return;
    workHeld_ = true;
    workFolder_ = RestoreWorkFolder();
    auto work = std::make_unique<OwnFolder>(workFolder_);
    if (work->isOpen())
        work_ = std::move(work);
}

void StyleRestore::holdPrint()
{
    if (print_)
        return;
    const QString folder = printFolder();
    auto print = std::make_unique<OwnFolder>(folder, OwnFolder::Making::Shared);
    if (!print->isOpen())
        throw AppException(print->failureText(), print->error());
    if (!ReadModeFolder(print->fd(), printInfo_)) {
        const int error = errno;
        throw AppException(FolderFailureText(folder, FileErrorText(error)), error);
    }
    print_ = std::move(print);
}

// True for a style the verification unpacked into the work folder held.
bool StyleRestore::unpackedHere(const RestoreEntry &entry) const
{
    return work_ && entry.unpackedPath == workFolder_ + QLatin1Char('/') + entry.name;
}

// The check of 导入样式; a style unpacked here is read through the work folder held.
bool StyleRestore::isStyleFile(const RestoreEntry &entry) const
{
    if (!unpackedHere(entry))
        return IsStyleFile(entry.unpackedPath);
    struct stat info {
    };
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    const Descriptor file(
        KeepRegularFileDescriptor(::openat(work_->fd(), QFile::encodeName(entry.name).constData(),
                                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC),
                                  info, opening, error));
    return file.fd() >= 0 && IsStyleFileOpen(file.fd(), info.st_size);
}

// A file keeps its group when it is renamed: into a Print its group shares only a style of that
// group is moved, so that the other members read it. Any other is copied there, and takes the
// group as every file made there does.
bool StyleRestore::inPrintsGroup(const RestoreEntry &entry) const
{
    if (!printInfo_.groupShared)
        return true;
    struct stat info {
    };
    return ::fstatat(work_->fd(), QFile::encodeName(entry.name).constData(), &info,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           info.st_gid == printInfo_.info.st_gid;
}

// A later style of a name in Print takes the place of an earlier one, as it would take its name
// after it.
void StyleRestore::dropStagedOfTarget(const QString &target)
{
    for (qsizetype i = 0; i < styles_.size(); ++i) {
        if (styles_[i].target != target)
            continue;
        if (!styles_[i].moved())
            RemovePartFile(styles_[i].staged);
        styles_.removeAt(i);
        return;
    }
}

// The staging folder in Print, made exclusively under a name of its own and noted first, so that
// the next start removes what a killed restore left there. "" or the reason.
QString StyleRestore::holdStaging()
{
    if (staging_.fd() >= 0)
        return {};
    const QString name = StagingPrefix + QUuid::createUuid().toString(QUuid::Id128);
    QString reason;
    if (!WriteWorkNote(name, printFolder() + QLatin1Char('/') + name, &reason))
        return reason;
    stagingName_ = QFile::encodeName(name);
    if (::mkdirat(print_->fd(), stagingName_.constData(), 0700) != 0) {
        const int error = errno;
        DropWorkNote(name);
        stagingName_.clear();
        return FileErrorText(error);
    }
    // The user's alone, whatever a set-group-ID Print hands down.
    staging_ = Descriptor(::openat(print_->fd(), stagingName_.constData(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat made {
    };
    if (staging_.fd() >= 0 && ::fstat(staging_.fd(), &made) == 0 && made.st_uid != ::geteuid()) {
        // Another member put a folder of his at the name since it was made: it stays as it is.
        staging_ = Descriptor();
        DropWorkNote(name);
        stagingName_.clear();
        return FileFaultText(FileFault::OthersOwn);
    }
    if (staging_.fd() < 0 || ::fchmod(staging_.fd(), 0700) != 0) {
        const int error = errno;
        removeStaging();
        return FileErrorText(error);
    }
    return {};
}

// Moves an unpacked style into the staging folder, private to the user (and the group of a
// shared Print): renamed, or copied where the work folder lies on another mount than Print
// (MoveFileBetween), whatever device the two report. "" or the reason.
QString StyleRestore::stageMove(const Style &style)
{
    if (const QString failure = holdStaging(); !failure.isEmpty())
        return failure;
    const QByteArray name = QFile::encodeName(style.name);
    const Descriptor file(
        ::openat(work_->fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd() < 0 || ::fchmod(file.fd(), PrivateFileMode(printInfo_)) != 0)
        return FileErrorText(errno);
    // A copy left in the staging folder goes with it: no note of its own.
    if (const int error =
            MoveFileBetween(work_->fd(), name, staging_.fd(), style.leaf, MoveOver::Replace);
        error != 0)
        return FileErrorText(error);
    return {};
}

// The staging folder goes with whatever in it took no name, and its note after it.
void StyleRestore::removeStaging()
{
    if (stagingName_.isEmpty())
        return;
    if (staging_.fd() >= 0)
        for (const QByteArray &name : NamesInFolder(staging_.fd()))
            ::unlinkat(staging_.fd(), name.constData(), 0);
    staging_ = Descriptor();
    if (::unlinkat(print_->fd(), stagingName_.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        DropWorkNote(QFile::decodeName(stagingName_));
    stagingName_.clear();
}

bool StyleRestore::prepare(const RestoreEntry &entry)
{
    holdWorkFolder();
    if (!isStyleFile(entry))
        return false;
    holdPrint();
    const QString fileName = printStyleFileName(entry.name);
    const QString failedAt = entry.name + QStringLiteral("：");
    Style style{entry.name, QFile::encodeName(fileName), {}, FileInFolder(printFolder(), fileName)};
    struct stat there {
    };
    const bool found =
        ::fstatat(print_->fd(), style.leaf.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT)
        throw AppException(failedAt + FileErrorText(errno));
    dropStagedOfTarget(style.target);
    if ((found && S_ISLNK(there.st_mode)) || !unpackedHere(entry) || !inPrintsGroup(entry)) {
        // Written where the rule has the name lead, as every write of the program.
        if (const QString error = stageCopy(entry.unpackedPath, style.target, style.staged);
            !error.isEmpty())
            throw AppException(failedAt + error);
    } else if (found && !S_ISREG(there.st_mode)) {
        throw AppException(failedAt + QStringLiteral("不是普通文件"));
    } else if (const QString error = stageMove(style); !error.isEmpty()) {
        throw AppException(failedAt + error);
    }
    styles_ << style;
    // What the staged file is, which it stays as it takes its name (the record keeps it).
    const std::optional<RecordedFile> made =
        style.moved() ? RecordedFileAt(staging_.fd(), style.leaf)
                      : RecordedFileAt(AT_FDCWD, QFile::encodeName(style.staged));
    if (!made)
        throw AppException(failedAt + FileErrorText(errno));
    styles_.last().made = *made;
    return true;
}

QString StyleRestore::stagingPath() const
{
    return printFolder() + QLatin1Char('/') + QFile::decodeName(stagingName_);
}

// The record of the styles to place, written whole in the staging folder: each style's entry, its
// name in Print, the file staged and, for a copy, its path beside its target.
void StyleRestore::writeRecord(qint32 dataMark)
{
    if (const QString failure = holdStaging(); !failure.isEmpty())
        throw AppException(FolderFailureText(printFolder(), failure));
    QJsonArray styles;
    for (const Style &style : styles_)
        styles.append(QJsonObject{{QStringLiteral("entry"), style.name},
                                  {QStringLiteral("leaf"), QFile::decodeName(style.leaf)},
                                  {QStringLiteral("staged"), style.staged},
                                  {QStringLiteral("file"), RecordedFileJson(style.made)}});
    const QJsonObject record{{QStringLiteral("mark"), dataMark},
                             {QStringLiteral("styles"), styles}};
    // Flushed with the staging folder, inside which it needs no note of its own.
    if (const QString failure =
            WriteWholeFile(stagingPath() + QLatin1Char('/') + RecordName,
                           QJsonDocument(record).toJson(QJsonDocument::Compact),
                           {.access = FileAccess::Private, .sync = true, .noted = false});
        !failure.isEmpty())
        throw AppException(failure);
}

// The styles copied beside targets on other disks than Print's, on their disks: each disk once.
void StyleRestore::flushCopiesElsewhere()
{
    struct stat print {
    };
    QSet<dev_t> flushed;
    if (::fstat(print_->fd(), &print) == 0)
        flushed.insert(print.st_dev); // flushed with the staging folder
    for (const Style &style : styles_) {
        if (style.moved())
            continue;
        const Descriptor file(::open(QFile::encodeName(style.staged).constData(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {
        };
        if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || flushed.contains(info.st_dev))
            continue;
        if (flushFailed(::syncfs(file.fd())))
            throw AppException(
                QStringLiteral("无法写入文件：%1（%2）").arg(style.staged, FileErrorText(errno)));
        flushed.insert(info.st_dev);
    }
}

void StyleRestore::flushStaged(qint32 dataMark)
{
    const bool recorded = dataMark != 0 && !styles_.isEmpty();
    if (recorded) {
        writeRecord(dataMark);
        flushCopiesElsewhere();
    }
    const bool moves =
        std::any_of(styles_.begin(), styles_.end(), [](const Style &s) { return s.moved(); });
    // The moved files were unpacked without flushes: on the disk, all at once, before any takes
    // its name; so are the copies beside their targets in Print and the staging folder's name
    // where a start may have to place them.
    if ((moves || recorded) && flushFailed(::syncfs(staging_.fd())))
        throw AppException(
            QStringLiteral("无法写入文件：%1（%2）").arg(stagingPath(), FileErrorText(errno)));
}

StyleRestore::Placing StyleRestore::place()
{
    if (BeforeRestoredStylesTakeTheirNames)
        BeforeRestoredStylesTakeTheirNames();
    Placing placing;
    bool moved = false;
    for (Style &style : styles_) {
        QString error;
        if (!style.moved()) {
            error = MoveFileOver(style.staged, style.target, true, TargetLinks::Follow,
                                 FileAccess::Private);
            if (error.isEmpty())
                style.staged.clear();
        } else if (const int failed = MoveFileBetween(staging_.fd(), style.leaf, print_->fd(),
                                                      style.leaf, MoveOver::Replace, printFolder());
                   failed != 0) {
            error = FileErrorText(failed);
        } else {
            moved = true;
        }
        if (error.isEmpty())
            ++placing.placed;
        else
            placing.failed << style.name + QStringLiteral("：") + error;
    }
    if (const int error = moved ? SyncToDisk(print_->fd()) : 0; error != 0)
        placing.failed
            << QStringLiteral("无法写入文件：%1（%2）").arg(printFolder(), FileErrorText(error));
    if (AfterRestoredStylesTookTheirNames)
        AfterRestoredStylesTookTheirNames();
    removeStaging();
    return placing;
}

namespace
{

// What a stopped restore left staged, as the start finds it.
struct StoppedRestore {
    enum class Stage {
        BeforeTheData, // its data never went in (or it restored styles alone): leftovers
        AfterTheData,  // its data went in: its styles are to take their names
        Unknown,       // the data file cannot be read: left for a later start
    };
    Stage stage = Stage::BeforeTheData;
    HeldFolder staging;
    QJsonArray styles; // of the record, once the data went in
};

bool isStagingNote(const WorkNote &note)
{
    return note.id.startsWith(StagingPrefix) && QFileInfo(note.path).fileName() == note.id;
}

// The record in the staging folder held, or an empty object where there is none to read.
QJsonObject readRecord(int staging)
{
    struct stat info {
    };
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    QFile file;
    const int fd =
        KeepRegularFileDescriptor(::openat(staging, QFile::encodeName(RecordName).constData(),
                                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC),
                                  info, opening, error);
    if (fd < 0 || info.st_size > MostRecordBytes ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0 && !file.isOpen())
            ::close(fd);
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Whether the restore whose staging folder the note names went as far as its data: its record
// is written before the data go in and bears the mark the data take into the data file.
StoppedRestore readStoppedRestore(const WorkNote &note)
{
    StoppedRestore stopped;
    stopped.staging = OpenFolderByRule(note.path, FolderKind::UsersOwn, false);
    if (!stopped.staging.isOpen())
        return stopped;
    const QJsonObject record = readRecord(stopped.staging.fd.fd());
    const qint32 recordedMark = record.value(QStringLiteral("mark")).toInt();
    if (recordedMark == 0)
        return stopped;
    const std::optional<qint32> mark = ContentMark(dataFile());
    if (!mark) {
        stopped.stage = StoppedRestore::Stage::Unknown;
    } else if (*mark == recordedMark) {
        stopped.stage = StoppedRestore::Stage::AfterTheData;
        stopped.styles = record.value(QStringLiteral("styles")).toArray();
    }
    return stopped;
}

// A copy staged beside its target by the restore: a temporary file its notes still name.
bool isNotedCopy(const QString &staged, const QList<WorkNote> &notes)
{
    return std::any_of(notes.begin(), notes.end(),
                       [&](const WorkNote &note) { return note.path == staged; });
}

// Whether the style's name in Print, where its links lead as the restore's write went, holds the
// very file the restore staged: the style took its name before the restore stopped, though a
// power cut may have kept the note of its copy, which no longer is where the note says. A record
// of an earlier version names no file.
bool tookItsName(const QJsonObject &style, const QString &leaf)
{
    const std::optional<RecordedFile> staged =
        RecordedFileFromJson(style.value(QStringLiteral("file")).toObject());
    if (!staged)
        return false;
    const WritePlace place = FindWritePlace(FileInFolder(printFolder(), leaf), TargetLinks::Follow);
    return place.ok() && RecordedFileAt(place.folder.fd(), place.name) == staged;
}

// Gives each recorded style its name in Print as place() does; one already placed (the very file
// staged under its name, or nothing left staged of it) counts as placed. Answers
// "<entry>：<reason>" for each that could not.
QStringList placeRecordedStyles(const StoppedRestore &stopped)
{
    const QList<WorkNote> notes = ReadWorkNotes();
    OwnFolder print(printFolder());
    QStringList failed;
    bool moved = false;
    for (const QJsonValue &value : stopped.styles) {
        const QJsonObject style = value.toObject();
        const QString entry = style.value(QStringLiteral("entry")).toString();
        const QString leaf = style.value(QStringLiteral("leaf")).toString();
        const QString staged = style.value(QStringLiteral("staged")).toString();
        if (!IsPlainFileName(leaf) || tookItsName(style, leaf))
            continue;
        QString error;
        const QByteArray name = QFile::encodeName(leaf);
        struct stat info {
        };
        if (!staged.isEmpty()) {
            if (!isNotedCopy(staged, notes))
                continue; // it took its name, or was never made
            error = MoveFileOver(staged, FileInFolder(printFolder(), leaf), true,
                                 TargetLinks::Follow, FileAccess::Private);
        } else if (::fstatat(stopped.staging.fd.fd(), name.constData(), &info,
                             AT_SYMLINK_NOFOLLOW) != 0 ||
                   !S_ISREG(info.st_mode)) {
            continue; // it took its name
        } else if (!print.isOpen()) {
            error = print.failureText();
        } else if (const int failed = MoveFileBetween(stopped.staging.fd.fd(), name, print.fd(),
                                                      name, MoveOver::Replace, printFolder());
                   failed != 0) {
            error = FileErrorText(failed);
        } else {
            moved = true;
        }
        if (!error.isEmpty())
            failed << entry + QStringLiteral("：") + error;
    }
    if (const int error = moved ? SyncToDisk(print.fd()) : 0; error != 0)
        failed << QStringLiteral("无法写入文件：%1（%2）").arg(printFolder(), FileErrorText(error));
    return failed;
}

} // namespace

QStringList PlaceStylesOfStoppedRestores()
{
    QStringList failed;
    for (const WorkNote &note : ReadWorkNotes()) {
        if (!isStagingNote(note))
            continue;
        const StoppedRestore stopped = readStoppedRestore(note);
        if (stopped.stage != StoppedRestore::Stage::AfterTheData)
            continue;
        failed << placeRecordedStyles(stopped);
        // What could not take its name stays as it was, as in the restore itself: the staging
        // folder goes with it.
        if (RemoveOwnFolderTree(note.path))
            DropWorkNote(note.id);
    }
    return failed;
}

void RemoveStagedStyleLeftovers()
{
    for (const WorkNote &note : ReadWorkNotes()) {
        if (!isStagingNote(note))
            continue;
        // The styles of a restore whose data went in are placed, never removed as leftovers.
        if (readStoppedRestore(note).stage != StoppedRestore::Stage::BeforeTheData)
            continue;
        // Only a folder of the user's own under the note's name goes, with what it holds; one
        // that cannot be removed stays noted for the next start.
        if (OpenFolderByRule(note.path, FolderKind::UsersOwn, false).isOpen() &&
            !RemoveOwnFolderTree(note.path))
            continue;
        DropWorkNote(note.id);
    }
}
