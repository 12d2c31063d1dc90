#pragma once
// The zip container of an xlsx package, read here rather than by a zip library so that what a
// file costs follows its bytes. The end record is looked for once, backwards through the file's
// last 64 KiB: the last well-formed one whose central directory fits in the file before it is
// taken (the zip64 end record and locator included), without reading any directory to judge a
// candidate. The directory is then read once. What no writer makes is refused before any entry
// is unpacked: entries whose data ranges overlap or that share a local header (each packed byte
// belongs to one entry, so the parts unpack to at most deflate's own limit of about 1,032 times
// the file), data running past the directory, and two entries of one name. An entry's bytes are
// unpacked piece by piece with zlib from the file, stored and deflated entries only, and are
// checked against the sizes and checksum of the directory.
#include <QFile>
#include <QHash>
#include <QString>
#include <QVector>

#include <zlib.h>

struct ZipEntry {
    QString name;
    quint16 flags = 0;
    quint16 method = 0; // 0 stored, 8 deflated
    quint32 crc = 0;
    quint64 packedSize = 0;
    quint64 size = 0;        // unpacked
    quint64 localHeader = 0; // where its local header begins
    quint64 dataLimit = 0;   // where the next entry's local header, or the directory, begins

    // An encrypted entry, by the traditional or the strong encryption flag.
    bool encrypted() const { return (flags & 0x41) != 0; }
};

class ZipDirectory
{
  public:
    // A package holds a few dozen entries; the count is checked before the directory is read.
    static constexpr quint64 MaxEntries = 100000;

    // Opens the file and reads its directory. Throws AppException when the file cannot be
    // opened, and the damaged workbook's message when it is no zip file or one of the shapes
    // above.
    explicit ZipDirectory(const QString &path);
    ZipDirectory(const ZipDirectory &) = delete;
    ZipDirectory &operator=(const ZipDirectory &) = delete;

    const QVector<ZipEntry> &entries() const { return entries_; }
    // The entry of this name, else one whose name differs only in case; null when none.
    const ZipEntry *find(const QString &name) const;

    // Where the entry's packed data begins, after its local header. Throws the damaged
    // workbook's message naming `name` when the header is not there or the data does not fit
    // before the next entry.
    quint64 dataStart(const ZipEntry &entry, const QString &name) const;
    // Reads up to `room` bytes at `offset`; fewer at the end of the file, -1 on an error.
    qint64 readAt(quint64 offset, char *out, qint64 room) const;
    // The bytes read from the file so far, the directory's included.
    qint64 bytesRead() const { return bytesRead_; }

  private:
    struct EndRecord {
        quint64 entries = 0;
        quint64 directorySize = 0;
        quint64 directoryOffset = 0;
    };
    bool findEndRecord(EndRecord &end) const;
    bool readEndRecord(const QByteArray &tail, qint64 tailStart, qsizetype at,
                       EndRecord &end) const;
    void readDirectory(const EndRecord &end);
    void checkPlaces(quint64 directoryOffset);
    void index();

    QFile file_;
    qint64 fileSize_ = 0;
    mutable qint64 bytesRead_ = 0;
    QVector<ZipEntry> entries_;
    QHash<QString, qsizetype> byName_;
    QHash<QString, qsizetype> byFoldedName_; // lower case; the first entry of each
};

// The bytes of one entry, unpacked as they are asked for. Unpacking stops as soon as it passes
// the size that the directory states; the checksum and size are checked at the end. Every fault
// raises the damaged workbook's message naming `name` (the part as the caller asked for it).
class ZipEntryReader
{
  public:
    ZipEntryReader(const ZipDirectory &zip, const ZipEntry &entry, const QString &name);
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader &) = delete;
    ZipEntryReader &operator=(const ZipEntryReader &) = delete;

    // The next unpacked bytes, at most `room` of them; 0 at the end of the entry.
    qint64 read(char *out, qint64 room);
    // The bytes unpacked so far.
    quint64 unpacked() const { return unpacked_; }

  private:
    [[noreturn]] void raiseUnreadable() const;
    qint64 copyInto(char *out, qint64 room);
    qint64 inflateInto(char *out, qint64 room);

    const ZipDirectory &zip_;
    QString name_;
    quint32 statedCrc_;
    quint64 statedSize_;
    quint64 next_;       // where the next packed byte lies in the file
    quint64 packedLeft_; // packed bytes not yet taken
    bool deflated_;
    z_stream stream_{};
    char input_[16 * 1024];
    quint64 unpacked_ = 0;
    uLong crc_ = crc32(0L, Z_NULL, 0);
    bool ended_ = false;
};
