#pragma once
// The text layer of the PDF files: Qt's writer maps each glyph back to the lowest code point that
// the font gives it, and the Chinese fonts give many ideographs the glyph of a radical (用 and
// ⽤ share one), so copied or searched text would read radicals. This mends the ToUnicode maps.

#include <QHash>
#include <QSet>
#include <QString>

class QFile;
struct ReportFont;

// For the characters drawn in the given fonts: radicals (U+2E80 to U+2FDF) that share a glyph
// with one of those characters, mapped to that character.
QHash<char16_t, char16_t> RadicalReplacements(const QSet<char16_t> &drawn,
                                              const QList<ReportFont> &fonts);

// Rewrites the file's ToUnicode maps with the replacements and renumbers its cross-reference
// table. Answers false (file unchanged) when the file is not as expected.
bool MendPdfToUnicode(QFile &file, const QHash<char16_t, char16_t> &replacements);
