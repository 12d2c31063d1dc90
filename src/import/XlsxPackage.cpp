#include "import/XlsxPackage.h"

#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <iterator>

#include <zlib.h>

#include "common/AppException.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

// The pieces a part is unpacked in.
constexpr int ChunkSize = 64 * 1024;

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

QString AttributeText(const QXmlStreamAttributes &attributes, QLatin1String name)
{
    return attributes.value(name).left(MaxNameChars).toString();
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

PartXml::PartXml(const XlsxPackage &package, const QString &name)
    : name_(name), bytes_(std::make_unique<PartBytes>(package, name)), tagLimits_(name)
{
}

PartXml::~PartXml() = default;

bool PartXml::readNext()
{
    // The reader holds a token whole until it ends; a token this long is no workbook's.
    constexpr qint64 MaxTokenBytes = 4 * 1024 * 1024;
    qint64 fedForToken = 0;
    for (;;) {
        xml_.readNext();
        if (!xml_.hasError())
            break;
        if (xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            RaiseDamagedWorkbook(QStringLiteral("%1：%2").arg(name_, xml_.errorString()));
        if (!feed())
            return false;
        fedForToken += ChunkSize;
        if (fedForToken > MaxTokenBytes)
            RaiseDamagedWorkbook(QStringLiteral("%1：内容过长").arg(name_));
    }
    // A package's parts have no document type definition; the defaults it may declare would
    // be added to every element.
    if (xml_.tokenType() == QXmlStreamReader::DTD)
        RaiseDamagedWorkbook(QStringLiteral("%1：含有文档类型定义").arg(name_));
    // The reader keeps an entry for each open element: the part is refused at the first
    // element past the limit, before those entries can pile up.
    if (xml_.isStartElement() && ++depth_ > WorkbookLimits::MaxPartNesting)
        RaiseDamagedWorkbook(QStringLiteral("%1：元素嵌套过深").arg(name_));
    if (xml_.isEndElement())
        --depth_;
    return !xml_.atEnd();
}

bool PartXml::feed()
{
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    const qint64 n = bytes_->read(chunk.data(), ChunkSize);
    if (n == 0)
        return false;
    chunk.truncate(int(n));
    tagLimits_.scan(chunk.constData(), chunk.size());
    xml_.addData(chunk);
    return true;
}

// ---------------------------------------------------------------------------------------------

void TagLimits::scan(const char *data, qsizetype size)
{
    const char *p = data;
    const char *const end = data + size;
    while (p < end) {
        switch (state_) {
        case State::Text: {
            const void *open = std::memchr(p, '<', size_t(end - p));
            if (!open)
                return;
            p = static_cast<const char *>(open) + 1;
            state_ = State::TagOpen;
            break;
        }
        case State::TagOpen:
            if (*p == '?' || *p == '!') {
                state_ = *p == '?' ? State::Instruction : State::Markup;
                ++p;
            } else {
                startTag(*p == '/');
                if (*p == '/')
                    ++p;
                state_ = State::Tag;
            }
            closers_ = 0;
            break;
        case State::Markup: // after "<!": a comment, a CDATA section or a declaration
            state_ = *p == '-' ? State::Comment : *p == '[' ? State::CData : State::Tag;
            if (state_ == State::Tag) {
                startTag(false);
                declaration_ = true;
            }
            ++p;
            break;
        case State::Comment:
        case State::CData:
        case State::Instruction: {
            const char closer = state_ == State::Comment ? '-' : state_ == State::CData ? ']' : '?';
            const int needed = state_ == State::Instruction ? 1 : 2;
            const char c = *p++;
            if (c == '>' && closers_ >= needed)
                state_ = State::Text;
            closers_ = c == closer ? closers_ + 1 : 0;
            break;
        }
        case State::Value: {
            const void *close = std::memchr(p, quote_, size_t(end - p));
            if (!close)
                return;
            p = static_cast<const char *>(close) + 1;
            state_ = State::Tag;
            break;
        }
        case State::Tag: {
            const char c = *p++;
            if (c == '>') {
                tagEnded();
                state_ = State::Text;
            } else if (c == '"' || c == '\'') {
                quote_ = c;
                state_ = State::Value;
                slashLast_ = false;
            } else if (c == '=') {
                attribute();
                slashLast_ = false;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                afterSpace_ = true;
            } else {
                if (afterSpace_)
                    wordLength_ = 0;
                afterSpace_ = false;
                if (wordLength_ < int(sizeof word_))
                    word_[wordLength_++] = c;
                slashLast_ = c == '/';
            }
            break;
        }
        }
    }
}

void TagLimits::startTag(bool closing)
{
    closingTag_ = closing;
    declaration_ = false;
    slashLast_ = false;
    afterSpace_ = false;
    wordLength_ = 0;
    attributes_ = 0;
    tagDeclarations_ = 0;
}

void TagLimits::attribute()
{
    if (++attributes_ > WorkbookLimits::MaxAttributes)
        RaiseDamagedWorkbook(QStringLiteral("%1：元素属性过多").arg(partName_));
    const QByteArrayView name(word_, wordLength_);
    if (name != "xmlns" && name != "xmlns:")
        return;
    ++tagDeclarations_;
    if (++inScope_ > WorkbookLimits::MaxNamespacesInScope)
        RaiseDamagedWorkbook(QStringLiteral("%1：命名空间过多").arg(partName_));
}

// The declarations of an element stay in scope until its end tag.
void TagLimits::tagEnded()
{
    if (declaration_)
        return;
    if (closingTag_) {
        if (depth_ > 0 && --depth_ < TrackedDepth)
            inScope_ -= declarations_[depth_];
    } else if (slashLast_ || depth_ >= TrackedDepth) {
        inScope_ -= tagDeclarations_; // an empty element, or one the reader refuses as too deep
        depth_ += slashLast_ ? 0 : 1;
    } else {
        declarations_[depth_++] = tagDeclarations_;
    }
}

// ---------------------------------------------------------------------------------------------

Relationships::Relationships(const XlsxPackage &package, const QString &source)
{
    const QString name = RelationshipsPartName(source);
    partName_ = name;
    if (!package.has(name))
        return;
    PartXml part(package, name);
    const QXmlStreamReader &xml = part.xml();
    while (part.readNext()) {
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        if (list_.size() >= MaxRelationships)
            RaiseDamagedWorkbook(QStringLiteral("%1：关系过多").arg(name));
        const QString id = AttributeText(attributes, QLatin1String("Id"));
        if (!byId_.contains(id))
            byId_.insert(id, list_.size());
        list_.push_back(
            {AttributeText(attributes, QLatin1String("Type")),
             ResolvePartName(source, AttributeText(attributes, QLatin1String("Target")))});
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
