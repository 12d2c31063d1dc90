#include "import/PartXml.h"

#include <QByteArray>

#include <algorithm>
#include <new>

#include "import/WorkbookReader.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

// The pieces a part is handed to the parser in.
constexpr int ChunkSize = 64 * 1024;

// The parser holds a token whole until it ends (a tag with its attributes, a comment): a part
// may run on this long without a single event, as no workbook's comes near.
constexpr qint64 MaxTokenBytes = 4 * 1024 * 1024;

// The parser keeps every element and attribute name a part uses, and the name of each open
// element, for the whole part; the names writers use are a few dozen bytes. A namespace's name
// (its URI) is kept while it is in scope and is held to the same length.
constexpr size_t MaxNameBytes = 1024;

// How much of the part the parser is handed next, while it holds `held` bytes of a token that
// the last piece cut. The parser scans such a token again from its start each time it is handed
// more; so each piece is three times what it holds (which then grows fourfold), also where the
// token began in a piece that brought events, and the scans of a token add up to little more
// than its size rather than to its square over the size of a piece. Pieces stop growing where
// the bound of a token would be passed.
qint64 PieceSize(qint64 held)
{
    return std::max<qint64>(ChunkSize, std::min(3 * held, MaxTokenBytes - held));
}

// What a name's one scan tells: whether it is longer than MaxNameBytes (the scan stops there)
// and whether it has a prefix.
struct NameScan {
    bool tooLong = false;
    bool prefixed = false;
};

NameScan ScanName(const char *name)
{
    NameScan scan;
    for (size_t i = 0; name[i]; ++i) {
        if (i == MaxNameBytes)
            return {true, scan.prefixed};
        scan.prefixed = scan.prefixed || name[i] == ':';
    }
    return scan;
}

// The encodings a part's XML declaration may name: the package format's UTF-8 and UTF-16, the
// latter also by its byte order.
bool IsAllowedEncoding(const char *name)
{
    for (const char *allowed : {"UTF-8", "UTF-16", "UTF-16LE", "UTF-16BE"})
        if (qstricmp(name, allowed) == 0)
            return true;
    return false;
}

// The encoding that a part's first four bytes show when it is one the parser would take for
// UTF-8 or UTF-16 (the signatures of UCS-4 and of an EBCDIC XML declaration); null otherwise.
const char *ForeignEncodingOf(const char *bytes, qint64 size)
{
    if (size < 4)
        return nullptr;
    const QByteArrayView first(bytes, 4);
    if (first == QByteArrayView("\x4C\x6F\xA7\x94", 4))
        return "EBCDIC";
    for (const char *ucs4 : {"\x00\x00\xFE\xFF", "\xFF\xFE\x00\x00", "\x00\x00\x00\x3C",
                             "\x3C\x00\x00\x00", "\x00\x00\x3C\x00", "\x00\x3C\x00\x00"})
        if (first == QByteArrayView(ucs4, 4))
            return "UTF-32";
    return nullptr;
}

// Whether the parser's error at the end of a part says only that the part stops short: an
// element, a token or a character left open. Such a part ends where it stops.
bool EndsCutShort(XML_Error code)
{
    return code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
           code == XML_ERROR_PARTIAL_CHAR || code == XML_ERROR_UNCLOSED_CDATA_SECTION;
}

QString ErrorText(XML_Error code)
{
    switch (code) {
    case XML_ERROR_SYNTAX:
        return QStringLiteral("语法错误");
    case XML_ERROR_INVALID_TOKEN:
        return QStringLiteral("含有无效的字符或标记");
    case XML_ERROR_UNCLOSED_TOKEN:
    case XML_ERROR_PARTIAL_CHAR:
        return QStringLiteral("标记不完整");
    case XML_ERROR_TAG_MISMATCH:
        return QStringLiteral("结束标记与开始标记不符");
    case XML_ERROR_DUPLICATE_ATTRIBUTE:
        return QStringLiteral("属性重复");
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
        return QStringLiteral("根元素之后还有内容");
    case XML_ERROR_UNDEFINED_ENTITY:
        return QStringLiteral("引用了未定义的实体");
    case XML_ERROR_BAD_CHAR_REF:
        return QStringLiteral("字符引用无效");
    case XML_ERROR_INCORRECT_ENCODING:
        return QStringLiteral("声明的编码与内容不符");
    case XML_ERROR_NO_MEMORY:
        throw std::bad_alloc();
    default:
        return QString::fromLatin1(XML_ErrorString(code));
    }
}

} // namespace

void PartXml::createParser()
{
    parser_ = NewXmlParser();
    XML_Parser parser = parser_.get();
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser, OnCharacters);
    XML_SetCommentHandler(parser, OnComment);
    XML_SetProcessingInstructionHandler(parser, OnProcessingInstruction);
    XML_SetXmlDeclHandler(parser, OnXmlDeclaration);
    XML_SetStartDoctypeDeclHandler(parser, OnDocumentType);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

void PartXml::read(PartReader &reader)
{
    reader_ = &reader;
    parsed_ = true;
    XML_Parser parser = parser_.get();
    qint64 sinceEvent = 0; // bytes handed over since the last event
    bool first = true;
    for (;;) {
        const qint64 room = PieceSize(held_);
        auto *buffer = static_cast<char *>(XML_GetBuffer(parser, int(room)));
        if (!buffer)
            throw std::bad_alloc();
        const qint64 size = first ? readFirstBytes(buffer, room) : readPiece(buffer, room);
        first = false;
        // The parser waits for more of a token that a piece cuts, and takes the rest of the
        // part only when told that it ends.
        const bool last = size == 0;
        eventSeen_ = false;
        const XML_Status status = parsePiece(int(size), last);
        if (failure_)
            std::rethrow_exception(failure_);
        if (stopped_)
            return;
        if (status != XML_STATUS_OK && !(last && EndsCutShort(XML_GetErrorCode(parser))))
            refuse(QStringLiteral("%1（第%2行第%3列）")
                       .arg(ErrorText(XML_GetErrorCode(parser)))
                       .arg(XML_GetCurrentLineNumber(parser))
                       .arg(XML_GetCurrentColumnNumber(parser) + 1));
        if (last)
            return;
        // The parser holds what it could not parse yet; when a piece brings no event, that may
        // be a token growing without end. A token ends in the piece that brings its last byte
        // (the rhythm NewXmlParser sets), so no token within this bound is refused.
        sinceEvent = eventSeen_ ? 0 : sinceEvent + size;
        if (sinceEvent > MaxTokenBytes)
            refuse(QStringLiteral("内容过长"));
    }
}

XML_Status PartXml::parsePiece(int size, bool last)
{
    XML_Parser parser = parser_.get();
    scanned_ += held_ + size;
    fed_ += size;
    const XML_Status status = XML_ParseBuffer(parser, size, last);
    // Between pieces the parser's position is that of its last event: what it holds from there
    // (a token the piece cut) is scanned again with the next piece.
    held_ = fed_ - std::max<qint64>(0, XML_GetCurrentByteIndex(parser));
    return status;
}

qint64 PartXml::readPiece(char *out, qint64 room)
{
    qint64 size = 0;
    while (size < room) {
        const qint64 n = readBytes(out + size, room - size);
        if (n == 0)
            break;
        size += n;
    }
    return size;
}

qint64 PartXml::readFirstBytes(char *out, qint64 room)
{
    const qint64 size = readPiece(out, room);
    if (const char *encoding = ForeignEncodingOf(out, size))
        refuse(QStringLiteral("编码 %1 不受支持").arg(QLatin1String(encoding)));
    return size;
}

void PartXml::stop()
{
    stopped_ = true;
    XML_StopParser(parser_.get(), XML_FALSE);
}

void PartXml::refuse(const QString &detail) const
{
    RaiseDamagedWorkbook(QStringLiteral("%1：%2").arg(name_, detail));
}

void PartXml::fail(std::exception_ptr failure)
{
    failure_ = std::move(failure);
    XML_StopParser(parser_.get(), XML_FALSE);
}

// Expat is C: no exception may pass through it. A handler's exception is kept, the parser
// stopped, and the exception thrown again once the parser has returned.
#define PART_EVENT(body)                                                                           \
    auto *part = static_cast<PartXml *>(data);                                                     \
    if (!part->takeEvent())                                                                        \
        return;                                                                                    \
    try {                                                                                          \
        body;                                                                                      \
    } catch (...) {                                                                                \
        part->fail(std::current_exception());                                                      \
    }

void XMLCALL PartXml::OnStartElement(void *data, const XML_Char *name, const XML_Char **atts)
{
    PART_EVENT({
        // The parser keeps an entry for each open element: the part is refused at the first
        // element past the limit, before those entries can pile up.
        if (++part->depth_ > WorkbookLimits::MaxPartNesting)
            part->refuse(QStringLiteral("元素嵌套过深"));
        const XmlName element = XmlName::Of(name);
        if (*atts) {
            if (XML_GetSpecifiedAttributeCount(part->parser_.get()) / 2 >
                WorkbookLimits::MaxAttributes)
                part->refuse(QStringLiteral("元素属性过多"));
            part->declareNamespaces(element, atts);
        } else if (!element.prefix.empty() || element.local.size() > MaxNameBytes) {
            // Without attributes only the element's own name is to check (most cells of a
            // sheet have none).
            part->declareNamespaces(element, atts);
        }
        part->reader_->startElement(element, XmlAttributes(atts));
    })
}

void XMLCALL PartXml::OnEndElement(void *data, const XML_Char *name)
{
    PART_EVENT({
        part->reader_->endElement(XmlName::Of(name));
        while (!part->declarations_.empty() && part->declarations_.back().depth == part->depth_)
            part->declarations_.pop_back();
        --part->depth_;
    })
}

void XMLCALL PartXml::OnCharacters(void *data, const XML_Char *text, int length)
{
    PART_EVENT(part->reader_->characters(std::string_view(text, size_t(length))))
}

void PartXml::declareNamespaces(const XmlName &name, const char **attributes)
{
    const size_t nameBytes = name.prefix.size() + name.local.size() + !name.prefix.empty();
    bool prefixed = !name.prefix.empty();
    bool tooLong = nameBytes > MaxNameBytes;
    for (const char **p = attributes; *p && !tooLong; p += 2) {
        const NameScan scan = ScanName(*p);
        tooLong = scan.tooLong;
        if (!XmlName::IsDeclaration(*p)) {
            prefixed = prefixed || scan.prefixed;
            continue;
        }
        tooLong = tooLong || ScanName(p[1]).tooLong;
        if (declarations_.size() >= size_t(WorkbookLimits::MaxNamespacesInScope))
            refuse(QStringLiteral("命名空间过多"));
        declarations_.push_back({depth_, std::string((*p)[5] ? *p + 6 : ""), std::string(p[1])});
    }
    if (tooLong)
        refuse(QStringLiteral("名称过长"));
    if (!prefixed)
        return;
    requireDeclared(name);
    for (const char **p = attributes; *p; p += 2)
        if (!XmlName::IsDeclaration(*p))
            requireDeclared(XmlName::Of(*p));
}

void PartXml::requireDeclared(const XmlName &name) const
{
    if (name.prefix.empty() || !namespaceOf(name.prefix).empty())
        return;
    refuse(QStringLiteral("命名空间前缀 %1 未声明")
               .arg(QString::fromUtf8(name.prefix.data(), qsizetype(name.prefix.size())).left(64)));
}

std::string_view PartXml::namespaceOf(std::string_view prefix) const
{
    for (auto at = declarations_.crbegin(); at != declarations_.crend(); ++at)
        if (at->prefix == prefix)
            return at->uri;
    return prefix == "xml" ? "http://www.w3.org/XML/1998/namespace" : std::string_view();
}

void XMLCALL PartXml::OnProcessingInstruction(void *data, const XML_Char *, const XML_Char *)
{
    static_cast<PartXml *>(data)->takeEvent();
}

void XMLCALL PartXml::OnComment(void *data, const XML_Char *)
{
    static_cast<PartXml *>(data)->takeEvent();
}

void XMLCALL PartXml::OnXmlDeclaration(void *data, const XML_Char *, const XML_Char *encoding, int)
{
    PART_EVENT({
        if (encoding && !IsAllowedEncoding(encoding))
            part->refuse(
                QStringLiteral("编码 %1 不受支持").arg(QString::fromUtf8(encoding).left(40)));
    })
}

// A package's parts have no document type definition; the defaults it may declare would be
// added to every element.
void XMLCALL PartXml::OnDocumentType(void *data, const XML_Char *, const XML_Char *,
                                     const XML_Char *, int)
{
    PART_EVENT(part->refuse(QStringLiteral("含有文档类型定义")))
}

#undef PART_EVENT
