#include "import/ZipDirectory.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <numeric>

#include <unistd.h>

#include "common/AppException.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

constexpr qint64 EndRecordSize = 22;
constexpr qint64 Zip64LocatorSize = 20;
constexpr qint64 Zip64EndRecordSize = 56;
constexpr qint64 CentralHeaderSize = 46;
constexpr qint64 LocalHeaderSize = 30;
constexpr quint32 Ones32 = 0xFFFFFFFF;

// A directory of MaxEntries entries of usual names takes a few megabytes.
constexpr quint64 MaxDirectoryBytes = 64 * 1024 * 1024;

// Deflate writes at best a copy of 258 bytes in 2 bits: no stream unpacks to more than this many
// times its packed bytes, and a size stated past that is no entry's.
constexpr quint64 MaxDeflateExpansion = 1032;

// Names from the directory in messages; a hostile name may run to 64 KiB.
constexpr int MaxMessageNameChars = 256;

quint16 U16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 U32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}
quint64 U64(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

bool HasSignature(const char *p, const char (&signature)[5])
{
    return std::equal(signature, signature + 4, p);
}

[[noreturn]] void RaiseUnreadablePackage()
{
    RaiseDamagedWorkbook(QStringLiteral("无法读取压缩包"));
}

QString MessageName(const ZipEntry &entry)
{
    return entry.name.left(MaxMessageNameChars);
}

// The values of the zip64 extended information field that stand in for the directory's
// fields written as all ones, in their order; false when one of them is missing.
bool ReadZip64Extra(const char *extra, int length, ZipEntry &entry, bool &offsetNeeded)
{
    bool sizeNeeded = entry.size == Ones32;
    bool packedNeeded = entry.packedSize == Ones32;
    for (int at = 0; at + 4 <= length;) {
        const int id = U16(extra + at);
        const int fieldLength = U16(extra + at + 2);
        const char *p = extra + at + 4;
        const char *const end = p + std::min(fieldLength, length - at - 4);
        at += 4 + fieldLength;
        if (id != 0x0001)
            continue;
        const auto take = [&](bool &needed, quint64 &value) {
            if (needed && p + 8 <= end) {
                value = U64(p);
                p += 8;
                needed = false;
            }
        };
        take(sizeNeeded, entry.size);
        take(packedNeeded, entry.packedSize);
        take(offsetNeeded, entry.localHeader);
        break;
    }
    return !sizeNeeded && !packedNeeded && !offsetNeeded;
}

} // namespace

ZipDirectory::ZipDirectory(const QString &path) : file_(path)
{
    OpenWorkbookFile(file_, path, QIODevice::Unbuffered);
    fileSize_ = file_.size();
    EndRecord end;
    if (!findEndRecord(end))
        RaiseUnreadablePackage();
    if (end.entries > MaxEntries)
        RaiseDamagedWorkbook(QStringLiteral("压缩包条目过多"));
    if (end.directorySize > MaxDirectoryBytes)
        RaiseDamagedWorkbook(QStringLiteral("压缩包目录过大"));
    readDirectory(end);
    checkPlaces(end.directoryOffset);
    index();
}

// Scans the tail once, backwards; each candidate is judged by its own fields and, for zip64,
// the locator and record it points to, so its cost does not grow with the directory.
bool ZipDirectory::findEndRecord(EndRecord &end) const
{
    const qint64 tailSize = std::min<qint64>(fileSize_, EndRecordSize + 0xFFFF);
    const qint64 tailStart = fileSize_ - tailSize;
    QByteArray tail(tailSize, Qt::Uninitialized);
    if (tailSize < EndRecordSize || readAt(quint64(tailStart), tail.data(), tailSize) != tailSize)
        return false;
    const QByteArray signature("PK\x05\x06", 4);
    qsizetype at = tail.lastIndexOf(signature, tailSize - EndRecordSize);
    while (at >= 0) {
        if (readEndRecord(tail, tailStart, at, end))
            return true;
        at = at > 0 ? tail.lastIndexOf(signature, at - 1) : -1;
    }
    return false;
}

bool ZipDirectory::readEndRecord(const QByteArray &tail, qint64 tailStart, qsizetype at,
                                 EndRecord &end) const
{
    const char *p = tail.constData() + at;
    const quint64 recordOffset = quint64(tailStart + at);
    if (recordOffset + EndRecordSize + U16(p + 20) > quint64(fileSize_))
        return false; // its comment would run past the file
    quint64 disk = U16(p + 4);
    quint64 directoryDisk = U16(p + 6);
    quint64 entriesHere = U16(p + 8);
    EndRecord found{U16(p + 10), U32(p + 12), U32(p + 16)};
    quint64 directoryEnd = recordOffset;
    if (recordOffset >= quint64(Zip64LocatorSize)) {
        char locator[Zip64LocatorSize];
        const quint64 locatorOffset = recordOffset - Zip64LocatorSize;
        if (readAt(locatorOffset, locator, Zip64LocatorSize) != Zip64LocatorSize)
            return false;
        if (HasSignature(locator, "PK\x06\x07")) {
            const quint64 zip64Offset = U64(locator + 8);
            char record[Zip64EndRecordSize];
            if (zip64Offset > locatorOffset || locatorOffset - zip64Offset < Zip64EndRecordSize ||
                readAt(zip64Offset, record, Zip64EndRecordSize) != Zip64EndRecordSize ||
                !HasSignature(record, "PK\x06\x06"))
                return false;
            disk = U32(record + 16);
            directoryDisk = U32(record + 20);
            entriesHere = U64(record + 24);
            found = {U64(record + 32), U64(record + 40), U64(record + 48)};
            directoryEnd = zip64Offset;
        }
    }
    if (disk != 0 || directoryDisk != 0 || entriesHere != found.entries)
        return false;
    if (found.directoryOffset > directoryEnd ||
        found.directorySize > directoryEnd - found.directoryOffset)
        return false;
    if (found.entries > found.directorySize / CentralHeaderSize)
        return false;
    end = found;
    return true;
}

void ZipDirectory::readDirectory(const EndRecord &end)
{
    QByteArray directory(qsizetype(end.directorySize), Qt::Uninitialized);
    if (readAt(end.directoryOffset, directory.data(), directory.size()) != directory.size())
        RaiseUnreadablePackage();
    const char *const base = directory.constData();
    qsizetype at = 0;
    entries_.reserve(qsizetype(end.entries));
    for (quint64 i = 0; i < end.entries; ++i) {
        if (directory.size() - at < CentralHeaderSize || !HasSignature(base + at, "PK\x01\x02"))
            RaiseUnreadablePackage();
        const char *p = base + at;
        const int nameLength = U16(p + 28);
        const int extraLength = U16(p + 30);
        const int commentLength = U16(p + 32);
        const qsizetype recordSize = CentralHeaderSize + nameLength + extraLength + commentLength;
        if (directory.size() - at < recordSize)
            RaiseUnreadablePackage();
        ZipEntry entry;
        entry.name = QString::fromUtf8(p + CentralHeaderSize, nameLength);
        entry.flags = U16(p + 8);
        entry.method = U16(p + 10);
        entry.crc = U32(p + 16);
        entry.packedSize = U32(p + 20);
        entry.size = U32(p + 24);
        entry.localHeader = U32(p + 42);
        bool offsetNeeded = entry.localHeader == Ones32;
        if ((entry.size == Ones32 || entry.packedSize == Ones32 || offsetNeeded) &&
            !ReadZip64Extra(p + CentralHeaderSize + nameLength, extraLength, entry, offsetNeeded))
            RaiseUnreadablePackage();
        entries_.push_back(std::move(entry));
        at += recordSize;
    }
}

// Each entry's local header and data lie between its place and the next entry's, the last
// one's before the directory. The local header's own lengths are read when the entry is.
void ZipDirectory::checkPlaces(quint64 directoryOffset)
{
    QVector<qsizetype> order(entries_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return entries_.at(a).localHeader < entries_.at(b).localHeader;
    });
    for (qsizetype i = 0; i < order.size(); ++i) {
        ZipEntry &entry = entries_[order.at(i)];
        const ZipEntry *next = i + 1 < order.size() ? &entries_.at(order.at(i + 1)) : nullptr;
        const quint64 limit = next ? next->localHeader : directoryOffset;
        if (entry.localHeader > directoryOffset ||
            directoryOffset - entry.localHeader < quint64(LocalHeaderSize))
            RaiseDamagedWorkbook(
                QStringLiteral("压缩包条目 %1 的位置无效").arg(MessageName(entry)));
        if (limit - entry.localHeader < quint64(LocalHeaderSize) ||
            entry.packedSize > limit - entry.localHeader - LocalHeaderSize) {
            if (next)
                RaiseDamagedWorkbook(QStringLiteral("压缩包条目的数据相互重叠：%1 与 %2")
                                         .arg(MessageName(entry), MessageName(*next)));
            RaiseDamagedWorkbook(
                QStringLiteral("压缩包条目 %1 的数据超出范围").arg(MessageName(entry)));
        }
        entry.dataLimit = limit;
    }
}

void ZipDirectory::index()
{
    byName_.reserve(entries_.size());
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const ZipEntry &entry = entries_.at(i);
        if (byName_.contains(entry.name))
            RaiseDamagedWorkbook(QStringLiteral("压缩包含有同名条目 %1").arg(MessageName(entry)));
        byName_.insert(entry.name, i);
        const QString folded = entry.name.toLower();
        if (!byFoldedName_.contains(folded))
            byFoldedName_.insert(folded, i);
    }
}

const ZipEntry *ZipDirectory::find(const QString &name) const
{
    auto at = byName_.constFind(name);
    if (at == byName_.cend()) {
        at = byFoldedName_.constFind(name.toLower());
        if (at == byFoldedName_.cend())
            return nullptr;
    }
    return &entries_.at(*at);
}

quint64 ZipDirectory::dataStart(const ZipEntry &entry, const QString &name) const
{
    char header[LocalHeaderSize];
    if (readAt(entry.localHeader, header, LocalHeaderSize) != LocalHeaderSize ||
        !HasSignature(header, "PK\x03\x04"))
        RaiseDamagedWorkbook(QStringLiteral("无法解压部件 %1").arg(name));
    const quint64 start = entry.localHeader + LocalHeaderSize + U16(header + 26) + U16(header + 28);
    if (start > entry.dataLimit || entry.packedSize > entry.dataLimit - start)
        RaiseDamagedWorkbook(QStringLiteral("无法解压部件 %1").arg(name));
    return start;
}

qint64 ZipDirectory::readAt(quint64 offset, char *out, qint64 room) const
{
    if (offset > quint64(std::numeric_limits<off_t>::max()) - quint64(room))
        return -1;
    qint64 done = 0;
    while (done < room) {
        const ssize_t n =
            ::pread(file_.handle(), out + done, size_t(room - done), off_t(offset) + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    bytesRead_ += done;
    return done;
}

// ---------------------------------------------------------------------------------------------

ZipEntryReader::ZipEntryReader(const ZipDirectory &zip, const ZipEntry &entry, const QString &name)
    : zip_(zip), name_(name), statedCrc_(entry.crc), statedSize_(entry.size),
      packedLeft_(entry.packedSize), deflated_(entry.method == 8)
{
    if (entry.encrypted())
        RaiseDamagedWorkbook(QStringLiteral("部件 %1 已加密").arg(name));
    // Spreadsheet writers store or deflate their parts; other methods are left unread.
    if (entry.method != 0 && entry.method != 8)
        RaiseDamagedWorkbook(QStringLiteral("部件 %1 的压缩方式不受支持").arg(name));
    if (deflated_ ? entry.size > entry.packedSize * MaxDeflateExpansion + 258
                  : entry.size != entry.packedSize)
        raiseUnreadable();
    next_ = zip.dataStart(entry, name);
    if (deflated_ && inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
        raiseUnreadable();
}

ZipEntryReader::~ZipEntryReader()
{
    if (deflated_)
        inflateEnd(&stream_);
}

qint64 ZipEntryReader::read(char *out, qint64 room)
{
    if (ended_)
        return 0;
    room = std::min<qint64>(room, 1 << 30);
    const qint64 n = deflated_ ? inflateInto(out, room) : copyInto(out, room);
    unpacked_ += quint64(n);
    // The stated size may lie: unpacking stops as soon as it is passed.
    if (unpacked_ > statedSize_)
        raiseUnreadable();
    crc_ = crc32(crc_, reinterpret_cast<const Bytef *>(out), uInt(n));
    if (ended_ && (crc_ != statedCrc_ || unpacked_ != statedSize_))
        raiseUnreadable();
    return n;
}

void ZipEntryReader::raiseUnreadable() const
{
    RaiseDamagedWorkbook(QStringLiteral("无法解压部件 %1").arg(name_));
}

qint64 ZipEntryReader::copyInto(char *out, qint64 room)
{
    const qint64 wanted = qint64(std::min(quint64(room), packedLeft_));
    if (wanted > 0 && zip_.readAt(next_, out, wanted) != wanted)
        raiseUnreadable();
    next_ += quint64(wanted);
    packedLeft_ -= quint64(wanted);
    ended_ = packedLeft_ == 0;
    return wanted;
}

// Unpacks until some bytes come out or the packed stream ends.
qint64 ZipEntryReader::inflateInto(char *out, qint64 room)
{
    stream_.next_out = reinterpret_cast<Bytef *>(out);
    stream_.avail_out = uInt(room);
    while (stream_.avail_out == uInt(room)) {
        if (stream_.avail_in == 0) {
            const qint64 wanted = qint64(std::min(quint64(sizeof input_), packedLeft_));
            // The packed bytes end before their stream does.
            if (wanted == 0 || zip_.readAt(next_, input_, wanted) != wanted)
                raiseUnreadable();
            next_ += quint64(wanted);
            packedLeft_ -= quint64(wanted);
            stream_.next_in = reinterpret_cast<Bytef *>(input_);
            stream_.avail_in = uInt(wanted);
        }
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        if (status != Z_OK)
            raiseUnreadable();
    }
    return room - qint64(stream_.avail_out);
}
