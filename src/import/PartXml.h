#pragma once
// The XML of one part of an xlsx package, parsed by expat as the part is unpacked, piece by
// piece: memory stays at a piece, the token being read and the names the part uses (which the
// parser keeps), whatever the part unpacks to. The part's reader is told of the elements and
// texts as they come (a push parser). Every part is held to the same limits, on its text as
// decoded, so that a part in UTF-16 is refused as its UTF-8 twin is: its elements nest at most
// MaxPartNesting deep and have at most MaxAttributes attributes (namespace declarations
// included), at most MaxNamespacesInScope namespaces are declared around an element, no element
// or attribute name and no namespace URI is longer than MaxNameBytes (1 KB, refused at the first
// such name), no token runs on past MaxTokenBytes (4 MB), and it has no document type
// definition. A token that runs over many pieces costs time in line with its size: the pieces
// grow while it lasts, as the parser scans an unfinished token again from its start. The package
// format writes its parts in UTF-8 or UTF-16; a part in another encoding is refused. A part that
// breaks a limit is refused with its name. The part resolves the prefixes of names itself, on
// demand (the readers ask the namespace of an element or two, and compare the local names of all
// others), and refuses a name whose prefix is not declared.
#include <QString>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/XmlParser.h"

class XlsxPackage;
class PartBytes;

// An element's or attribute's name as the part writes it, in UTF-8: its prefix (empty for
// none), which PartXml::namespaceOf resolves, and its local name.
struct XmlName {
    std::string_view prefix;
    std::string_view local;

    static XmlName Of(const char *qualified)
    {
        const char *end = qualified;
        while (*end && *end != ':')
            ++end;
        if (!*end)
            return {{}, {qualified, size_t(end - qualified)}};
        return {{qualified, size_t(end - qualified)}, std::string_view(end + 1)};
    }
    // Whether an attribute of this name declares a namespace: "xmlns" or "xmlns:<prefix>".
    static bool IsDeclaration(const char *name)
    {
        return name[0] == 'x' && std::strncmp(name, "xmlns", 5) == 0 &&
               (name[5] == 0 || name[5] == ':');
    }
};

// The attributes of an element (namespace declarations are not among them), each a name and
// its value in UTF-8, as expat hands them over.
class XmlAttributes
{
  public:
    explicit XmlAttributes(const char **pairs) : pairs_(pairs) {}

    // The value of the attribute written with this name, its prefix included (an attribute of
    // the format's own has none); null when there is none.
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
            if (!XmlName::IsDeclaration(*p))
                visit(XmlName::Of(*p), p[1]);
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
    // The namespace that a prefix stands for at the current event (the default namespace for
    // an empty prefix); empty for none.
    std::string_view namespaceOf(std::string_view prefix) const;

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
    // The part's next unpacked bytes, at most `room`; 0 at its end. With the constructor and
    // the destructor, in XlsxPackage.cpp beside PartBytes.
    qint64 readBytes(char *out, qint64 room);
    // The part's next `room` bytes, fewer only at its end.
    qint64 readPiece(char *out, qint64 room);
    // Reads the part's first piece into the parser's buffer and refuses an encoding the package
    // format does not allow, as its first four bytes show it.
    qint64 readFirstBytes(char *out, qint64 room);
    // Made by the constructor: the parser and its handlers.
    void createParser();
    // The names of the element just started: each (its own, its attributes', the URIs of the
    // namespaces it declares) no longer than any writer writes, the namespaces it declares,
    // and the prefixes of its name and attributes, each of which must be declared.
    void declareNamespaces(const XmlName &name, const char **attributes);
    void requireDeclared(const XmlName &name) const;
    // Hands the parser the next piece of `size` bytes, counting what it scans.
    XML_Status parsePiece(int size, bool last);
    // Whether the handlers take this event: false once the reading ended, and then the event
    // is passed over.
    bool takeEvent()
    {
        eventSeen_ = true;
        return !stopped_ && !failure_;
    }
    void fail(std::exception_ptr failure);

    static void XMLCALL OnStartElement(void *data, const XML_Char *name, const XML_Char **atts);
    static void XMLCALL OnEndElement(void *data, const XML_Char *name);
    static void XMLCALL OnCharacters(void *data, const XML_Char *text, int length);
    static void XMLCALL OnProcessingInstruction(void *data, const XML_Char *, const XML_Char *);
    static void XMLCALL OnComment(void *data, const XML_Char *text);
    static void XMLCALL OnXmlDeclaration(void *data, const XML_Char *version,
                                         const XML_Char *encoding, int standalone);
    static void XMLCALL OnDocumentType(void *data, const XML_Char *, const XML_Char *,
                                       const XML_Char *, int);

    QString name_;
    std::unique_ptr<PartBytes> bytes_;
    XmlParserHandle parser_;
    PartReader *reader_ = nullptr;
    int depth_ = 0;
    // The namespaces declared on the open elements, innermost last.
    struct Declaration {
        int depth;
        std::string prefix;
        std::string uri;
    };
    std::vector<Declaration> declarations_;
    bool eventSeen_ = false; // since the last bytes were handed to the parser
    bool stopped_ = false;
    // The work of the reading, for the package's counts (WorkbookReadWork): whether the part was
    // read, the bytes handed to the parser, what it holds of a token the last piece cut (to scan
    // again with the next one), and the bytes it scanned.
    bool parsed_ = false;
    qint64 fed_ = 0;
    qint64 held_ = 0;
    qint64 scanned_ = 0;
    std::exception_ptr failure_;
};
