#pragma once
// Zip files assembled byte by byte, for the layouts that the tests must control: packages laid
// out as a given writer lays them out (data descriptors, zip64 records and fields), and the
// shapes that no zip library writes (central entries sharing one local entry, end records in the
// archive comment).
#include <QByteArray>
#include <QVector>

#include <algorithm>

#include <zlib.h>

// Raw deflate at the given level, as zip entries hold it. With a block size, the data is packed
// in blocks of that size, each ended by a sync flush and packed on its own with the 32 KiB
// before it as its dictionary, as writers that pack blocks in parallel do.
inline QByteArray Deflated(const QByteArray &data, int level = Z_DEFAULT_COMPRESSION,
                           qsizetype blockSize = 0)
{
    if (blockSize <= 0)
        blockSize = std::max<qsizetype>(data.size(), 1);
    QByteArray out;
    for (qsizetype at = 0; at < std::max<qsizetype>(data.size(), 1); at += blockSize) {
        z_stream stream{};
        deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        const qsizetype window = std::min<qsizetype>(at, 32 * 1024);
        if (window > 0)
            deflateSetDictionary(&stream,
                                 reinterpret_cast<const Bytef *>(data.constData() + at - window),
                                 uInt(window));
        const qsizetype length = std::min(blockSize, data.size() - at);
        QByteArray block(qsizetype(deflateBound(&stream, uLong(length))) + 16, Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData() + at));
        stream.avail_in = uInt(length);
        stream.next_out = reinterpret_cast<Bytef *>(block.data());
        stream.avail_out = uInt(block.size());
        deflate(&stream, at + length >= data.size() ? Z_FINISH : Z_SYNC_FLUSH);
        out += block.left(qsizetype(stream.total_out));
        deflateEnd(&stream);
    }
    return out;
}

// How an entry of ZipBytes is written.
struct ZipEntryOptions {
    enum Method { Stored = 0, Deflate = 8 };
    Method method = Deflate;
    int level = Z_DEFAULT_COMPRESSION;
    qsizetype blockSize = 0; // of Deflated
    // Sizes and checksum after the data, the local header's left zero (as streaming writers do).
    bool dataDescriptor = false;
    // Sizes written as all ones in the central directory, the real ones in a zip64 field.
    bool zip64Sizes = false;
};

class ZipBytes
{
  public:
    using Method = ZipEntryOptions::Method;
    using Options = ZipEntryOptions;
    static constexpr Method Stored = ZipEntryOptions::Stored;
    static constexpr Method Deflate = ZipEntryOptions::Deflate;

    // Writes a local header and the entry's data; answers the local entry's number.
    int addLocal(const QByteArray &name, const QByteArray &content, const Options &options)
    {
        const QByteArray packed = options.method == Deflate
                                      ? Deflated(content, options.level, options.blockSize)
                                      : content;
        const Local local = localOf(quint32(bytes_.size()), content, packed, options);
        bytes_ += LocalHeader(name, local);
        bytes_ += packed;
        if (options.dataDescriptor)
            u32(0x08074b50).u32(local.crc).u32(local.packedSize).u32(local.size);
        locals_ << local;
        return int(locals_.size() - 1);
    }
    // Writes bytes of any kind.
    void addBytes(const QByteArray &bytes) { bytes_ += bytes; }
    qsizetype size() const { return bytes_.size(); }
    // A local entry whose header and data the bytes written so far hold at `offset`.
    int declareLocal(qsizetype offset, const QByteArray &content, const QByteArray &packed,
                     const Options &options = {})
    {
        locals_ << localOf(quint32(offset), content, packed, options);
        return int(locals_.size() - 1);
    }
    // The local header of an entry of the given content and packed bytes.
    static QByteArray LocalHeader(const QByteArray &name, const QByteArray &content,
                                  const QByteArray &packed, const Options &options = {})
    {
        return LocalHeader(name, localOf(0, content, packed, options));
    }
    int addLocal(const QByteArray &name, const QByteArray &content)
    {
        return addLocal(name, content, Options());
    }

    // A central directory entry of the name for the local entry `local`.
    void addCentral(const QByteArray &name, int local) { centrals_.push_back({name, local}); }

    // An entry of both records.
    void add(const QByteArray &name, const QByteArray &content, const Options &options = {})
    {
        addCentral(name, addLocal(name, content, options));
    }

    // The file: the entries written so far, the central directory, and the end record with the
    // comment (the end record of zip64 and its locator before it when asked).
    QByteArray finish(const QByteArray &comment = {}, bool zip64End = false)
    {
        QByteArray out = bytes_;
        const quint32 directoryOffset = quint32(out.size());
        bytes_.clear();
        for (const Central &central : centrals_) {
            const Local &local = locals_.at(central.local);
            const bool zip64 = local.options.zip64Sizes;
            u32(0x02014b50).u16(0x031E).u16(zip64 ? 45 : 20);
            u16(quint16(0x0800 | (local.options.dataDescriptor ? 0x0008 : 0)));
            u16(local.options.method).u16(0).u16(0x5B61).u32(local.crc);
            u32(zip64 ? 0xFFFFFFFF : local.packedSize).u32(zip64 ? 0xFFFFFFFF : local.size);
            u16(quint16(central.name.size())).u16(zip64 ? 20 : 0).u16(0).u16(0).u16(0);
            u32(0x81A40000).u32(local.offset);
            bytes_ += central.name;
            if (zip64)
                u16(0x0001).u16(16).u64(local.size).u64(local.packedSize);
        }
        out += bytes_;
        const quint32 directorySize = quint32(bytes_.size());
        bytes_.clear();
        const quint64 entries = quint64(centrals_.size());
        if (zip64End) {
            const quint32 recordOffset = quint32(out.size());
            u32(0x06064b50).u64(44).u16(0x031E).u16(45).u32(0).u32(0);
            u64(entries).u64(entries).u64(directorySize).u64(directoryOffset);
            u32(0x07064b50).u32(0).u64(recordOffset).u32(1);
        }
        u32(0x06054b50).u16(0).u16(0).u16(quint16(entries)).u16(quint16(entries));
        u32(directorySize).u32(directoryOffset).u16(quint16(comment.size()));
        out += bytes_ + comment;
        bytes_.clear();
        return out;
    }

  private:
    struct Local {
        quint32 offset = 0;
        quint32 crc = 0;
        quint32 packedSize = 0;
        quint32 size = 0;
        Options options;
    };

    static Local localOf(quint32 offset, const QByteArray &content, const QByteArray &packed,
                         const Options &options)
    {
        return {offset,
                quint32(crc32(0, reinterpret_cast<const Bytef *>(content.constData()),
                              uInt(content.size()))),
                quint32(packed.size()), quint32(content.size()), options};
    }
    static QByteArray LocalHeader(const QByteArray &name, const Local &local)
    {
        ZipBytes header;
        const quint16 flags = quint16(0x0800 | (local.options.dataDescriptor ? 0x0008 : 0));
        header.u32(0x04034b50).u16(20).u16(flags).u16(local.options.method).u16(0).u16(0x5B61);
        if (local.options.dataDescriptor)
            header.u32(0).u32(0).u32(0);
        else
            header.u32(local.crc).u32(local.packedSize).u32(local.size);
        header.u16(quint16(name.size())).u16(0);
        return header.bytes_ + name;
    }
    struct Central {
        QByteArray name;
        int local;
    };

    ZipBytes &u16(quint16 v)
    {
        bytes_.append(char(v & 0xFF)).append(char(v >> 8));
        return *this;
    }
    ZipBytes &u32(quint32 v) { return u16(quint16(v & 0xFFFF)).u16(quint16(v >> 16)); }
    ZipBytes &u64(quint64 v) { return u32(quint32(v)).u32(quint32(v >> 32)); }

    QByteArray bytes_;
    QVector<Local> locals_;
    QVector<Central> centrals_;
};
