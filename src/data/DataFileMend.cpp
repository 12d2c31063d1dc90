#include "data/DataFileMend.h"

#include "common/Descriptor.h"
#include "common/DiskSync.h"
#include "common/FailureReasons.h"
#include "common/FileFaults.h"
#include "common/Globals.h"
#include "common/PathRule.h"
#include "common/SystemNames.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// SQLite's locks on a data file (the unix VFS's): a connection's shared lock is a read lock on
// some of the 510 bytes after the pending and reserved bytes. A write lock on all of them is had
// only while no connection holds any of its locks, and keeps new ones out while it is held.
constexpr off_t SqlitePendingByte = 0x40000000;
constexpr off_t SqliteLockBytes = 512;

// The log's header (wal.c): magic, format, page size, checkpoint, two salts, two checksums.
constexpr int WalHeaderSize = 32;
constexpr quint32 WalMagic = 0x377f0682; // the low bit: checksums of big-endian words
constexpr quint32 WalFormat = 3007000;
// The -shm's index header, twice (native byte order), each of 48 bytes, the log's salts at 32.
constexpr int IndexHeaderSize = 48;
constexpr int IndexSaltAt = 32;
constexpr int WalSaltAt = 16;

const QString InUseText =
    QStringLiteral("数据文件正被其他程序使用，请关闭所有使用该数据文件的程序后再运行");
const QString NotRootText = QStringLiteral("请以 root 身份运行");
const QString NameChangedText = QStringLiteral("检查后该名称已被更改，未作处理，请重新运行");

quint32 bigEndian(const unsigned char *bytes)
{
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
}

quint32 littleEndian(const unsigned char *bytes)
{
    return quint32(bytes[3]) << 24 | quint32(bytes[2]) << 16 | quint32(bytes[1]) << 8 | bytes[0];
}

// The bytes at the start of the file open at fd; fewer where it is shorter.
QByteArray leadingBytes(int fd, int count)
{
    QByteArray bytes(count, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), count, 0);
    bytes.truncate(got > 0 ? int(got) : 0);
    return bytes;
}

// The page size a SQLite file's header gives, 0 for none.
quint32 pageSizeOf(int dataFd)
{
    const QByteArray header = leadingBytes(dataFd, 18);
    if (header.size() < 18 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return 0;
    const auto *raw = reinterpret_cast<const unsigned char *>(header.constData());
    const quint32 size = quint32(raw[16]) << 8 | raw[17];
    return size == 1 ? 65536 : size;
}

// The header of the log open at fd, where SQLite reads it as a log of pages of the size (its
// checksum holds); empty for anything else, which SQLite reads as an empty log: no row is in it.
QByteArray logHeaderOf(int walFd, quint32 pageSize)
{
    const QByteArray header = leadingBytes(walFd, WalHeaderSize);
    if (header.size() < WalHeaderSize || pageSize == 0)
        return {};
    const auto *raw = reinterpret_cast<const unsigned char *>(header.constData());
    const quint32 magic = bigEndian(raw);
    if ((magic & ~1u) != WalMagic || bigEndian(raw + 4) != WalFormat ||
        bigEndian(raw + 8) != pageSize)
        return {};
    quint32 first = 0;
    quint32 second = 0;
    for (int at = 0; at < 24; at += 8) {
        const quint32 a = (magic & 1) ? bigEndian(raw + at) : littleEndian(raw + at);
        const quint32 b = (magic & 1) ? bigEndian(raw + at + 4) : littleEndian(raw + at + 4);
        first += a + second;
        second += b + first;
    }
    return first == bigEndian(raw + 24) && second == bigEndian(raw + 28) ? header : QByteArray();
}

// Whether the index read from the -shm was built from the log of the header: both copies of its
// header alike, initialised, of this format, holding the log's salts. A log beside the index SQLite
// built from it is the data file's own; another's (a log of a database of someone's own, put at
// the name) has salts of its own.
bool indexOfLog(const QByteArray &index, const QByteArray &logHeader)
{
    if (index.size() < 2 * IndexHeaderSize || logHeader.size() < WalHeaderSize)
        return false;
    quint32 version = 0;
    std::memcpy(&version, index.constData(), sizeof version);
    return version == WalFormat && index.at(12) == 1 &&
           index.left(IndexHeaderSize) == index.mid(IndexHeaderSize, IndexHeaderSize) &&
           index.mid(IndexSaltAt, 8) == logHeader.mid(WalSaltAt, 8);
}

// One of the three files, held open without following a link.
struct HeldFile {
    QByteArray name;
    QString path;
    Descriptor fd;
    struct stat info {
    };
    int error = 0; // why it could not be held (ENOENT where nothing is there)
};

HeldFile holdFile(int folder, const QString &folderPath, const QByteArray &name, int access)
{
    HeldFile file;
    file.name = name;
    file.path = folderPath + QLatin1Char('/') + QFile::decodeName(name);
    // No wait for a pipe's other end, no terminal taken, no link followed.
    file.fd = Descriptor(::openat(folder, name.constData(),
                                  access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd.fd() < 0 || ::fstat(file.fd.fd(), &file.info) != 0)
        file.error = errno;
    else if (!S_ISREG(file.info.st_mode))
        file.error = EINVAL;
    return file;
}

QString heldFault(const HeldFile &file)
{
    if (file.error == ELOOP)
        return FileFaultText(FileFault::Link);
    if (file.error == EINVAL)
        return S_ISDIR(file.info.st_mode) ? FileErrorText(EISDIR)
                                          : FileFaultText(FileFault::NotRegular);
    return FileErrorText(file.error);
}

// The name still holds the very file that was judged.
bool stillAtName(int folder, const HeldFile &file)
{
    struct stat now {
    };
    return ::fstatat(folder, file.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == file.info.st_dev && now.st_ino == file.info.st_ino;
}

class Mend
{
  public:
    Mend(int folder, const ModeFolder &mode, DataFileMend &result)
        : folder_(folder), mode_(mode), result_(result)
    {
    }

    // Whether the folder may use the file as it is, judged by its descriptor.
    bool usable(const HeldFile &file) const
    {
        const struct stat &info = file.info;
        if (mode_.groupShared)
            return info.st_gid == mode_.info.st_gid &&
                   (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        return info.st_nlink <= 1 || info.st_uid == 0 || info.st_uid == InstallationOwner();
    }

    // A file of one name in a share: the group's, with its read and write, on its descriptor.
    void giveToGroup(const HeldFile &file)
    {
        const mode_t mode = (file.info.st_mode & 0777) | S_IRGRP | S_IWGRP;
        if (::fchown(file.fd.fd(), uid_t(-1), mode_.info.st_gid) != 0 ||
            ::fchmod(file.fd.fd(), mode) != 0)
            return left(file, FileErrorText(errno));
        SyncToDisk(file.fd.fd());
        done(file, MendedFile::Outcome::GivenToGroup);
    }

    // Removes the folder's name of a file that has another: the file stays whole there.
    void removeName(const HeldFile &file)
    {
        if (!stillAtName(folder_, file))
            return left(file, NameChangedText);
        if (::unlinkat(folder_, file.name.constData(), 0) != 0)
            return left(file, FileErrorText(errno));
        changed_ = true;
        done(file, file.info.st_nlink > 1 ? MendedFile::Outcome::NameRemoved
                                          : MendedFile::Outcome::Removed);
    }

    // Copies the log, every byte of it, to a new file of the mend's own, with the data file's
    // owner and mode and the folder's group, and puts it over the log's name.
    void copyForShare(const HeldFile &file, const struct stat &data)
    {
        QByteArray made;
        Descriptor copy;
        for (int tries = 0; tries < 8 && copy.fd() < 0; ++tries) {
            made = ".mend-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
            copy = Descriptor(::openat(folder_, made.constData(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        }
        if (copy.fd() < 0)
            return left(file, FileErrorText(errno));
        const gid_t group = mode_.groupShared ? mode_.info.st_gid : data.st_gid;
        const mode_t mode = (data.st_mode & 0666) | (mode_.groupShared ? 0660 : 0);
        int error = copyBytes(file.fd.fd(), copy.fd());
        if (error == 0 &&
            (::fchown(copy.fd(), data.st_uid, group) != 0 || ::fchmod(copy.fd(), mode) != 0))
            error = errno;
        if (error == 0)
            error = SyncToDisk(copy.fd());
        if (error == 0 && !stillAtName(folder_, file)) {
            ::unlinkat(folder_, made.constData(), 0);
            return left(file, NameChangedText);
        }
        if (error == 0 &&
            ::renameat(folder_, made.constData(), folder_, file.name.constData()) != 0)
            error = errno;
        if (error != 0) {
            ::unlinkat(folder_, made.constData(), 0);
            return left(file, FileErrorText(error));
        }
        changed_ = true;
        done(file, MendedFile::Outcome::CopiedForShare);
    }

    void left(const HeldFile &file, const QString &reason)
    {
        result_.files.append({file.path, MendedFile::Outcome::LeftAsIs, reason});
    }

    // Flushes the folder where a name was given or removed.
    void flushFolder() const
    {
        if (changed_)
            SyncToDisk(folder_);
    }

  private:
    void done(const HeldFile &file, MendedFile::Outcome outcome)
    {
        result_.files.append({file.path, outcome, QString()});
    }

    static int copyBytes(int from, int to)
    {
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errno;
            if (got == 0)
                return 0;
            for (ssize_t put = 0; put < got;) {
                const ssize_t wrote = ::write(to, buffer + put, size_t(got - put));
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote <= 0)
                    return wrote < 0 ? errno : ENOSPC;
                put += wrote;
            }
            at += got;
        }
    }

    int folder_;
    ModeFolder mode_;
    DataFileMend &result_;
    bool changed_ = false;
};

// Holds SQLite's locks of the data file open at fd against every connection: false where one
// holds any of them.
bool holdAgainstConnections(int dataFd)
{
    struct flock lock {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = SqlitePendingByte;
    lock.l_len = SqliteLockBytes;
    return ::fcntl(dataFd, F_OFD_SETLK, &lock) == 0;
}

// The -wal, then the -shm, of a data file that stays. Of a file of one name only a log SQLite reads
// is kept (given the group in a share): anything else at the -wal holds no row SQLite would read,
// and the -shm's index SQLite builds again from the log. Of a file of several names only the data
// file's own log is kept, as a copy.
void mendCompanions(Mend &mend, int folder, const QString &folderPath, const HeldFile &data)
{
    HeldFile wal = holdFile(folder, folderPath, data.name + "-wal", O_RDONLY);
    HeldFile shm = holdFile(folder, folderPath, data.name + "-shm", O_RDONLY);
    const QByteArray index =
        shm.error == 0 ? leadingBytes(shm.fd.fd(), 2 * IndexHeaderSize) : QByteArray();
    const QByteArray logHeader =
        wal.error == 0 ? logHeaderOf(wal.fd.fd(), pageSizeOf(data.fd.fd())) : QByteArray();
    for (HeldFile *file : {&wal, &shm}) {
        if (file->error == ENOENT)
            continue;
        if (file->error != 0) {
            mend.left(*file, heldFault(*file));
            continue;
        }
        if (mend.usable(*file))
            continue;
        const bool log = file == &wal && !logHeader.isEmpty();
        if (log && file->info.st_nlink <= 1)
            mend.giveToGroup(*file);
        else if (log && indexOfLog(index, logHeader))
            mend.copyForShare(*file, data.info);
        else
            mend.removeName(*file);
    }
}

} // namespace

bool DataFileMend::complete() const
{
    if (!refusal.isEmpty())
        return false;
    for (const MendedFile &file : files)
        if (file.outcome == MendedFile::Outcome::LeftAsIs)
            return false;
    return true;
}

DataFileMend MendDataFile(const QString &dataFilePath)
{
    DataFileMend result{dataFilePath};
    if (::geteuid() != 0) {
        result.refusal = NotRootText;
        return result;
    }
    const WritePlace place = FindWritePlace(dataFilePath, TargetLinks::Follow);
    ModeFolder mode;
    if (!place.ok() || !ReadModeFolder(place.folder.fd(), mode)) {
        result.refusal = place.ok() ? FileErrorText(errno) : place.failure;
        return result;
    }
    const int folder = place.folder.fd();
    result.dataFile = place.path();
    // Opened for writing only for the lock: nothing is written into it.
    const HeldFile data = holdFile(folder, place.folderPath, place.name, O_RDWR);
    if (data.error != 0) {
        result.refusal = heldFault(data);
        return result;
    }
    if (!holdAgainstConnections(data.fd.fd())) {
        result.refusal = InUseText;
        return result;
    }
    Mend mend(folder, mode, result);
    if (mend.usable(data))
        mendCompanions(mend, folder, place.folderPath, data);
    else if (mode.groupShared && data.info.st_nlink <= 1) {
        mend.giveToGroup(data);
        mendCompanions(mend, folder, place.folderPath, data);
    } else {
        // Someone's file under the data file's name: its -wal and -shm are none of the share's
        // either, and stay for the mend after the data file is put back.
        mend.removeName(data);
    }
    mend.flushFolder();
    return result;
}

QStringList DataFileMendLines(const DataFileMend &mend)
{
    const QString file = ShellWord(mend.dataFile);
    if (!mend.refusal.isEmpty())
        return {QStringLiteral("%1：%2").arg(file, mend.refusal)};
    if (mend.files.isEmpty())
        return {QStringLiteral("%1：该数据文件及其 -wal、-shm 无需修复").arg(file)};
    QStringList lines;
    for (const MendedFile &done : mend.files) {
        const QString word = ShellWord(done.path);
        switch (done.outcome) {
        case MendedFile::Outcome::GivenToGroup:
            lines << QStringLiteral("%1：已交给共享组，组可读写").arg(word);
            break;
        case MendedFile::Outcome::CopiedForShare:
            lines << QStringLiteral("%1：已复制为共享组的文件，保留其全部内容；另一名称下的原文件"
                                    "未作更改")
                         .arg(word);
            break;
        case MendedFile::Outcome::NameRemoved:
            lines << QStringLiteral("%1：不是该数据文件自己的文件，已删除此名称；该文件仍在其另一"
                                    "名称下，内容和权限未作更改")
                         .arg(word);
            break;
        case MendedFile::Outcome::Removed:
            lines << QStringLiteral("%1：其中没有该数据文件的数据，已删除，下次启动时重新创建")
                         .arg(word);
            break;
        case MendedFile::Outcome::LeftAsIs:
            lines << QStringLiteral("%1：%2，未作更改").arg(word, done.reason);
            break;
        }
    }
    return lines;
}

QString MendProgramFolderCommand()
{
    // The running program's file, every link resolved, with or without an application object.
    return ShellWord(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))) +
           QStringLiteral(" --app-folder ") + ShellWord(AppFolder) + QLatin1Char(' ') +
           MendProgramFolderOption;
}
