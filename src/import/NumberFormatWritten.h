#pragma once
// What a section of a number format writes, in one string (NumberFormats::Section::written), as
// the reading of its code makes it (NumberFormatCode.cpp) and its texts walk it
// (NumberFormatTexts.cpp): its texts as they stand, and for each unit a character of the private
// use area, U+F800 plus the unit's kind, total flag and width. A character of a text that falls
// in the marked range is written after EscapeMark.
#include <QString>
#include <QStringView>

#include <algorithm>

#include "import/NumberFormats.h"

namespace FormatWritten
{

using Piece = NumberFormats::ElapsedPiece;

inline constexpr char16_t UnitMark = 0xF800;
inline constexpr char16_t EscapeMark = 0xF8FF;

inline bool IsMarked(char16_t c)
{
    return c >= UnitMark && c <= EscapeMark;
}

inline QChar MarkOf(const Piece &piece)
{
    return QChar(char16_t(UnitMark + (int(piece.kind) << 3) + (piece.total ? 4 : 0) +
                          std::clamp(piece.width, 1, 3)));
}

inline Piece PieceOf(char16_t mark)
{
    const int bits = mark - UnitMark;
    return {Piece::Kind(bits >> 3), (bits & 4) != 0, bits & 3};
}

inline void AppendText(QString &written, QStringView text)
{
    for (const QChar c : text) {
        if (IsMarked(c.unicode()))
            written += QChar(EscapeMark);
        written += c;
    }
}

// Walks what a section writes, handing `text(view)` each stretch of text and `unit(piece)` each
// unit, in their order.
template <class Text, class Unit> void WalkWritten(QStringView written, Text &&text, Unit &&unit)
{
    qsizetype run = 0; // where the text not yet handed on starts
    for (qsizetype i = 0; i < written.size(); ++i) {
        const char16_t c = written[i].unicode();
        if (!IsMarked(c))
            continue;
        if (i > run)
            text(written.sliced(run, i - run));
        if (c == EscapeMark) {
            run = ++i; // the escaped character starts the next stretch
            continue;
        }
        unit(PieceOf(c));
        run = i + 1;
    }
    if (run < written.size())
        text(written.sliced(run));
}

} // namespace FormatWritten
