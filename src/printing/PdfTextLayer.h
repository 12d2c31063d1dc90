#pragma once
// The PDF files as Qt's writer leaves them, finished in one rewrite. The text layer: the writer
// maps each glyph back to the lowest code point that the font gives it, and the Chinese fonts
// give many ideographs the glyph of a radical (用 and ⽤ share one), so copied or searched text
// would read radicals; the ToUnicode maps are mended. The document information: the writer
// names only the title, the creator, itself as the producer and the creation date; the other
// entries are set.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

class QFile;
struct ReportFont;

// For the characters drawn in the given fonts: radicals (U+2E80 to U+2FDF) that share a glyph
// with one of those characters, mapped to that character.
QHash<char16_t, char16_t> RadicalReplacements(const QSet<char16_t> &drawn,
                                              const QList<ReportFont> &fonts);

// A text as a PDF string (UTF-16 with its byte-order mark, in hex).
QByteArray PdfTextString(const QString &text);

// Finishes a PDF that Qt wrote: the ToUnicode maps get the replacements, and the document
// information the entries (name with its "/", value as written in the file) in place of those of
// the same names, the others kept. Only the file from the first changed map on is written anew,
// the information as a new object before a new cross-reference table. Answers false when the file
// is not as expected or could not be written.
bool FinishPdfFile(QFile &file, const QList<std::pair<QByteArray, QByteArray>> &info,
                   const QHash<char16_t, char16_t> &replacements);
