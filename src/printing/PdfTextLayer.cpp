#include "printing/PdfTextLayer.h"

#include "printing/ReportDocument.h"

#include <QFile>
#include <QFont>
#include <QRawFont>
#include <QRegularExpression>

#include <algorithm>
#include <map>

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

namespace
{

// 1. The ToUnicode streams, each written as "<< /Length n >>\nstream\n...endstream". Answers
// false when the file is not as expected.
bool MendToUnicodeStreams(QByteArray &pdf, const QHash<char16_t, char16_t> &replacements,
                          bool &changed)
{
    const QByteArray marker = "<< /Length ";
    for (qsizetype at = pdf.indexOf(marker); at >= 0; at = pdf.indexOf(marker, at + 1)) {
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
        const QByteArray head = marker + QByteArray::number(deflated.size()) + " >>\nstream\n";
        pdf.replace(at, start + length - at, head + deflated);
        changed = true;
    }
    return true;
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

// The entries of a flat dictionary's inside, in their order; false when it is not one.
bool ParseFlatDictionary(const QByteArray &dict, QList<std::pair<QByteArray, QByteArray>> &entries)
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

// 2. The document information: the object that the trailer's /Info names gets the entries,
// replacing those of the same names and keeping the others (the title, the creation date).
bool SetInfoEntries(QByteArray &pdf, const QList<std::pair<QByteArray, QByteArray>> &info)
{
    static const QRegularExpression infoReference(QStringLiteral("/Info (\\d+) 0 R"));
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    const auto reference = trailer < 0
                               ? QRegularExpressionMatch()
                               : infoReference.match(QString::fromLatin1(pdf.mid(trailer, 200)));
    if (!reference.hasMatch())
        return false;
    const QByteArray head = "\n" + reference.captured(1).toLatin1() + " 0 obj\n<<";
    const qsizetype object = pdf.indexOf(head);
    const qsizetype open = object + head.size();
    const qsizetype close = object < 0 ? -1 : pdf.indexOf(">>\nendobj", open);
    QList<std::pair<QByteArray, QByteArray>> entries;
    if (close < 0 || !ParseFlatDictionary(pdf.mid(open, close - open), entries))
        return false;
    for (const auto &[name, value] : info) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&name](const auto &entry) { return entry.first == name; });
        if (it != entries.end())
            it->second = value;
        else
            entries.push_back({name, value});
    }
    QByteArray dict = "\n";
    for (const auto &[name, value] : entries)
        dict += name + ' ' + value + '\n';
    pdf.replace(open, close - open, dict);
    return true;
}

// 3. A new cross-reference table for the moved objects.
bool RebuildCrossReference(QByteArray &pdf)
{
    const qsizetype xref = pdf.lastIndexOf("\nxref\n");
    const qsizetype trailer = pdf.indexOf("trailer", xref);
    if (xref < 0 || trailer < 0)
        return false;
    std::map<int, qsizetype> offsets;
    static const QRegularExpression objectHead(QStringLiteral("(?m)^(\\d+) 0 obj\\b"));
    const QString latin = QString::fromLatin1(pdf.left(xref + 1));
    for (auto it = objectHead.globalMatch(latin); it.hasNext();) {
        const auto m = it.next();
        offsets[m.captured(1).toInt()] = m.capturedStart();
    }
    QByteArray table =
        "xref\n0 " + QByteArray::number(int(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    int expected = 1;
    for (const auto &[number, offset] : offsets) {
        if (number != expected++)
            return false;
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    QByteArray tail = pdf.mid(trailer);
    const qsizetype startxref = tail.indexOf("startxref\n");
    if (startxref < 0)
        return false;
    tail = tail.left(startxref) + "startxref\n" + QByteArray::number(xref + 1) + "\n%%EOF\n";
    pdf = pdf.left(xref + 1) + table + tail;
    return true;
}

} // namespace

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
    if (!file.seek(0))
        return false;
    QByteArray pdf = file.readAll();
    bool changed = false;
    if (!MendToUnicodeStreams(pdf, replacements, changed) || !SetInfoEntries(pdf, info) ||
        !RebuildCrossReference(pdf))
        return false;
    return file.resize(0) && file.seek(0) && file.write(pdf) == pdf.size();
}
