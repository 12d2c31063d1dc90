#include "import/XlsxPackage.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

#include "common/AppException.h"
#include "import/PartXml.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

// A part's relationships are a few for each sheet.
constexpr int MaxRelationships = WorkbookLimits::MaxSheets * 2;

// An attribute's value as a text kept from the package's structure; empty when there is none.
QString AttributeText(const XmlAttributes &attributes, const char *name)
{
    const char *value = attributes.value(name);
    return value ? QString::fromUtf8(value).left(MaxNameChars) : QString();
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
        : work_(package.work()), entry_(EntryOf(package, name)),
          bytes_(package.zip(), *entry_, name)
    {
        // Unpacking never goes past the stated size, which the reader has found possible.
        if (entry_->size > quint64(WorkbookLimits::MaxPartBytes))
            RaiseDamagedWorkbook(QStringLiteral("部件过大 %1").arg(name));
    }

    // The next unpacked bytes, at most `room` of them; 0 at the end of the part.
    qint64 read(char *out, qint64 room) { return bytes_.read(out, room); }

    // Adds the work of the part's reading to the package's counts, when it keeps them.
    void countWork(bool parsed, qint64 scannedBytes) const
    {
        if (!work_)
            return;
        WorkbookReadWork::Part &part = work_->parts[entry_->name];
        part.parses += parsed ? 1 : 0;
        part.unpackedBytes += qint64(bytes_.unpacked());
        part.scannedBytes += scannedBytes;
    }

  private:
    static const ZipEntry *EntryOf(const XlsxPackage &package, const QString &name)
    {
        const ZipEntry *entry = package.entryOf(name);
        if (!entry)
            RaiseDamagedWorkbook(QStringLiteral("缺少部件 %1").arg(name));
        return entry;
    }

    WorkbookReadWork *work_;
    const ZipEntry *entry_;
    ZipEntryReader bytes_;
};

// The parts of PartXml that hold the part's bytes; the rest is in PartXml.cpp.
PartXml::PartXml(const XlsxPackage &package, const QString &name)
    : name_(name), bytes_(std::make_unique<PartBytes>(package, name))
{
    createParser();
}

PartXml::~PartXml()
{
    bytes_->countWork(parsed_, scanned_);
}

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
    partName_ = name;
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

QString RelationshipsPartName(const QString &source)
{
    const qsizetype slash = source.lastIndexOf(u'/');
    return source.left(slash + 1) + QStringLiteral("_rels/") + source.mid(slash + 1) +
           QStringLiteral(".rels");
}

void PartRoles::take(const QString &part, const QString &role)
{
    const ZipEntry *entry = package_.entryOf(part);
    if (!entry)
        return;
    const auto known = roles_.constFind(entry);
    if (known != roles_.cend())
        RaiseDamagedWorkbook(QStringLiteral("部件 %1 同时用作%2和%3").arg(part, *known, role));
    roles_.insert(entry, role);
}
