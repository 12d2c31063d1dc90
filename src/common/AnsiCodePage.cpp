#include "common/AnsiCodePage.h"

#include <iconv.h>

#include <cerrno>

namespace {

constexpr const char *AnsiCodePageName = "CP936";

// An iconv conversion descriptor for the life of one call.
class Converter {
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
    QByteArray run(const QByteArray &input, OnInvalid onInvalid)
    {
        QByteArray out;
        char *in = const_cast<char *>(input.constData());
        size_t inLeft = size_t(input.size());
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

} // namespace

QByteArray TextToAnsi(const QString &text)
{
    if (text.isEmpty())
        return {};
    Converter converter(AnsiCodePageName, "UTF-8");
    if (!converter.valid())
        return text.toLatin1();
    return converter.run(text.toUtf8(), [](const char *at, size_t left) {
        const size_t skip = std::min(Utf8Length(static_cast<unsigned char>(*at)), left);
        return std::pair<size_t, QByteArray>(skip, QByteArray("?"));
    });
}

QString AnsiToText(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    Converter converter("UTF-8", AnsiCodePageName);
    if (!converter.valid())
        return QString::fromLatin1(bytes);
    const QByteArray utf8 = converter.run(bytes, [](const char *, size_t) {
        return std::pair<size_t, QByteArray>(1, QByteArray("\xEF\xBF\xBD"));
    });
    return QString::fromUtf8(utf8);
}
