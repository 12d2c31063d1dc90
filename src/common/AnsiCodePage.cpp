#include "common/AnsiCodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace
{

constexpr const char *AnsiCodePageName = "CP936";

// An iconv conversion descriptor for the life of its owner.
class Converter
{
  public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input; onInvalid answers how many input bytes to skip at an invalid
    // or unconvertible sequence and what to write in its place.
    template <typename OnInvalid>
    QByteArray run(const char *input, size_t length, OnInvalid onInvalid)
    {
        QByteArray out;
        char *in = const_cast<char *>(input);
        size_t inLeft = length;
        char buffer[1024];
        while (inLeft > 0) {
            char *outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, int(outPtr - buffer));
            if (rc != size_t(-1) || errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: replace the offending sequence and go on after it.
            const auto [skip, replacement] = onInvalid(in, inLeft);
            out.append(replacement);
            in += skip;
            inLeft -= skip;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

  private:
    iconv_t cd_;
};

// Length of the UTF-8 character starting with this byte (1 for a stray byte).
size_t Utf8Length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The iconv name of a Windows code page number; empty for one read as Latin-1.
QByteArray IconvName(int codePage)
{
    switch (codePage) {
    case 1200: // UTF-16: no 8-bit text of a workbook is in it; its low bytes are Latin-1
    case 28591:
        return {};
    case 367:
    case 20127:
        return "ASCII";
    case 10000:
    case 32768:
        return "MACINTOSH";
    case 32769:
        return "CP1252";
    case 65001:
        return "UTF-8";
    default:
        return "CP" + QByteArray::number(codePage);
    }
}

bool IsAscii(const char *bytes, qsizetype length)
{
    return std::all_of(bytes, bytes + length, [](char c) { return uchar(c) < 0x80; });
}

} // namespace

class CodePageDecoder::Conversion : public Converter
{
  public:
    explicit Conversion(const char *from) : Converter("UTF-8", from) {}
};

CodePageDecoder::CodePageDecoder(int codePage) : codePage_(codePage)
{
    const QByteArray name = IconvName(codePage);
    if (name.isEmpty())
        return;
    auto conversion = std::make_unique<Conversion>(name.constData());
    if (conversion->valid())
        conversion_ = std::move(conversion);
}

CodePageDecoder::~CodePageDecoder() = default;

QString CodePageDecoder::decode(const char *bytes, qsizetype length)
{
    if (length <= 0)
        return {};
    // Every code page that is read here keeps ASCII as it is.
    if (!conversion_ || IsAscii(bytes, length))
        return QString::fromLatin1(bytes, length);
    const QByteArray utf8 = conversion_->run(bytes, size_t(length), [](const char *, size_t) {
        return std::pair<size_t, QByteArray>(1, QByteArray("\xEF\xBF\xBD"));
    });
    return QString::fromUtf8(utf8);
}

QByteArray TextToAnsi(const QString &text)
{
    if (text.isEmpty())
        return {};
    Converter converter(AnsiCodePageName, "UTF-8");
    if (!converter.valid())
        return text.toLatin1();
    const QByteArray utf8 = text.toUtf8();
    return converter.run(utf8.constData(), size_t(utf8.size()), [](const char *at, size_t left) {
        const size_t skip = std::min(Utf8Length(static_cast<unsigned char>(*at)), left);
        return std::pair<size_t, QByteArray>(skip, QByteArray("?"));
    });
}

QString AnsiToText(const QByteArray &bytes)
{
    return CodePageDecoder(AnsiCodePage).decode(bytes);
}
