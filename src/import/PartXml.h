#pragma once
// The XML of one part of an xlsx package, parsed by expat as the part is unpacked, piece by
// piece: memory stays at a piece and the token being read, whatever the part unpacks to. The
// part's reader is told of the elements and texts as they come (a push parser). Every part is
// held to the same limits, on its text as decoded, so that a part in UTF-16 is refused as its
// UTF-8 twin is: its elements nest at most MaxPartNesting deep and have at most MaxAttributes
// attributes (namespace declarations included), at most MaxNamespacesInScope namespaces are
// declared around an element, no token runs on past MaxTokenBytes, and it has no document type
// definition. The package format writes its parts in UTF-8 or UTF-16; a part in another encoding
// is refused. A part that breaks a limit is refused with its name.
#include <QString>

#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include <expat.h>

class XlsxPackage;
class PartBytes;

// An element's or attribute's name as the parser resolves it: the namespace it is of (empty
// for none) and its local name, in UTF-8.
struct XmlName {
    std::string_view uri;
    std::string_view local;

    // Separates a namespace from the local name in expat's expanded names; no character that
    // XML allows, so that no namespace may hold it.
    static constexpr char Separator = '\x01';

    // The name of an expanded name that expat hands over: "uri<Separator>local", or "local".
    static XmlName Of(const char *expanded)
    {
        const size_t size = std::strlen(expanded);
        const char *local = expanded + size;
        while (local > expanded && local[-1] != Separator)
            --local;
        if (local == expanded)
            return {{}, {expanded, size}};
        return {{expanded, size_t(local - 1 - expanded)}, {local, size_t(expanded + size - local)}};
    }
};

// The attributes of an element (namespace declarations are not among them), each a name and
// its value in UTF-8, as expat hands them over.
class XmlAttributes
{
  public:
    explicit XmlAttributes(const char **pairs) : pairs_(pairs) {}

    // The value of the attribute of this name and of no namespace; null when there is none.
    const char *value(const char *name) const
    {
        for (const char **p = pairs_; *p; p += 2)
            if (std::strcmp(*p, name) == 0)
                return p[1];
        return nullptr;
    }
    // Calls visit(const XmlName &name, const char *value) for each attribute in order.
    template <class Visit> void forEach(Visit visit) const
    {
        for (const char **p = pairs_; *p; p += 2)
            visit(XmlName::Of(p[0]), p[1]);
    }

  private:
    const char **pairs_;
};

// What reads a part: told of each element's start and end, in order, and of the texts between
// them, which may come in several pieces. Its handlers may throw; the exception ends the
// reading and leaves PartXml::read.
class PartReader
{
  public:
    virtual void startElement(const XmlName &name, const XmlAttributes &attributes) = 0;
    virtual void endElement(const XmlName &name) = 0;
    virtual void characters(std::string_view text) = 0;

  protected:
    ~PartReader() = default;
};

class PartXml
{
  public:
    // Throws AppException when the package lacks the part or cannot unpack it.
    PartXml(const XlsxPackage &package, const QString &name);
    ~PartXml();
    PartXml(const PartXml &) = delete;
    PartXml &operator=(const PartXml &) = delete;

    const QString &name() const { return name_; }
    // The elements open at the current event, the element just started included: 1 for the
    // part's root element.
    int depth() const { return depth_; }

    // Hands the part's content to the reader up to the end of the part (a part cut short ends
    // where it stops) or until the reader stops it. Throws AppException when the part is no
    // well-formed XML or breaks a limit, and what the reader's handlers throw.
    void read(PartReader &reader);
    // From within a handler: the part is read no further; the events already parsed with this
    // one may still come and are passed over.
    void stop();
    // From within a handler: the part is refused with this detail after its name.
    [[noreturn]] void refuse(const QString &detail) const;

  private:
    struct ParserFree {
        void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
    };

    // The part's next unpacked bytes, at most `room`; 0 at its end.
    qint64 readBytes(char *out, qint64 room);
    // Reads the part's first bytes into the parser's buffer, at least the four that tell an
    // encoding apart, and refuses an encoding the package format does not allow.
    qint64 readFirstBytes(char *out, qint64 room);
    // Made by the constructor: the parser and its handlers.
    void createParser();
    // Whether the handlers take this event: false once the reading ended, and then the event
    // is passed over.
    bool takeEvent();
    void fail(std::exception_ptr failure);

    static void XMLCALL OnStartElement(void *data, const XML_Char *name, const XML_Char **atts);
    static void XMLCALL OnEndElement(void *data, const XML_Char *name);
    static void XMLCALL OnCharacters(void *data, const XML_Char *text, int length);
    static void XMLCALL OnStartNamespace(void *data, const XML_Char *prefix, const XML_Char *uri);
    static void XMLCALL OnEndNamespace(void *data, const XML_Char *prefix);
    static void XMLCALL OnOtherEvent(void *data, const XML_Char *, const XML_Char *);
    static void XMLCALL OnComment(void *data, const XML_Char *text);
    static void XMLCALL OnXmlDeclaration(void *data, const XML_Char *version,
                                         const XML_Char *encoding, int standalone);
    static void XMLCALL OnDocumentType(void *data, const XML_Char *, const XML_Char *,
                                       const XML_Char *, int);

    QString name_;
    std::unique_ptr<PartBytes> bytes_;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
    PartReader *reader_ = nullptr;
    int depth_ = 0;
    int namespacesInScope_ = 0;
    int declaredOnElement_ = 0; // namespaces declared on the element about to start
    bool eventSeen_ = false;    // since the last bytes were handed to the parser
    bool stopped_ = false;
    std::exception_ptr failure_;
};
