#pragma once
// What the xlsx writers and the import's xlsx reader share of the format's strings: a text
// holding what XML cannot (a CR, control characters) is written with "_xHHHH_" escapes, four
// hex digits of a UTF-16 unit, and "_x005F_" is the underscore that keeps a written "_xHHHH_"
// from being read as an escape.
#include <QByteArray>
#include <QString>
#include <QStringView>

// The UTF-16 unit of the escape "_xHHHH_" (hex digits in either case) at `at`; -1 when none
// starts there.
int XlsxEscapeAt(QStringView text, qsizetype at);

// The text as a string of the format reads it: its escapes decoded ("_x000D_" a CR,
// "_x005F_x000D_" the text "_x000D_").
QString DecodeXlsxEscapes(QString text);

// The text with the underscore of each sequence that reads as an escape written as "_x005F_",
// for a writer (libxlsxwriter) that escapes control characters but leaves such sequences as
// they are.
QString EscapeXlsxEscapeLookalikes(const QString &text);

// A text as libxlsxwriter is handed it, in UTF-8: it writes control characters as escapes
// itself, and a sequence in the text that would read as one keeps its underscore escaped.
QByteArray XlsxWriterText(const QString &text);
