#pragma once
// The cell texts of an xlsx part as its reader gathers them from the parser's character data: a
// text in UTF-8 held to the length of a cell text as it reads (its "_xHHHH_" escapes decoded),
// the text of a <v> or <t> element, the rich text of an <si> or <is> element, and the texts a
// sheet repeats, each kept once.
#include <QString>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "grids/XlsxStrings.h"
#include "import/PartXml.h"
#include "import/WorkbookReaderInternal.h"

inline QString TextOf(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A text gathered from pieces of character data, in UTF-8, held to the length of a cell text.
// The limit counts the text as it reads, its "_xHHHH_" escapes decoded: the escapes are counted
// as the text grows, each taken where DecodeXlsxEscapes takes it (left to right, one after
// another), so the text as written stays within seven times the limit.
class GatheredText
{
  public:
    explicit GatheredText(const PartXml &part) : part_(part) {}

    void clear()
    {
        bytes_.clear();
        units_ = 0;
        escapes_ = 0;
        scanned_ = 0;
    }
    // Refuses a text that reads longer than a cell holds, whatever comes after it.
    void append(std::string_view piece)
    {
        bytes_.append(piece);
        // A character takes one unit, two past the basic plane: count the bytes that begin
        // one, and once more those that begin a four-byte one.
        for (const char c : piece)
            units_ += (uchar(c) & 0xC0) != 0x80 ? 1 + (uchar(c) >= 0xF0) : 0;
        countEscapes();
        // The last bytes, not yet scanned, may begin an escape: they count for nothing yet.
        const qsizetype settled = units_ - EscapeSaving * escapes_ - unscannedBytes();
        if (settled > WorkbookLimits::MaxCellChars)
            refuseLength();
    }
    std::string_view bytes() const { return bytes_; }
    QString toString() const { return TextOf(bytes_); }
    // The cell text as a string of the format reads it, its escapes decoded.
    QString cellText() const
    {
        // At its end a text holds no escape in the bytes left unscanned: fewer than seven.
        if (units_ - EscapeSaving * escapes_ > WorkbookLimits::MaxCellChars)
            refuseLength();
        return DecodeXlsxEscapes(toString());
    }
    // The cell text as it is written, escapes and all.
    QString writtenCellText() const
    {
        if (units_ > WorkbookLimits::MaxCellChars)
            refuseLength();
        return toString();
    }

  private:
    static constexpr qsizetype EscapeLength = 7; // "_xHHHH_"
    static constexpr qsizetype EscapeSaving = EscapeLength - 1;

    static bool IsHexDigit(char c)
    {
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    }
    bool escapeAt(size_t at) const
    {
        const char *p = bytes_.data() + at;
        return p[0] == '_' && p[1] == 'x' && IsHexDigit(p[2]) && IsHexDigit(p[3]) &&
               IsHexDigit(p[4]) && IsHexDigit(p[5]) && p[6] == '_';
    }
    // Counts the escapes that begin where seven bytes are gathered from there on; the last six
    // bytes wait for what comes after them.
    void countEscapes()
    {
        while (scanned_ + EscapeLength <= bytes_.size()) {
            const size_t room = bytes_.size() - EscapeLength + 1 - scanned_;
            const void *underscore = std::memchr(bytes_.data() + scanned_, '_', room);
            if (!underscore) {
                scanned_ += room;
                return;
            }
            scanned_ = size_t(static_cast<const char *>(underscore) - bytes_.data());
            if (escapeAt(scanned_)) {
                ++escapes_;
                scanned_ += EscapeLength;
            } else {
                ++scanned_;
            }
        }
    }
    qsizetype unscannedBytes() const { return qsizetype(bytes_.size() - scanned_); }
    [[noreturn]] void refuseLength() const { part_.refuse(QStringLiteral("单元格文字过长")); }

    const PartXml &part_;
    std::string bytes_;
    qsizetype units_ = 0;   // of UTF-16, as the text is written
    qsizetype escapes_ = 0; // taken in the bytes scanned
    size_t scanned_ = 0;    // the bytes before it are scanned for escapes
};

// The text of an element read as a cell text (a <v> or a <t>) from its start on: its texts and
// those of the elements within it, appended to a gathered text. Deeper nesting than a cell text
// has is refused.
class ElementText
{
  public:
    explicit ElementText(const PartXml &part) : part_(part) {}

    bool active() const { return depth_ > 0; }
    void begin(GatheredText &into)
    {
        into_ = &into;
        depth_ = 1;
    }
    void startElement()
    {
        if (++depth_ > WorkbookLimits::MaxNesting)
            part_.refuse(QStringLiteral("单元格内容嵌套过深"));
    }
    void endElement() { --depth_; }
    void characters(std::string_view text) { into_->append(text); }

  private:
    const PartXml &part_;
    GatheredText *into_ = nullptr;
    int depth_ = 0;
};

// The text of an <si> or <is> element from its start to the end of an element of its name: its
// <t> texts, phonetic runs (<rPh>) left out.
class RichText
{
  public:
    explicit RichText(const PartXml &part) : text_(part) {}

    bool active() const { return !end_.empty(); }
    void begin(std::string_view endName, GatheredText &into)
    {
        end_ = endName;
        into_ = &into;
        into.clear();
        phonetic_ = 0;
    }
    void startElement(const XmlName &name)
    {
        if (text_.active())
            text_.startElement();
        else if (name.local == "rPh")
            ++phonetic_;
        else if (name.local == "t" && phonetic_ == 0)
            text_.begin(*into_);
    }
    void endElement(const XmlName &name)
    {
        if (text_.active())
            text_.endElement();
        else if (name.local == "rPh")
            --phonetic_;
        else if (name.local == end_)
            end_ = {};
    }
    void characters(std::string_view text)
    {
        if (text_.active())
            text_.characters(text);
    }
    // The part ended within the text: it ends there too.
    void cutShort() { end_ = {}; }

  private:
    ElementText text_;
    std::string_view end_; // empty when no rich text is being read
    GatheredText *into_ = nullptr;
    int phonetic_ = 0;
};

// The texts given last, by their content: a sheet repeats its texts (inline strings, formula
// results, one text at many indices of the shared strings), and the cells of one text share it.
class RepeatedTexts
{
  public:
    explicit RepeatedTexts(SheetGrid &grid) : grid_(grid), entries_(1 << Bits) {}

    // The grid's id of the text; NoText for an empty one.
    quint32 id(QString text)
    {
        if (text.isEmpty())
            return SheetGrid::NoText;
        text.squeeze();
        const size_t hash = qHash(text, QHashSeed::globalSeed());
        Entry &entry = entries_[hash & ((1 << Bits) - 1)];
        if (entry.id == SheetGrid::NoText || entry.hash != hash || entry.text != text)
            entry = {hash, grid_.addText(text), text};
        return entry.id;
    }

  private:
    // Room for many more values than a sheet repeats in turn; the hash is seeded per process, so
    // that no file can choose values that take one entry by turns.
    static constexpr int Bits = 13;
    struct Entry {
        size_t hash = 0;
        quint32 id = SheetGrid::NoText;
        QString text; // the grid's copy, shared
    };
    SheetGrid &grid_;
    std::vector<Entry> entries_;
};
