#include "printing/PdfTextLayer.h"

#include "printing/ReportDocument.h"

#include <QFile>
#include <QFont>
#include <QRawFont>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace
{

QByteArray Inflate(const QByteArray &deflated)
{
    // qUncompress wants the expected size in front; it grows its buffer when that is short.
    QByteArray prefixed(4, '\0');
    const quint32 guess = quint32(deflated.size()) * 8 + 1024;
    prefixed[0] = char(guess >> 24);
    prefixed[1] = char(guess >> 16);
    prefixed[2] = char(guess >> 8);
    prefixed[3] = char(guess);
    return qUncompress(prefixed + deflated);
}

QByteArray Hex4(char16_t c)
{
    return QByteArray::number(uint(c), 16).rightJustified(4, '0').toUpper();
}

// Replaces the 4-digit code points of the map's destination entries; answers true on a change.
bool MendCMap(QByteArray &cmap, const QHash<char16_t, char16_t> &replacements)
{
    bool changed = false;
    for (auto it = replacements.begin(); it != replacements.end(); ++it) {
        const QByteArray from = '<' + Hex4(it.key()) + '>';
        const QByteArray to = '<' + Hex4(it.value()) + '>';
        for (int at = cmap.indexOf(from); at >= 0; at = cmap.indexOf(from, at + 6)) {
            // only values: a source code of a range is the first token on its line
            if (at == 0 || cmap[at - 1] == '\n')
                continue;
            cmap.replace(at, 6, to);
            changed = true;
        }
    }
    return changed;
}

// A stream of the file written anew: the bytes [at, at + length) become the text.
struct StreamRewrite {
    qsizetype at = 0;
    qsizetype length = 0;
    QByteArray text;
};

// Where an object of the file is once the streams before it are rewritten.
qsizetype MovedOffset(qsizetype offset, const std::vector<StreamRewrite> &rewrites)
{
    for (const StreamRewrite &r : rewrites)
        if (r.at < offset)
            offset += r.text.size() - r.length;
    return offset;
}

// The offsets of the objects 1, 2, ... from the file's cross-reference table at xref (one
// section from object 0, of 20-byte entries), each checked against the object it points to.
// Nothing when the table is not of that form.
std::optional<std::vector<qsizetype>> ObjectOffsets(const QByteArray &pdf, qsizetype xref,
                                                    qsizetype trailer)
{
    const qsizetype head = xref + 5; // past "xref\n"
    const qsizetype headEnd = pdf.indexOf('\n', head);
    if (headEnd < 0 || !pdf.sliced(head, headEnd - head).startsWith("0 "))
        return std::nullopt;
    bool ok = false;
    const qsizetype count = pdf.sliced(head + 2, headEnd - head - 2).trimmed().toLongLong(&ok);
    const qsizetype entries = headEnd + 1;
    if (!ok || count < 1 || entries + count * 20 > trailer)
        return std::nullopt;
    std::vector<qsizetype> offsets;
    offsets.reserve(size_t(count));
    for (qsizetype number = 1; number < count; ++number) {
        const qsizetype entry = entries + number * 20;
        const qsizetype offset = pdf.sliced(entry, 10).toLongLong(&ok);
        const QByteArray object = QByteArray::number(number) + " 0 obj";
        if (!ok || pdf[entry + 17] != 'n' || offset < 0 || offset >= xref ||
            !QByteArrayView(pdf).sliced(offset).startsWith(object))
            return std::nullopt;
        offsets.push_back(offset);
    }
    return offsets;
}

bool IsPdfDelimiter(char c)
{
    return QByteArrayView("()<>[]{}/%").contains(c) || QByteArrayView(" \t\r\n\f").contains(c);
}

// The end of the value that starts at i: a (string) with its nesting and escapes, a <hex
// string>, or a plain token. -1 when the dictionary ends inside it.
qsizetype ValueEnd(const QByteArray &dict, qsizetype i)
{
    if (dict[i] == '(') {
        int depth = 0;
        for (; i < dict.size(); ++i) {
            if (dict[i] == '\\')
                ++i;
            else if (dict[i] == '(')
                ++depth;
            else if (dict[i] == ')' && --depth == 0)
                return i + 1;
        }
        return -1;
    }
    if (dict[i] == '<') {
        const qsizetype close = dict.indexOf('>', i);
        return close < 0 ? -1 : close + 1;
    }
    while (i < dict.size() && !IsPdfDelimiter(dict[i]))
        ++i;
    return i;
}

using DictEntries = QList<std::pair<QByteArray, QByteArray>>;

// The entries of a flat dictionary's inside, in their order; false when it is not one.
bool ParseFlatDictionary(const QByteArray &dict, DictEntries &entries)
{
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < dict.size() && QByteArrayView(" \t\r\n\f").contains(dict[i]))
            ++i;
    };
    for (skipBlanks(); i < dict.size(); skipBlanks()) {
        if (dict[i] != '/')
            return false;
        const qsizetype nameStart = i++;
        while (i < dict.size() && !IsPdfDelimiter(dict[i]))
            ++i;
        const QByteArray name = dict.mid(nameStart, i - nameStart);
        skipBlanks();
        const qsizetype end = i < dict.size() ? ValueEnd(dict, i) : -1;
        if (end <= i)
            return false;
        entries.push_back({name, dict.mid(i, end - i)});
        i = end;
    }
    return true;
}

// Where the digits of a number lie in a text: [begin, end), empty when there are none.
struct DigitSpan {
    qsizetype begin;
    qsizetype end;
};

// The digits after the first "<key>" of the text and the blanks after it; nothing when the key
// is missing.
std::optional<DigitSpan> DigitsAfterKey(QByteArrayView text, QByteArrayView key)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return std::nullopt;
    qsizetype begin = at + key.size();
    while (begin < text.size() && text[begin] == ' ')
        ++begin;
    qsizetype end = begin;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return DigitSpan{begin, end};
}

// The number after "<key> " in the trailer's dictionary, or -1.
qsizetype TrailerNumber(QByteArrayView trailer, QByteArrayView key)
{
    const std::optional<DigitSpan> digits = DigitsAfterKey(trailer, key);
    if (!digits || digits->begin == digits->end)
        return -1;
    qsizetype number = 0;
    for (qsizetype i = digits->begin; i < digits->end; ++i)
        number = number * 10 + (trailer[i] - '0');
    return number;
}

// The document information as a new dictionary: the entries of the object the trailer names,
// those of the same names replaced, the others kept (the title, the creation date). Nothing when
// the file is not as expected.
std::optional<QByteArray> NewInfoDictionary(const QByteArray &pdf, qsizetype trailer,
                                            const std::vector<qsizetype> &offsets,
                                            const DictEntries &info)
{
    const qsizetype number = TrailerNumber(QByteArrayView(pdf).sliced(trailer), "/Info");
    if (number < 1 || number > qsizetype(offsets.size()))
        return std::nullopt;
    const qsizetype object = offsets[size_t(number - 1)];
    const qsizetype open = pdf.indexOf("<<", object);
    const qsizetype close = open < 0 ? -1 : pdf.indexOf(">>\nendobj", open);
    DictEntries entries;
    if (close < 0 || !ParseFlatDictionary(pdf.mid(open + 2, close - open - 2), entries))
        return std::nullopt;
    for (const auto &[name, value] : info) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&name](const auto &entry) { return entry.first == name; });
        if (it != entries.end())
            it->second = value;
        else
            entries.push_back({name, value});
    }
    QByteArray dict = "<<\n";
    for (const auto &[name, value] : entries)
        dict += name + ' ' + value + '\n';
    return dict + ">>";
}

// The trailer's dictionary with another /Info object and /Size.
QByteArray NewTrailer(QByteArrayView trailer, qsizetype infoNumber, qsizetype size)
{
    QByteArray out = trailer.toByteArray();
    const auto replaceNumber = [&out](QByteArrayView key, qsizetype number) {
        if (const std::optional<DigitSpan> digits = DigitsAfterKey(out, key))
            out.replace(digits->begin, digits->end - digits->begin, QByteArray::number(number));
    };
    replaceNumber("/Info", infoNumber);
    replaceNumber("/Size", size);
    return out;
}

} // namespace

QHash<char16_t, char16_t> RadicalReplacements(const QSet<char16_t> &drawn,
                                              const QList<ReportFont> &fonts)
{
    QHash<char16_t, char16_t> out;
    for (const ReportFont &f : fonts) {
        QFont font(f.family);
        font.setBold(f.bold);
        const QRawFont raw = QRawFont::fromFont(font);
        if (!raw.isValid())
            continue;
        QHash<quint32, char16_t> glyphOfIdeograph;
        for (char16_t c : drawn)
            if (c >= 0x3400 && (c < 0xD800 || c >= 0xF900)) {
                const auto glyphs = raw.glyphIndexesForString(QString(QChar(c)));
                if (!glyphs.isEmpty() && glyphs[0])
                    glyphOfIdeograph.insert(glyphs[0], c);
            }
        for (char16_t r = 0x2E80; r <= 0x2FDF; ++r) {
            const auto glyphs = raw.glyphIndexesForString(QString(QChar(r)));
            if (!glyphs.isEmpty() && glyphs[0] && glyphOfIdeograph.contains(glyphs[0]))
                out.insert(r, glyphOfIdeograph.value(glyphs[0]));
        }
    }
    return out;
}

QByteArray PdfTextString(const QString &text)
{
    QByteArray hex = "<FEFF";
    for (QChar c : text)
        hex += Hex4(c.unicode());
    return hex + ">";
}

bool FinishPdfFile(QFile &file, const QList<std::pair<QByteArray, QByteArray>> &info,
                   const QHash<char16_t, char16_t> &replacements)
{
    if (replacements.isEmpty() && info.isEmpty())
        return true;
    if (!file.seek(0))
        return false;
    const QByteArray pdf = file.readAll();
    // 1. The ToUnicode streams, each written as "<< /Length n >>\nstream\n...endstream".
    std::vector<StreamRewrite> rewrites;
    const QByteArray marker = "<< /Length ";
    for (qsizetype at = replacements.isEmpty() ? -1 : pdf.indexOf(marker); at >= 0;
         at = pdf.indexOf(marker, at + 1)) {
        const qsizetype close = pdf.indexOf(" >>\nstream\n", at);
        bool ok = false;
        const qsizetype length =
            close < 0 ? 0 : pdf.mid(at + marker.size(), close - at - marker.size()).toLongLong(&ok);
        if (!ok)
            continue;
        const qsizetype start = close + 11;
        if (start + length > pdf.size())
            return false;
        const QByteArray stored = pdf.mid(start, length);
        const bool plain = stored.startsWith("/CIDInit");
        QByteArray cmap = plain ? stored : Inflate(stored);
        if ((!cmap.contains("beginbfrange") && !cmap.contains("beginbfchar")) ||
            !MendCMap(cmap, replacements))
            continue;
        const QByteArray deflated = plain ? cmap : qCompress(cmap).mid(4);
        rewrites.push_back(
            {at, start + length - at,
             marker + QByteArray::number(deflated.size()) + " >>\nstream\n" + deflated});
        at = start + length - 1; // past the stream's bytes
    }
    if (rewrites.empty() && info.isEmpty())
        return true;
    // 2. The objects after the first rewritten stream move: the file is written anew from there
    // (from its cross-reference table when no stream changed). The document information goes
    // into a new object before the table, so that the objects before it stay where they are.
    const qsizetype xref = pdf.lastIndexOf("\nxref\n") + 1;
    const qsizetype trailer = xref > 0 ? pdf.indexOf("trailer", xref) : -1;
    const qsizetype startxref = trailer < 0 ? -1 : pdf.indexOf("startxref\n", trailer);
    if (startxref < 0 || (!rewrites.empty() && rewrites.back().at > xref))
        return false;
    const auto offsets = ObjectOffsets(pdf, xref, trailer);
    if (!offsets)
        return false;
    std::optional<QByteArray> infoDict;
    if (!info.isEmpty() && !(infoDict = NewInfoDictionary(pdf, trailer, *offsets, info)))
        return false;
    const qsizetype from = rewrites.empty() ? xref : rewrites.front().at;
    QByteArray tail;
    tail.reserve(xref - from + qsizetype(offsets->size()) * 20 + 4096);
    qsizetype copied = from;
    for (const StreamRewrite &r : rewrites) {
        tail += QByteArrayView(pdf).sliced(copied, r.at - copied);
        tail += r.text;
        copied = r.at + r.length;
    }
    tail += QByteArrayView(pdf).sliced(copied, xref - copied);
    qsizetype objects = qsizetype(offsets->size()) + 1; // object 0 included
    const qsizetype infoNumber = objects;
    const qsizetype infoOffset = from + tail.size();
    if (infoDict) {
        tail += QByteArray::number(infoNumber) + " 0 obj\n" + *infoDict + "\nendobj\n";
        ++objects;
    }
    const qsizetype newXref = from + tail.size();
    tail += "xref\n0 " + QByteArray::number(objects) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : *offsets)
        tail += QByteArray::number(MovedOffset(offset, rewrites)).rightJustified(10, '0') +
                " 00000 n \n";
    if (infoDict)
        tail += QByteArray::number(infoOffset).rightJustified(10, '0') + " 00000 n \n";
    const QByteArrayView oldTrailer = QByteArrayView(pdf).sliced(trailer, startxref - trailer);
    tail += infoDict ? NewTrailer(oldTrailer, infoNumber, objects) : oldTrailer.toByteArray();
    tail += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return file.seek(from) && file.write(tail) == tail.size() && file.resize(from + tail.size());
}
