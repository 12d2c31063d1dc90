#pragma once
// Conversion between texts and the 8-bit code page of the program's stored and exchanged
// texts: code page 936 (GBK), the ANSI code page of Simplified Chinese systems. The conversion
// is made explicitly with iconv, whatever the locale of the process.

#include <QByteArray>
#include <QString>

// The text in code page 936; a character the code page cannot represent becomes "?".
QByteArray TextToAnsi(const QString &text);

// Bytes in code page 936 as a text; a byte sequence that is no character becomes U+FFFD.
QString AnsiToText(const QByteArray &bytes);
