// The program's XML parsers report every token in the piece of the document that brings its
// last byte, whatever the expat they run on: the part reader bounds a token by the bytes handed
// over without an event and counts what the parser scans again by that rhythm. An expat that
// defers the parse of a cut token (2.6.0, Debian 12's security updates of 2.5.0) would report a
// tag whose last piece is small against what came of it before only pieces later, and a tag
// just within the bound would be refused as too long.
#include <QByteArray>

#include <cstring>

#include <gtest/gtest.h>

#include "import/XmlParser.h"

namespace
{

// The elements started and ended and the comments read so far.
struct Events {
    int started = 0;
    int ended = 0;
    int comments = 0;
};

void XMLCALL OnStart(void *data, const XML_Char *, const XML_Char **)
{
    ++static_cast<Events *>(data)->started;
}

void XMLCALL OnEnd(void *data, const XML_Char *)
{
    ++static_cast<Events *>(data)->ended;
}

void XMLCALL OnComment(void *data, const XML_Char *)
{
    ++static_cast<Events *>(data)->comments;
}

// Hands the piece to the parser in its own buffer, as the part reader does, the document not
// yet ended.
void Feed(XML_Parser parser, const QByteArray &piece)
{
    void *buffer = XML_GetBuffer(parser, int(piece.size()));
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, piece.constData(), size_t(piece.size()));
    ASSERT_EQ(XML_ParseBuffer(parser, int(piece.size()), XML_FALSE), XML_STATUS_OK);
}

TEST(XmlParserRhythm, ATokenIsReportedInThePieceThatBringsItsLastByte)
{
    const QByteArray value(64 * 1024, 'v');
    struct Case {
        const char *name;
        QVector<QByteArray> pieces; // after the root's start: the last ends the token
        Events after;               // the root's start included
    };
    // Each last piece is small against what the parser holds of the token before it.
    const QVector<Case> cases = {
        {"a start tag", {"<x a=\"" + value, "v\"/>"}, {2, 1, 0}},
        {"a start tag over three pieces", {"<x a=\"" + value, value.repeated(2), "\">"}, {2, 0, 0}},
        {"an end tag", {"<x>", "</x" + QByteArray(64 * 1024, ' '), ">"}, {2, 1, 0}},
        {"a comment", {"<!--" + value, "-->"}, {1, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const XmlParserHandle parser = NewXmlParser();
        Events events;
        XML_SetUserData(parser.get(), &events);
        XML_SetElementHandler(parser.get(), OnStart, OnEnd);
        XML_SetCommentHandler(parser.get(), OnComment);
        ASSERT_NO_FATAL_FAILURE(Feed(parser.get(), "<r>"));
        for (const QByteArray &piece : c.pieces)
            ASSERT_NO_FATAL_FAILURE(Feed(parser.get(), piece));
        EXPECT_EQ(events.started, c.after.started);
        EXPECT_EQ(events.ended, c.after.ended);
        EXPECT_EQ(events.comments, c.after.comments);
    }
}

} // namespace
