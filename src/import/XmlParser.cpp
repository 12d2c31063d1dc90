#include "import/XmlParser.h"

#include <new>

XmlParserHandle NewXmlParser()
{
    XmlParserHandle parser(XML_ParserCreate(nullptr));
    if (!parser)
        throw std::bad_alloc();
        // Found by the build's configuration (cmake/ExpatFeatures.cmake) where expat has it.
#ifdef QV_EXPAT_HAS_REPARSE_DEFERRAL
    XML_SetReparseDeferralEnabled(parser.get(), XML_FALSE);
#endif
    return parser;
}
