#include "import/XlsxPackage.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

#include "common/AppException.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

// The pieces a part is unpacked in.
constexpr int ChunkSize = 64 * 1024;

// A part's relationships are a few for each sheet.
constexpr int MaxRelationships = WorkbookLimits::MaxSheets * 2;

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

// A part's bytes, unpacked from its zip entry as the XML reader asks for them. A part stating a
// size past MaxPartBytes is refused before it is unpacked; one that unpacks past the size it
// states is refused there, before what it unpacked to is parsed. Its checksum and size are
// checked at its end.
class PartBytes
{
  public:
    PartBytes(const XlsxPackage &package, const QString &name)
        : entry_(EntryOf(package, name)), bytes_(package.zip(), *entry_, name)
    {
        // Unpacking never goes past the stated size, which the reader has found possible.
        if (entry_->size > quint64(WorkbookLimits::MaxPartBytes))
            RaiseDamagedWorkbook(QStringLiteral("部件过大 %1").arg(name));
    }

    // The next unpacked bytes, at most `room` of them; 0 at the end of the part.
    qint64 read(char *out, qint64 room) { return bytes_.read(out, room); }

  private:
    static const ZipEntry *EntryOf(const XlsxPackage &package, const QString &name)
    {
        const ZipEntry *entry = package.entryOf(name);
        if (!entry)
            RaiseDamagedWorkbook(QStringLiteral("缺少部件 %1").arg(name));
        return entry;
    }

    const ZipEntry *entry_;
    ZipEntryReader bytes_;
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
