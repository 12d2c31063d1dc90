/*
 * Finds one stream of a compound document by name and serves byte ranges of it without loading it
 * whole. Construction checks the header, follows the sector tables and the directory, and leaves
 * `pieces_`, the file offset of each equal-sized piece of the stream in order. After that the
 * tables are no longer needed: read() turns a stream position into a piece and an offset, and
 * readFile() fetches the bytes through a buffered window of the file. Damage met during
 * construction raises, while a failed read answers false.
 */
#include "import/CompoundFile.h"

#include <QBitArray>
#include <QtEndian>

#include <cstring>

#include "common/AppException.h"
#include "grids/BiffFormat.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

using namespace BiffFormat;

constexpr int HeaderSize = 512;
constexpr int MiniShift = 6;

[[noreturn]] void RaiseDamaged(const QString &detail)
{
    RaiseDamagedWorkbook(QStringLiteral("复合文档%1").arg(detail));
}

// Does no bounds check: the caller must make sure that four bytes from `at` lie within `data`.
quint32 U32(const QByteArray &data, qint64 at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

quint16 U16(const QByteArray &data, qint64 at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

struct DirectoryEntry {
    QString name;
    int type = 0; // 1 storage, 2 stream, 5 root
    quint32 start = EndOfChain;
    qint64 size = 0;
};

DirectoryEntry EntryAt(const QByteArray &sector, qint64 at, bool sizeHas64Bits)
{
    DirectoryEntry entry;
    // The name field is 64 bytes long, so a larger count is cut to keep the loop inside it.
    const int nameBytes = std::min<int>(U16(sector, at + 64), 64);
    // A count of 18 gives i = 0 to 14, eight characters; a count of 0 or 2 gives an empty name.
    for (int i = 0; i + 1 < nameBytes - 1; i += 2) // the count includes the terminating zero
        entry.name += QChar(U16(sector, at + i));
    entry.type = quint8(sector.at(at + 66));
    entry.start = U32(sector, at + 116);
    entry.size = U32(sector, at + 120);
    // The upper half counts only in version 4 files. Its top bit is masked off so that the size
    // cannot turn negative and slip past the upper limits in locate().
    if (sizeHas64Bits)
        entry.size |= qint64(U32(sector, at + 124) & 0x7FFFFFFF) << 32;
    return entry;
}

} // namespace

// Decodes fields on demand at fixed offsets, so `bytes` must hold the full header before any
// accessor is called.
struct CompoundStream::Header {
    QByteArray bytes;
    quint32 fatSectors() const { return U32(bytes, 44); }
    quint32 firstDirectory() const { return U32(bytes, 48); }
    quint32 firstMiniFat() const { return U32(bytes, 60); }
    quint32 miniFatSectors() const { return U32(bytes, 64); }
    quint32 firstDifat() const { return U32(bytes, 68); }
    quint32 difatSectors() const { return U32(bytes, 72); }
    quint32 headerFat(int i) const { return U32(bytes, 76 + 4 * i); }
    bool version4() const { return U16(bytes, 26) == 4; }
};

CompoundStream::CompoundStream(const QString &path, const QStringList &names, qint64 maxSize)
    : file_(path)
{
    OpenWorkbookFile(file_, path);
    fileSize_ = file_.size();
    Header header;
    header.bytes = readAt(0, HeaderSize);
    if (!header.bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        RaiseDamaged(QStringLiteral("标识无效"));
    // Checked before use, since every later offset is computed from this shift: 9 gives sectors of
    // 512 bytes, 12 gives 4096.
    sectorShift_ = U16(header.bytes, 30);
    if ((sectorShift_ != 9 && sectorShift_ != 12) || U16(header.bytes, 32) != MiniShift)
        RaiseDamaged(QStringLiteral("扇区大小无效"));
    const qint64 sectorSize = qint64(1) << sectorShift_;
    // The header takes up the first sector-sized block. A partly filled last sector counts too:
    // with 512-byte sectors, 1536 bytes give 2 sectors and 1537 give 3.
    sectorCount_ = std::max<qint64>(0, (fileSize_ - 1) / sectorSize); // sector n at (n+1)*size
    locate(header, names, maxSize);
}

// Answers exactly `length` bytes or raises, so callers can decode the result without checking its
// size.
QByteArray CompoundStream::readAt(qint64 offset, qint64 length)
{
    QByteArray data;
    if (offset >= 0 && length >= 0 && offset + length <= fileSize_ && file_.seek(offset))
        data = file_.read(length);
    if (data.size() != length)
        RaiseDamaged(QStringLiteral("超出文件末尾"));
    return data;
}

// The sectors of a chain in `table` from `start`: `maxLength` of them when it is not negative
// (the chain may go on), else up to its end. A sector out of the table or met twice is damage.
QVector<quint32> CompoundStream::chain(const QVector<quint32> &table, quint32 start,
                                       qint64 maxLength) const
{
    QVector<quint32> sectors;
    // Marking visited sectors ends a chain that loops back on itself, which would otherwise never
    // finish when there is no maximum length.
    QBitArray seen(table.size());
    quint32 sector = start;
    while (maxLength < 0 || sectors.size() < maxLength) {
        if (sector == EndOfChain && maxLength < 0)
            break;
        // With a length given, an early end of chain also fails here, as its marker is no valid
        // index. For a table {1, 2, EndOfChain} from 0, length 2 gives {0, 1}, length -1 gives {0,
        // 1, 2} and length 4 raises.
        if (sector >= quint32(table.size()) || seen.testBit(int(sector)))
            RaiseDamaged(QStringLiteral("扇区链无效"));
        seen.setBit(int(sector));
        sectors.push_back(sector);
        sector = table.at(sector);
    }
    return sectors;
}

// The sector-number table held in the given sectors (the FAT or the mini FAT).
QVector<quint32> CompoundStream::readTable(const QVector<quint32> &sectors)
{
    const qint64 sectorSize = qint64(1) << sectorShift_;
    QVector<quint32> table;
    table.reserve(sectors.size() * sectorSize / 4);
    for (quint32 sector : sectors) {
        if (sector >= sectorCount_)
            RaiseDamaged(QStringLiteral("扇区表无效"));
        const QByteArray bytes = readAt((qint64(sector) + 1) * sectorSize, sectorSize);
        for (qint64 at = 0; at < sectorSize; at += 4)
            table.push_back(U32(bytes, at));
    }
    return table;
}

// The order is fixed: the FAT is needed to follow the directory, and the directory gives the start
// and size of the stream. When no name matches, `name_`, `size_` and `pieces_` are left as they
// were.
void CompoundStream::locate(const Header &header, const QStringList &names, qint64 maxSize)
{
    const qint64 sectorSize = qint64(1) << sectorShift_;
    const qint64 perSector = sectorSize / 4;
    // The FAT: its sectors are listed in the header and then in the DIFAT chain. Only as many
    // as cover the file's sectors are read; more would describe sectors that do not exist.
    const qint64 fatNeeded =
        std::min<qint64>(header.fatSectors(), (sectorCount_ + perSector - 1) / perSector);
    // A FAT sector of 512 bytes describes 128 sectors, so a file of 300 sectors needs (300 + 127)
    // / 128 = 3 of them.
    QVector<quint32> fatSectors;
    for (int i = 0; i < HeaderDifat && fatSectors.size() < fatNeeded; ++i)
        fatSectors.push_back(header.headerFat(i));
    quint32 difat = header.firstDifat();
    for (qint64 d = 0; fatSectors.size() < fatNeeded; ++d) {
        // Bounding the steps by the file's sector count as well ends a looping DIFAT chain
        // whatever count the header claims.
        if (d >= header.difatSectors() || d >= sectorCount_ || difat >= sectorCount_)
            RaiseDamaged(QStringLiteral("扇区表无效"));
        const QByteArray bytes = readAt((qint64(difat) + 1) * sectorSize, sectorSize);
        // The last four bytes of a DIFAT sector link to the next one, leaving 127 entries in a
        // 512-byte sector.
        for (qint64 i = 0; i < perSector - 1 && fatSectors.size() < fatNeeded; ++i)
            fatSectors.push_back(U32(bytes, 4 * i));
        difat = U32(bytes, sectorSize - 4);
    }
    QVector<quint32> fat = readTable(fatSectors);
    // Entries past the end of the file are dropped, so chain() rejects any sector number the file
    // does not have.
    fat.resize(std::min<qint64>(fat.size(), sectorCount_));

    // The directory, one sector at a time: the root entry (the mini stream) and the stream.
    DirectoryEntry root;
    DirectoryEntry stream;
    // The index in `names` of the best match so far, with names.size() meaning none. Earlier names
    // win whatever the directory order: for names {A, B}, a B found first gives 1 and a later A
    // replaces it with 0.
    int rank = int(names.size());
    bool first = true;
    for (quint32 sector : chain(fat, header.firstDirectory(), -1)) {
        const QByteArray bytes = readAt((qint64(sector) + 1) * sectorSize, sectorSize);
        for (qint64 at = 0; at < sectorSize; at += DirectoryEntrySize) {
            const DirectoryEntry entry = EntryAt(bytes, at, header.version4());
            if (first)
                root = entry;
            first = false;
            if (entry.type != 2)
                continue;
            // Only names better than the current match are tried, so of two streams with the same
            // name the first is kept.
            for (int i = 0; i < rank; ++i)
                if (entry.name.compare(names.at(i), Qt::CaseInsensitive) == 0) {
                    stream = entry;
                    rank = i;
                }
        }
    }
    if (root.type != 5)
        RaiseDamaged(QStringLiteral("目录无效"));
    if (rank == names.size())
        return; // no such stream
    // Checked before any chain is followed, as the size decides how many sectors are collected.
    if (stream.size > maxSize || stream.size > fileSize_)
        RaiseDamaged(QStringLiteral("数据流过大"));
    name_ = names.at(rank);
    size_ = stream.size;
    if (size_ == 0)
        return;
    if (size_ >= MiniStreamCutoff) {
        pieceSize_ = int(sectorSize);
        // The sector count is rounded up: 10000 bytes in 512-byte sectors take (10000 + 511) / 512
        // = 20.
        for (quint32 sector : chain(fat, stream.start, (size_ + sectorSize - 1) / sectorSize))
            pieces_.push_back((qint64(sector) + 1) * sectorSize);
        return;
    }
    // A small stream lies in mini sectors of 64 bytes within the root entry's mini stream.
    pieceSize_ = 1 << MiniShift;
    if (root.size > fileSize_)
        RaiseDamaged(QStringLiteral("数据流过大"));
    // The mini stream is itself stored in ordinary sectors, so its own chain is needed to turn
    // mini sector numbers into file offsets.
    const QVector<quint32> container =
        chain(fat, root.start, (root.size + sectorSize - 1) / sectorSize);
    QVector<quint32> miniFat = readTable(
        chain(fat, header.firstMiniFat(), std::min<qint64>(header.miniFatSectors(), sectorCount_)));
    // Keeps only entries for mini sectors that lie wholly within the mini stream.
    miniFat.resize(std::min<qint64>(miniFat.size(), root.size >> MiniShift));
    for (quint32 mini : chain(miniFat, stream.start, (size_ + pieceSize_ - 1) / pieceSize_)) {
        const qint64 offset = qint64(mini) << MiniShift;
        const qint64 index = offset / sectorSize;
        if (index >= container.size())
            RaiseDamaged(QStringLiteral("扇区链无效"));
        // With 512-byte sectors, mini sector 10 is at offset 640, which is index 1 and 128 bytes
        // in. If container.at(1) is 4, the piece starts at 5 * 512 + 128 = 2688.
        pieces_.push_back((qint64(container.at(index)) + 1) * sectorSize + offset % sectorSize);
    }
}

// The caller must have checked that the range ends within the file, since a refilled window stops
// at the file's end.
bool CompoundStream::readFile(qint64 offset, char *out, qint64 length)
{
    if (offset < windowStart_ || offset + length > windowStart_ + window_.size()) {
        if (length > WindowBytes) {
            window_.clear();
            return file_.seek(offset) && file_.read(out, length) == length;
        }
        // The window starts at a multiple of WindowBytes and spans two of them, so a request of up
        // to WindowBytes fits wherever it begins in the first half.
        const qint64 start = offset - offset % WindowBytes;
        const qint64 size = std::min<qint64>(2 * WindowBytes, fileSize_ - start);
        window_.resize(size);
        windowStart_ = start;
        if (!file_.seek(start) || file_.read(window_.data(), size) != size) {
            // Emptied so that a later call cannot be served from a window that was only partly
            // filled.
            window_.clear();
            return false;
        }
    }
    std::memcpy(out, window_.constData() + (offset - windowStart_), size_t(length));
    return true;
}

// On false, `out` may already hold the pieces read before the failure.
bool CompoundStream::read(qint64 position, char *out, qint64 length)
{
    // Keeping the range within `size_` also keeps the index into `pieces_` valid below.
    if (position < 0 || length < 0 || position + length > size_)
        return false;
    while (length > 0) {
        const qint64 piece = position / pieceSize_;
        const qint64 within = position % pieceSize_;
        // A request is split at piece borders, as neighbouring pieces may lie far apart in the
        // file. With 512-byte pieces, 100 bytes from position 1000 become 24 from piece 1 and 76
        // from piece 2.
        const qint64 n = std::min<qint64>(length, pieceSize_ - within);
        const qint64 offset = pieces_.at(piece) + within;
        // The last sector may be cut short by the end of the file; the bytes it does have can
        // still be read.
        if (offset + n > fileSize_ || !readFile(offset, out, n))
            return false;
        bytesRead_ += n;
        out += n;
        position += n;
        length -= n;
    }
    return true;
}
