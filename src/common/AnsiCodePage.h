#pragma once
// Conversion between texts and the 8-bit code page of the program's stored and exchanged
// texts: code page 936 (GBK), the ANSI code page of Simplified Chinese systems. The conversion
// is made explicitly with iconv, whatever the locale of the process. Texts of other Windows
// code pages (as old workbooks name theirs) are read through CodePageDecoder.

#include <QByteArray>
#include <QString>

#include <memory>

// The Windows code page number of the program's own 8-bit texts.
constexpr int AnsiCodePage = 936;

// The text in code page 936; a character the code page cannot represent becomes "?".
QByteArray TextToAnsi(const QString &text);

// Bytes in code page 936 as a text; a byte sequence that is no character becomes U+FFFD.
QString AnsiToText(const QByteArray &bytes);

// Decodes bytes of one Windows code page (936, 1252, 950, 932, 1250..1258, 437, 850, 10000 and
// 32768 Mac Roman, 32769 Windows Latin-1, 367 ASCII, 65001 UTF-8...) through a conversion kept
// for the decoder's life. A code page the system cannot convert reads byte by byte as Latin-1;
// a byte sequence that is no character becomes U+FFFD.
class CodePageDecoder
{
  public:
    explicit CodePageDecoder(int codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder &) = delete;
    CodePageDecoder &operator=(const CodePageDecoder &) = delete;

    int codePage() const { return codePage_; }
    QString decode(const char *bytes, qsizetype length);
    QString decode(const QByteArray &bytes) { return decode(bytes.constData(), bytes.size()); }

  private:
    class Conversion;
    int codePage_;
    std::unique_ptr<Conversion> conversion_; // none: Latin-1
};
