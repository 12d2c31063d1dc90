/*
 * Turns a print style from XML into pages, bands and objects in memory, and back into XML. Loading
 * runs from a path to an open descriptor to bytes, and every way in ends in loadFromBytes, where a
 * Reader fills a scratch document that replaces the current one only when nothing failed. toBytes
 * and WriteObject are the mirror of Reader: an attribute they leave out must be one whose fallback
 * in Reader gives the same value. The two tables of names below serve both directions. The find
 * methods hand out pointers into the document's own lists.
 */
#include "printing/ReportDocument.h"

#include "common/FailureReasons.h"
#include "common/ReadByRule.h"
#include "common/WholeFile.h"
#include "printing/ReportExpression.h"

#include <QBuffer>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace
{

// Written by toBytes and required by Reader::read, so changing it makes the styles already stored
// unreadable.
const QString RootElement = QStringLiteral("QvnReport");

struct BandTypeEntry {
    BandType type;
    const char *name;
};
// These names are part of the file format: readBand looks up the type by name and BandTypeName the
// name by type. A band type without an entry here would be written with an empty name, which
// readBand refuses.
const BandTypeEntry BandTypeNames[] = {
    {BandType::ReportTitle, "ReportTitle"},
    {BandType::PageHeader, "PageHeader"},
    {BandType::ColumnHeader, "ColumnHeader"},
    {BandType::MasterData, "MasterData"},
    {BandType::Footer, "Footer"},
    {BandType::ReportSummary, "ReportSummary"},
    {BandType::PageFooter, "PageFooter"},
};

// The position in this array is the numeric value of ObjectKind: readObject casts the index to the
// kind and WriteObject indexes with the kind. The order must follow the enum, and a new element
// also needs the loop limit in readObject raised.
const char *const ObjectElements[] = {"Text", "Line", "Rect", "Picture"};

bool PageSizeAllowed(double mm)
{
    return std::isfinite(mm) && mm > 0 && mm <= MaxPageSideMm;
}

// Reads a style in one forward pass. Each method that reads an element starts with xml_ on its
// start tag and leaves it on the matching end tag, so that the caller's loop goes on with the next
// sibling. Refusals inside the tree are raised as errors on xml_: from then on
// readNextStartElement returns false, the loops unwind, and read() reports the error once.
class Reader
{
  public:
    explicit Reader(const QByteArray &bytes) : xml_(bytes) {}

    // Answers "" or the text for the operator. On failure doc may already hold some pages, so it
    // has to be a document the caller can throw away, as loadFromBytes does.
    QString read(ReportDocument &doc)
    {
        // Empty input has no start element and ends here too. readTemplate in PrintStyles.cpp
        // relies on this when it hands on a file that is too large as empty bytes.
        if (!xml_.readNextStartElement() || xml_.name() != RootElement)
            return QStringLiteral("不是本系统的打印样式文件！");
        // toInt gives 0 for a missing or non-numeric version, which the lower bound then refuses.
        const int version = xml_.attributes().value(QLatin1String("version")).toInt();
        if (version < 1 || version > ReportDocument::FormatVersion)
            return QStringLiteral("打印样式文件的版本（%1）不受支持！").arg(version);
        // Unknown elements are skipped with everything inside them and do not fail the load. They
        // are not kept, so saving the document again drops them.
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("Page"))
                doc.pages.push_back(readPage());
            else if (xml_.name() == QLatin1String("Start"))
                doc.startExpressions = readStartExpressions();
            else
                xml_.skipCurrentElement();
        }
        // The loop ends in the same way at the closing root tag and at an error, so only this test
        // tells a complete style from a damaged or refused one.
        if (xml_.hasError())
            return QStringLiteral("打印样式文件已损坏：%1（第%2行）")
                .arg(XmlErrorText(xml_.error(), xml_.errorString()))
                .arg(xml_.lineNumber());
        return {};
    }

  private:
    // A style whose expressions nest too deep for the report engine is refused as damaged.
    void refuseDeepNesting(bool tooDeep)
    {
        if (tooDeep)
            xml_.raiseError(QStringLiteral("表达式嵌套过深（最多%1层）").arg(MaxExpressionDepth));
    }

    QString readStartExpressions()
    {
        // readElementText moves on to the end tag and raises an error if it meets a child element.
        const QString text = xml_.readElementText();
        // One expression per line. Trimming serves the nesting check alone: the text is returned
        // as it was read, with blank lines and indentation.
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
            refuseDeepNesting(NestsTooDeep(line.trimmed()));
        return text;
    }

    // The fallback stands in for a missing attribute and also for one that is no number, so
    // width="abc" gives a page 210 mm wide rather than an error.
    double num(const char *name, double fallback) const
    {
        const auto v = xml_.attributes().value(QLatin1String(name));
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? d : fallback;
    }
    // A missing or empty attribute gives the fallback; any other value except "0" counts as true.
    bool flag(const char *name, bool fallback) const
    {
        const auto v = xml_.attributes().value(QLatin1String(name));
        return v.isEmpty() ? fallback : v != QLatin1String("0");
    }
    QString text(const char *name) const
    {
        return xml_.attributes().value(QLatin1String(name)).toString();
    }
    // The fallback covers a missing or empty attribute only. A name QColor does not know gives an
    // invalid colour, not the fallback.
    QColor colour(const char *name, const QColor &fallback) const
    {
        const QString v = text(name);
        return v.isEmpty() ? fallback : QColor(v);
    }

    // The fallbacks describe an upright A4 page, 210 by 297 mm, with margins of 10 mm. Bands and
    // objects placed directly on the page go into separate lists, so their order relative to one
    // another in the file is not kept.
    ReportPage readPage()
    {
        ReportPage page;
        page.name = text("name");
        page.width = num("width", 210);
        page.height = num("height", 297);
        page.landscape = flag("landscape", false);
        page.marginLeft = num("marginLeft", 10);
        page.marginTop = num("marginTop", 10);
        page.marginRight = num("marginRight", 10);
        page.marginBottom = num("marginBottom", 10);
        // With width="0" the error is raised here, the loop below does not start, and read()
        // discards the style.
        if (!PageSizeAllowed(page.width) || !PageSizeAllowed(page.height))
            xml_.raiseError(QStringLiteral("页面大小%1×%2毫米超出范围（每边最多%3毫米）")
                                .arg(page.width)
                                .arg(page.height)
                                .arg(MaxPageSideMm));
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("Band"))
                page.bands.push_back(readBand());
            else if (isObject())
                page.objects.push_back(readObject());
            else
                xml_.skipCurrentElement();
        }
        return page;
    }

    bool isObject() const
    {
        for (const char *element : ObjectElements)
            if (xml_.name() == QLatin1String(element))
                return true;
        return false;
    }

    ReportBand readBand()
    {
        ReportBand band;
        band.name = text("name");
        const QString type = text("type");
        bool known = false;
        for (const auto &entry : BandTypeNames)
            if (type == QLatin1String(entry.name)) {
                band.type = entry.type;
                known = true;
            }
        // Unlike an unknown element, an unknown band type fails the whole load. A missing type
        // attribute reads as "" and is refused as well.
        if (!known)
            xml_.raiseError(QStringLiteral("未知的数据带类型“%1”").arg(type));
        band.height = num("height", 10);
        band.visible = flag("visible", true);
        band.dataSet = text("dataSet");
        band.sortKeys = text("sort");
        while (xml_.readNextStartElement()) {
            if (isObject())
                band.objects.push_back(readObject());
            else
                xml_.skipCurrentElement();
        }
        return band;
    }

    ReportObject readObject()
    {
        ReportObject o;
        // The caller has checked isObject(), so one of the four names matches.
        for (int k = 0; k < 4; ++k)
            if (xml_.name() == QLatin1String(ObjectElements[k]))
                o.kind = ObjectKind(k);
        o.name = text("name");
        o.visible = flag("visible", true);
        o.left = num("left", 0);
        o.top = num("top", 0);
        o.width = num("width", 0);
        o.height = num("height", 0);
        // An empty font name keeps the family that a new ReportObject starts with.
        o.font.family = text("font").isEmpty() ? o.font.family : text("font");
        o.font.pointSize = num("size", 10);
        o.font.bold = flag("bold", false);
        o.font.italic = flag("italic", false);
        o.font.underline = flag("underline", false);
        o.font.color = colour("color", Qt::black);
        o.alignment = alignment();
        o.wordWrap = flag("wrap", false);
        o.autoWidth = flag("autoWidth", false);
        o.centreInBand = flag("centre", false);
        o.numberFormat = text("numberFormat");
        o.dateFormat = text("dateFormat");
        o.frameSides = frameSides(text("frame"));
        o.frameWidth = num("frameWidth", 0.2);
        o.frameColor = colour("frameColor", Qt::black);
        o.fill = colour("fill", QColor());
        // Must come after every attribute has been read: it moves xml_ to the end tag, where the
        // attributes of the start tag are no longer available.
        const QString body = xml_.readElementText();
        // A picture's body is an image file in base64. The result of loadFromData is not checked,
        // so a body that holds no image does not fail the load.
        if (o.kind == ObjectKind::Picture)
            o.picture.loadFromData(QByteArray::fromBase64(body.toLatin1()));
        else
            o.text = body;
        // Expressions are looked for in text objects only, so the nesting limit is not applied to
        // other kinds.
        if (o.kind == ObjectKind::Text)
            refuseDeepNesting(TextNestsTooDeep(o.text));
        return o;
    }

    // Missing or unknown values give left and vertically centred. The horizontal and the vertical
    // flag are combined, so halign="right" with valign="top" gives AlignRight | AlignTop.
    Qt::Alignment alignment() const
    {
        Qt::Alignment a;
        const QString h = text("halign"), v = text("valign");
        a |= h == QLatin1String("center")  ? Qt::AlignHCenter
             : h == QLatin1String("right") ? Qt::AlignRight
                                           : Qt::AlignLeft;
        a |= v == QLatin1String("top")      ? Qt::AlignTop
             : v == QLatin1String("bottom") ? Qt::AlignBottom
                                            : Qt::AlignVCenter;
        return a;
    }

    // Takes "all" or any mix of the letters L, T, R and B in either case; other characters add
    // nothing. "lt" gives FrameLeft | FrameTop, and an empty text gives no frame.
    static int frameSides(const QString &letters)
    {
        // Has to be tested before the letters: read one by one, "all" would set just the left side
        // through its L.
        if (letters.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
            return FrameAll;
        int sides = 0;
        for (QChar c : letters.toUpper())
            sides |= c == u'L'   ? FrameLeft
                     : c == u'T' ? FrameTop
                     : c == u'R' ? FrameRight
                     : c == u'B' ? FrameBottom
                                 : 0;
        return sides;
    }

    QXmlStreamReader xml_;
};

// Visibility, text flags, black colours, empty formats and an absent fill are left out when they
// equal what readObject falls back to. Changing a fallback there changes the meaning of files
// already written without the attribute.
void WriteObject(QXmlStreamWriter &xml, const ReportObject &o)
{
    xml.writeStartElement(QLatin1String(ObjectElements[int(o.kind)]));
    xml.writeAttribute(QStringLiteral("name"), o.name);
    if (!o.visible)
        xml.writeAttribute(QStringLiteral("visible"), QStringLiteral("0"));
    const auto n = [](double d) { return QString::number(d, 'g', 10); };
    xml.writeAttribute(QStringLiteral("left"), n(o.left));
    xml.writeAttribute(QStringLiteral("top"), n(o.top));
    xml.writeAttribute(QStringLiteral("width"), n(o.width));
    xml.writeAttribute(QStringLiteral("height"), n(o.height));
    // Font, wrapping, alignment and formats are written for text objects only; other kinds get the
    // reader's fallbacks when loaded again.
    if (o.kind == ObjectKind::Text) {
        xml.writeAttribute(QStringLiteral("font"), o.font.family);
        xml.writeAttribute(QStringLiteral("size"), n(o.font.pointSize));
        const auto flag = [&](const char *name, bool on) {
            if (on)
                xml.writeAttribute(QLatin1String(name), QStringLiteral("1"));
        };
        flag("bold", o.font.bold);
        flag("italic", o.font.italic);
        flag("underline", o.font.underline);
        flag("wrap", o.wordWrap);
        flag("autoWidth", o.autoWidth);
        flag("centre", o.centreInBand);
        if (o.font.color != Qt::black)
            xml.writeAttribute(QStringLiteral("color"), o.font.color.name());
        // With neither bit set the answer is "left", and below it "center", the same defaults as
        // in Reader::alignment().
        xml.writeAttribute(QStringLiteral("halign"), o.alignment & Qt::AlignHCenter ? "center"
                                                     : o.alignment & Qt::AlignRight ? "right"
                                                                                    : "left");
        xml.writeAttribute(QStringLiteral("valign"), o.alignment & Qt::AlignTop      ? "top"
                                                     : o.alignment & Qt::AlignBottom ? "bottom"
                                                                                     : "center");
        if (!o.numberFormat.isEmpty())
            xml.writeAttribute(QStringLiteral("numberFormat"), o.numberFormat);
        if (!o.dateFormat.isEmpty())
            xml.writeAttribute(QStringLiteral("dateFormat"), o.dateFormat);
    }
    if (o.frameSides) {
        // Sides are written as letters in the fixed order L, T, R, B, never as "all": left and
        // bottom give "LB".
        QString sides;
        for (auto [bit, letter] :
             {std::pair{FrameLeft, 'L'}, {FrameTop, 'T'}, {FrameRight, 'R'}, {FrameBottom, 'B'}})
            if (o.frameSides & bit)
                sides += QLatin1Char(letter);
        xml.writeAttribute(QStringLiteral("frame"), sides);
    }
    xml.writeAttribute(QStringLiteral("frameWidth"), n(o.frameWidth));
    if (o.frameColor != Qt::black)
        xml.writeAttribute(QStringLiteral("frameColor"), o.frameColor.name());
    if (o.fill.isValid())
        xml.writeAttribute(QStringLiteral("fill"), o.fill.name());
    // The picture is encoded anew as PNG whatever format it was loaded from. Base64 is plain
    // ASCII, so the Latin-1 conversion loses nothing.
    if (o.kind == ObjectKind::Picture && !o.picture.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        o.picture.save(&buffer, "PNG");
        xml.writeCharacters(QString::fromLatin1(png.toBase64()));
    } else if (o.kind == ObjectKind::Text) {
        xml.writeCharacters(o.text);
    }
    xml.writeEndElement();
}

} // namespace

// Empty for a type that has no entry in BandTypeNames.
QString BandTypeName(BandType type)
{
    for (const auto &entry : BandTypeNames)
        if (entry.type == type)
            return QLatin1String(entry.name);
    return {};
}

// ReportExpressionCache must be a complete type here, for make_unique and for the destructor of
// the unique_ptr.
ReportDocument::ReportDocument() : expressions_(std::make_unique<ReportExpressionCache>()) {}
ReportDocument::~ReportDocument() = default;

// The cache belongs to one document and is not shared: a copy takes the pages and start
// expressions and begins with an empty cache.
ReportDocument::ReportDocument(const ReportDocument &other)
    : pages(other.pages), startExpressions(other.startExpressions),
      expressions_(std::make_unique<ReportExpressionCache>())
{
}

// The old cache is dropped because it was built up for the content being replaced. Pointers
// obtained earlier from findObject or findBand must not be used after an assignment, and so not
// after a successful load.
ReportDocument &ReportDocument::operator=(const ReportDocument &other)
{
    pages = other.pages;
    startExpressions = other.startExpressions;
    expressions_ = std::make_unique<ReportExpressionCache>();
    return *this;
}

// Any failure to open gives the same text, without the reason. StyleImportRefusal therefore asks
// UnreadableFileText first and tries to load the file afterwards.
QString ReportDocument::load(const QString &path)
{
    // Under the rule for links: a style another member of a group share linked elsewhere is
    // never read.
    const FileForReading file = OpenFileByRule(path);
    if (!file.ok())
        return QStringLiteral("样式文件不存在或丢失！");
    return loadOpened(file.fd.fd(), file.info.st_size);
}

// `size` is the caller's measurement and spares reading a file known to be too large; a file of
// exactly MaxStyleFileBytes is accepted.
QString ReportDocument::loadOpened(int fd, qint64 size)
{
    // Shifting by 20 bits turns bytes into whole megabytes: 8388608 would be shown as 8.
    const QString tooLarge =
        QStringLiteral("打印样式文件已损坏：文件过大（最多%1MB）").arg(MaxStyleFileBytes >> 20);
    if (size > MaxStyleFileBytes)
        return tooLarge;
    QByteArray bytes;
    if (!ReadOpenedFile(fd, MaxStyleFileBytes, bytes).isEmpty())
        return QStringLiteral("样式文件不存在或丢失！");
    // Tested again on what was really read, because the file can have grown since its size was
    // taken.
    if (bytes.size() > MaxStyleFileBytes)
        return tooLarge;
    return loadFromBytes(bytes);
}

// Parses into a separate document, so a failed load leaves this one as it was. saveNew in
// PrintStyles.cpp uses it on a temporary document to check the very bytes it then writes.
QString ReportDocument::loadFromBytes(const QByteArray &bytes)
{
    ReportDocument fresh;
    const QString failure = Reader(bytes).read(fresh);
    if (failure.isEmpty())
        *this = fresh;
    return failure;
}

// Always writes the current FormatVersion, so a style loaded from an older version is stored as
// the current one.
QByteArray ReportDocument::toBytes() const
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    // The line breaks and indentation between elements do no harm on reading: readNextStartElement
    // passes over them.
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(RootElement);
    xml.writeAttribute(QStringLiteral("version"), QString::number(FormatVersion));
    if (!startExpressions.isEmpty())
        xml.writeTextElement(QStringLiteral("Start"), startExpressions);
    const auto n = [](double d) { return QString::number(d, 'g', 10); };
    for (const ReportPage &page : pages) {
        xml.writeStartElement(QStringLiteral("Page"));
        xml.writeAttribute(QStringLiteral("name"), page.name);
        xml.writeAttribute(QStringLiteral("width"), n(page.width));
        xml.writeAttribute(QStringLiteral("height"), n(page.height));
        xml.writeAttribute(QStringLiteral("landscape"), page.landscape ? "1" : "0");
        xml.writeAttribute(QStringLiteral("marginLeft"), n(page.marginLeft));
        xml.writeAttribute(QStringLiteral("marginTop"), n(page.marginTop));
        xml.writeAttribute(QStringLiteral("marginRight"), n(page.marginRight));
        xml.writeAttribute(QStringLiteral("marginBottom"), n(page.marginBottom));
        for (const ReportBand &band : page.bands) {
            xml.writeStartElement(QStringLiteral("Band"));
            xml.writeAttribute(QStringLiteral("name"), band.name);
            xml.writeAttribute(QStringLiteral("type"), BandTypeName(band.type));
            xml.writeAttribute(QStringLiteral("height"), n(band.height));
            if (!band.visible)
                xml.writeAttribute(QStringLiteral("visible"), QStringLiteral("0"));
            if (!band.dataSet.isEmpty())
                xml.writeAttribute(QStringLiteral("dataSet"), band.dataSet);
            if (!band.sortKeys.isEmpty())
                xml.writeAttribute(QStringLiteral("sort"), band.sortKeys);
            for (const ReportObject &o : band.objects)
                WriteObject(xml, o);
            xml.writeEndElement();
        }
        for (const ReportObject &o : page.objects)
            WriteObject(xml, o);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// Answers true when written. *failure is set only on failure and otherwise left untouched, so
// callers must go by the return value; it may be null.
bool ReportDocument::save(const QString &path, QString *failure) const
{
    const QString written = WriteWholeFile(path, toBytes());
    if (!written.isEmpty() && failure)
        *failure = WriteFailureText(path, written);
    return written.isEmpty();
}

// Ignores case and returns the first match, page by page, with objects in bands before those
// placed directly on the page; null when there is none. The pointer leads into this document's
// lists, so treat it as valid only until they change.
ReportObject *ReportDocument::findObject(const QString &name)
{
    for (ReportPage &page : pages) {
        for (ReportBand &band : page.bands)
            for (ReportObject &o : band.objects)
                if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &o;
        for (ReportObject &o : page.objects)
            if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                return &o;
    }
    return nullptr;
}

// The same matching and pointer lifetime as findObject, for bands.
ReportBand *ReportDocument::findBand(const QString &name)
{
    for (ReportPage &page : pages)
        for (ReportBand &band : page.bands)
            if (band.name.compare(name, Qt::CaseInsensitive) == 0)
                return &band;
    return nullptr;
}

// Takes the lowest free number from 1, with objects and bands sharing one set of names regardless
// of case: if "Text1" and a band "text2" exist, the prefix "Text" gives "Text3". The name is not
// reserved, so a second call returns it again until something bearing it has been added.
QString ReportDocument::uniqueName(const QString &prefix) const
{
    // The find methods are not const because they return pointers that allow changes; here their
    // results are only compared with null.
    auto *self = const_cast<ReportDocument *>(this);
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!self->findObject(name) && !self->findBand(name))
            return name;
    }
}
