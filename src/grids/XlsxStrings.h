#pragma once
// What the xlsx writers and the import's xlsx reader share of the format's strings: a text
// holding what XML cannot (a CR, control characters) is written with "_xHHHH_" escapes, four
// hex digits of a UTF-16 unit, and "_x005F_" is the underscore that keeps a written "_xHHHH_"
// from being read as an escape.
#include <QByteArray>
#include <QString>

// The text as a string of the format reads it: its escapes decoded ("_x000D_" a CR,
// "_x005F_x000D_" the text "_x000D_").
QString DecodeXlsxEscapes(QString text);

// A text as libxlsxwriter is handed it, in UTF-8. The library writes control characters as
// escapes itself but leaves a sequence that reads as an escape as it is: the underscore of each
// such sequence is written "_x005F_".
QByteArray XlsxWriterText(const QString &text);
