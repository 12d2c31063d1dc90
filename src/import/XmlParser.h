#pragma once
// Every expat parser the program makes comes from NewXmlParser, so that each parses in the
// same rhythm on every expat: an element, text or comment is reported in the piece of the
// document that brings its last byte. The readers rely on it: the XML of a part is handed over
// in pieces whose size the reader sets and whose rescans of a cut token it bounds itself
// (PartXml), and a token that runs on without an event is refused at a bound of its own. Expat
// 2.6.0, and Debian 12's security updates of 2.5.0, defer the parse of a cut token until enough
// more of it has come; that deferral is turned off where expat offers it.
#include <memory>

#include <expat.h>

struct XmlParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using XmlParserHandle = std::unique_ptr<XML_ParserStruct, XmlParserFree>;

// A parser of the encoding the document declares (UTF-8 by default), without handlers. Throws
// std::bad_alloc when expat has no memory for it.
XmlParserHandle NewXmlParser();
