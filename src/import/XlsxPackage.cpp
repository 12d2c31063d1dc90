#include "import/XlsxPackage.h"

#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <iterator>

#include <zlib.h>

#include "common/AppException.h"
#include "import/PartXml.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

// A workbook has a few dozen parts. libzip reads the whole central directory when it opens a
// file, a few hundred bytes for each entry, so the count it declares is checked first.
constexpr quint64 MaxZipEntries = 100000;

// A part's relationships are a few for each sheet.
constexpr int MaxRelationships = WorkbookLimits::MaxSheets * 2;

// The entry count of the end-of-central-directory record (or of its zip64 form); 0 when none
// is found, which libzip then refuses on its own.
quint64 DeclaredZipEntries(QFile &file)
{
    const qint64 tailSize = std::min<qint64>(file.size(), 22 + 65535);
    file.seek(file.size() - tailSize);
    const QByteArray tail = file.read(tailSize);
    const qsizetype end = tail.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > tail.size())
        return 0;
    quint64 entries = qFromLittleEndian<quint16>(tail.constData() + end + 10);
    const qsizetype locator = end - 20;
    if (locator >= 0 && tail.mid(locator, 4) == QByteArray("PK\x06\x07", 4)) {
        const qint64 record = qint64(qFromLittleEndian<quint64>(tail.constData() + locator + 8));
        if (record >= 0 && file.seek(record)) {
            const QByteArray zip64 = file.read(56);
            if (zip64.size() == 56 && zip64.startsWith(QByteArray("PK\x06\x06", 4)))
                entries = std::max(entries, qFromLittleEndian<quint64>(zip64.constData() + 32));
        }
    }
    return entries;
}

// Where a part's relationships are listed: "xl/_rels/workbook.xml.rels" for "xl/workbook.xml",
// "_rels/.rels" for the package itself.
QString RelationshipsPartName(const QString &source)
{
    const qsizetype slash = source.lastIndexOf(u'/');
    return source.left(slash + 1) + QStringLiteral("_rels/") + source.mid(slash + 1) +
           QStringLiteral(".rels");
}

// An attribute's value as a text kept from the package's structure; empty when there is none.
QString AttributeText(const XmlAttributes &attributes, const char *name)
{
    const char *value = attributes.value(name);
    return value ? QString::fromUtf8(value).left(MaxNameChars) : QString();
}

} // namespace

XlsxPackage::XlsxPackage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("无法打开文件：%1").arg(path));
    if (DeclaredZipEntries(file) > MaxZipEntries)
        RaiseDamagedWorkbook(QStringLiteral("压缩包条目过多"));
    int error = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive_)
        RaiseDamagedWorkbook(QStringLiteral("无法读取压缩包"));
}

XlsxPackage::~XlsxPackage()
{
    zip_discard(archive_);
}

zip_int64_t XlsxPackage::entryOf(const QString &partName) const
{
    const QByteArray name = partName.toUtf8();
    const zip_int64_t exact = zip_name_locate(archive_, name.constData(), 0);
    return exact >= 0 ? exact : zip_name_locate(archive_, name.constData(), ZIP_FL_NOCASE);
}

// ---------------------------------------------------------------------------------------------

// A part's bytes as its zip entry packs them, unpacked here rather than by libzip so that the
// packed bytes taken so far are known: the part is refused as soon as it unpacks past its
// limits, before what it unpacked to is parsed. Its checksum and size are checked at its end.
class PartBytes
{
  public:
    PartBytes(const XlsxPackage &package, const QString &name) : name_(name)
    {
        const zip_int64_t entry = package.entryOf(name);
        if (entry < 0)
            RaiseDamagedWorkbook(QStringLiteral("缺少部件 %1").arg(name));
        zip_stat_t stat;
        constexpr zip_uint64_t needed =
            ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        if (zip_stat_index(package.zip(), zip_uint64_t(entry), 0, &stat) != 0 ||
            (stat.valid & needed) != needed || stat.encryption_method != ZIP_EM_NONE)
            raiseUnreadable();
        // Spreadsheet writers store or deflate their parts; other methods are left unread.
        if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
            RaiseDamagedWorkbook(QStringLiteral("部件 %1 的压缩方式不受支持").arg(name));
        statedSize_ = stat.size;
        statedCrc_ = stat.crc;
        file_ = zip_fopen_index(package.zip(), zip_uint64_t(entry), ZIP_FL_COMPRESSED);
        if (!file_)
            raiseUnreadable();
        if (stat.comp_method == ZIP_CM_DEFLATE && inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
            zip_fclose(file_);
            raiseUnreadable();
        }
        deflated_ = stat.comp_method == ZIP_CM_DEFLATE;
    }
    ~PartBytes()
    {
        if (deflated_)
            inflateEnd(&stream_);
        zip_fclose(file_);
    }
    PartBytes(const PartBytes &) = delete;
    PartBytes &operator=(const PartBytes &) = delete;

    // The next unpacked bytes, at most `room` of them; 0 at the end of the part.
    qint64 read(char *out, qint64 room)
    {
        if (ended_)
            return 0;
        const qint64 n = deflated_ ? inflateInto(out, room) : copyInto(out, room);
        unpacked_ += n;
        crc_ = crc32(crc_, reinterpret_cast<const Bytef *>(out), uInt(n));
        // The stated size may lie: the limits hold for what is really unpacked.
        if (unpacked_ > WorkbookLimits::MaxPartBytes)
            RaiseDamagedWorkbook(QStringLiteral("部件过大 %1").arg(name_));
        const qint64 packed = deflated_ ? qint64(stream_.total_in) : unpacked_;
        if (unpacked_ > WorkbookLimits::PackingRatioGraceBytes &&
            unpacked_ > WorkbookLimits::MaxPackingRatio * packed)
            RaiseDamagedWorkbook(QStringLiteral("部件压缩比过高 %1").arg(name_));
        if (ended_ && (crc_ != statedCrc_ || zip_uint64_t(unpacked_) != statedSize_))
            raiseUnreadable();
        return n;
    }

  private:
    [[noreturn]] void raiseUnreadable() const
    {
        RaiseDamagedWorkbook(QStringLiteral("无法解压部件 %1").arg(name_));
    }

    qint64 copyInto(char *out, qint64 room)
    {
        const zip_int64_t n = zip_fread(file_, out, zip_uint64_t(room));
        if (n < 0)
            raiseUnreadable();
        ended_ = n == 0;
        return n;
    }

    // Unpacks until some bytes come out or the packed stream ends.
    qint64 inflateInto(char *out, qint64 room)
    {
        stream_.next_out = reinterpret_cast<Bytef *>(out);
        stream_.avail_out = uInt(room);
        while (stream_.avail_out == uInt(room)) {
            if (stream_.avail_in == 0) {
                const zip_int64_t n = zip_fread(file_, input_, sizeof input_);
                if (n <= 0) // an error, or the packed bytes end before their stream does
                    raiseUnreadable();
                stream_.next_in = reinterpret_cast<Bytef *>(input_);
                stream_.avail_in = uInt(n);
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

    QString name_;
    zip_file_t *file_ = nullptr;
    bool deflated_ = false;
    z_stream stream_{};
    char input_[16 * 1024];
    zip_uint64_t statedSize_ = 0;
    zip_uint32_t statedCrc_ = 0;
    qint64 unpacked_ = 0;
    uLong crc_ = crc32(0L, Z_NULL, 0);
    bool ended_ = false;
};

// The parts of PartXml that hold the part's bytes; the rest is in PartXml.cpp.
PartXml::PartXml(const XlsxPackage &package, const QString &name)
    : name_(name), bytes_(std::make_unique<PartBytes>(package, name))
{
    createParser();
}

PartXml::~PartXml() = default;

qint64 PartXml::readBytes(char *out, qint64 room)
{
    return bytes_->read(out, room);
}

// ---------------------------------------------------------------------------------------------

namespace
{

// The relationship elements of a relationships part, those to targets outside the package left
// out.
class RelationshipsReader : public PartReader
{
  public:
    struct Entry {
        QString id;
        QString type;
        QString target;
    };

    RelationshipsReader(const PartXml &part, QVector<Entry> &entries)
        : part_(part), entries_(entries)
    {
    }

    void startElement(const XmlName &name, const XmlAttributes &attributes) override
    {
        if (name.local != "Relationship")
            return;
        const char *mode = attributes.value("TargetMode");
        if (mode && std::strcmp(mode, "External") == 0)
            return;
        if (entries_.size() >= MaxRelationships)
            part_.refuse(QStringLiteral("关系过多"));
        entries_.push_back({AttributeText(attributes, "Id"), AttributeText(attributes, "Type"),
                            AttributeText(attributes, "Target")});
    }
    void endElement(const XmlName &) override {}
    void characters(std::string_view) override {}

  private:
    const PartXml &part_;
    QVector<Entry> &entries_;
};

} // namespace

Relationships::Relationships(const XlsxPackage &package, const QString &source)
{
    const QString name = RelationshipsPartName(source);
    if (!package.has(name))
        return;
    QVector<RelationshipsReader::Entry> entries;
    {
        PartXml part(package, name);
        RelationshipsReader reader(part, entries);
        part.read(reader);
    }
    for (const RelationshipsReader::Entry &entry : std::as_const(entries)) {
        if (!byId_.contains(entry.id))
            byId_.insert(entry.id, list_.size());
        list_.push_back({entry.type, ResolvePartName(source, entry.target)});
    }
}

QString Relationships::partOf(const QString &id) const
{
    const auto at = byId_.constFind(id);
    return at == byId_.cend() ? QString() : list_.at(*at).part;
}

QString Relationships::partOfKind(QLatin1String kind) const
{
    for (const Relationship &r : list_)
        if (r.type.size() > kind.size() && r.type.endsWith(kind) &&
            r.type.at(r.type.size() - kind.size() - 1) == u'/')
            return r.part;
    return {};
}

QString ResolvePartName(const QString &source, const QString &target)
{
    const QString path =
        target.startsWith(u'/') ? target : source.left(source.lastIndexOf(u'/') + 1) + target;
    QStringList segments;
    for (const QString &segment : path.split(u'/')) {
        if (segment == QLatin1String("..")) {
            if (!segments.isEmpty())
                segments.removeLast();
        } else if (!segment.isEmpty() && segment != QLatin1String(".")) {
            segments << segment;
        }
    }
    return segments.join(u'/');
}
