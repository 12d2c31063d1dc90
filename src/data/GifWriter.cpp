/*
 * Writes pictures as GIF through giflib into a QIODevice. Each picture is converted to 32-bit
 * pixels, reduced by quantize to palette indices, and passed to giflib line by line. A single
 * picture goes out in one call with a palette for the whole file; GifFramesWriter keeps the giflib
 * handle between open, addFrame and close and gives each frame its own palette. A failed step
 * makes the final answer false, but bytes already sent to the device stay there.
 */
#include "data/GifWriter.h"

#include <QIODevice>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr int PaletteSize = 256;
// The last entry is set aside for transparency, so the quantizer may use only entries 0 to 254
// when a picture needs it.
constexpr int TransparentIndex = PaletteSize - 1;

struct Indexed {
    std::vector<GifByteType> pixels;
    std::vector<GifColorType> palette = std::vector<GifColorType>(PaletteSize);
    bool transparent = false;
};

// The quantizer works on five bits per primary; each palette entry becomes the mean of the full
// colours that were mapped to it, so that white stays white and exact colours stay exact.
void refinePalette(const std::vector<GifByteType> &red, const std::vector<GifByteType> &green,
                   const std::vector<GifByteType> &blue, Indexed &out)
{
    struct Sum {
        quint64 r = 0, g = 0, b = 0, n = 0;
    };
    std::vector<Sum> sums(PaletteSize);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        Sum &sum = sums[out.pixels[i]];
        sum.r += red[i];
        sum.g += green[i];
        sum.b += blue[i];
        ++sum.n;
    }
    // Adding half the count rounds to the nearest value: 10 and 11 give (21 + 1) / 2 = 11, while
    // 10, 10 and 11 give (31 + 1) / 3 = 10. Entries without pixels are skipped, which also avoids
    // a division by zero.
    for (int i = 0; i < PaletteSize; ++i) {
        const Sum &sum = sums[size_t(i)];
        if (sum.n > 0)
            out.palette[size_t(i)] = GifColorType{GifByteType((sum.r + sum.n / 2) / sum.n),
                                                  GifByteType((sum.g + sum.n / 2) / sum.n),
                                                  GifByteType((sum.b + sum.n / 2) / sum.n)};
    }
}

bool quantize(const QImage &image, Indexed &out)
{
    const int w = image.width();
    const int h = image.height();
    const size_t count = size_t(w) * size_t(h);
    std::vector<GifByteType> red(count), green(count), blue(count);
    std::vector<bool> clear(count);
    for (int y = 0; y < h; ++y) {
        // Reading the line as QRgb relies on the 32-bit format that both callers convert to.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            red[i] = GifByteType(qRed(line[x]));
            green[i] = GifByteType(qGreen(line[x]));
            blue[i] = GifByteType(qBlue(line[x]));
            // GIF pixels are either transparent or opaque: alpha 127 becomes transparent, 128
            // opaque.
            clear[i] = qAlpha(line[x]) < 128;
            out.transparent = out.transparent || clear[i];
        }
    }
    out.pixels.resize(count);
    // One colour fewer keeps the quantizer's indices off TransparentIndex; otherwise visible
    // pixels could turn transparent.
    int colours = out.transparent ? PaletteSize - 1 : PaletteSize;
    if (GifQuantizeBuffer(unsigned(w), unsigned(h), &colours, red.data(), green.data(), blue.data(),
                          out.pixels.data(), out.palette.data()) == GIF_ERROR)
        return false;
    // Comes before refinePalette, so that the hidden colours of transparent pixels do not shift
    // the means of visible entries. What they add up to in the last entry is overwritten below.
    for (size_t i = 0; out.transparent && i < count; ++i)
        if (clear[i])
            out.pixels[i] = TransparentIndex;
    refinePalette(red, green, blue, out);
    if (out.transparent)
        out.palette[TransparentIndex] = GifColorType{0, 0, 0};
    return true;
}

// giflib's output: the bytes go to the device, whose every write is checked.
int writeToDevice(GifFileType *gif, const GifByteType *bytes, int length)
{
    auto *out = static_cast<QIODevice *>(gif->UserData);
    // giflib takes a count other than the requested length as a failure, so a short or failed
    // write is reported as 0.
    return out->write(reinterpret_cast<const char *>(bytes), length) == length ? length : 0;
}

GifFileType *openGif(QIODevice &out)
{
    int error = 0;
    return EGifOpen(&out, writeToDevice, &error);
}

bool writeIndexed(const Indexed &image, int w, int h, QIODevice &out)
{
    int error = 0;
    GifFileType *gif = openGif(out);
    if (!gif)
        return false;
    ColorMapObject *map = GifMakeMapObject(PaletteSize, image.palette.data());
    bool ok = map != nullptr;
    // The version goes out with the screen descriptor, so it has to be set before that.
    EGifSetGifVersion(gif, true);
    ok = ok && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    // A graphics control block applies to the image that follows it, hence its place before the
    // image descriptor.
    if (ok && image.transparent) {
        const GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, TransparentIndex};
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&gcb, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y) {
        auto *line = const_cast<GifPixelType *>(image.pixels.data() + size_t(y) * size_t(w));
        ok = EGifPutLine(gif, line, w) == GIF_OK;
    }
    // Closing is needed after a failure too, as it releases the handle. It also writes the end
    // mark, so its own failure makes the file incomplete.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    GifFreeMapObject(map);
    return ok;
}

} // namespace

bool WriteGifFile(const QImage &picture, QIODevice &out)
{
    // GIF stores width and height in 16 bits.
    if (picture.isNull() || picture.width() > 65535 || picture.height() > 65535)
        return false;
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    Indexed indexed;
    return quantize(image, indexed) && writeIndexed(indexed, image.width(), image.height(), out);
}

// Closing still writes to the device, so the device must outlive the writer. Call close() directly
// to learn whether the file is complete.
GifFramesWriter::~GifFramesWriter()
{
    if (gif_)
        close();
}

bool GifFramesWriter::open(QIODevice &out, int width, int height)
{
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return false;
    gif_ = openGif(out);
    if (!gif_)
        return false;
    width_ = width;
    height_ = height;
    EGifSetGifVersion(gif_, true);
    // No palette is given for the whole file, since each frame brings its own. After a failure
    // here the handle stays open until close() or the destructor.
    ok_ = EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) == GIF_OK;
    return ok_;
}

bool GifFramesWriter::addFrame(const QImage &frame)
{
    // One failure ends the writing: later frames are refused, and close() answers false.
    if (!gif_ || !ok_)
        return false;
    // Every frame is copied onto a white canvas of the screen's size, so the area beside a smaller
    // one is white. Four bytes per pixel are copied.
    QImage image(width_, height_, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const QImage source = frame.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < std::min(height_, source.height()); ++y)
        memcpy(image.scanLine(y), source.constScanLine(y),
               size_t(std::min(width_, source.width())) * 4);
    Indexed indexed;
    ok_ = quantize(image, indexed);
    ColorMapObject *map = ok_ ? GifMakeMapObject(PaletteSize, indexed.palette.data()) : nullptr;
    ok_ = ok_ && map && EGifPutImageDesc(gif_, 0, 0, width_, height_, false, map) == GIF_OK;
    for (int y = 0; ok_ && y < height_; ++y) {
        auto *line = indexed.pixels.data() + size_t(y) * size_t(width_);
        ok_ = EGifPutLine(gif_, line, width_) == GIF_OK;
    }
    if (map)
        GifFreeMapObject(map);
    return ok_;
}

bool GifFramesWriter::close()
{
    int error = 0;
    const bool closed = gif_ && EGifCloseFile(gif_, &error) == GIF_OK;
    // Cleared so that the destructor does not close the handle again. A second close() answers
    // false.
    gif_ = nullptr;
    return ok_ && closed;
}
