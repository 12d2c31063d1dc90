/*
 * Shrinks a picture to given limits and saves it in the format of its MIME type. FitImageToFile
 * computes the size, scales, sets the resolution and encodes, GIF through WriteGifFile and the
 * other types through Qt. It answers the target path, or an empty text on failure; only exceptions
 * are logged.
 */
#include "data/ImageFit.h"

#include <QImageWriter>

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/WholeFile.h"
#include "data/GifWriter.h"

#include <exception>

namespace
{

constexpr double MetersPerInch = 0.0254;

// The Qt image format that encodes a MIME type, or an empty one.
QByteArray qtFormatOf(const QString &mimeType)
{
    if (mimeType == QLatin1String("image/jpeg"))
        return "jpeg";
    if (mimeType == QLatin1String("image/png"))
        return "png";
    if (mimeType == QLatin1String("image/bmp"))
        return "bmp";
    if (mimeType == QLatin1String("image/tiff"))
        return "tiff";
    return {};
}

// The reduced pictures are written into a save's staging folder, which is noted and flushed as a
// whole (data/AttachmentStaging.h): neither a note nor a flush of their own.
const WholeFileOptions ReducedPicture{.access = FileAccess::Private, .sync = false, .noted = false};

bool saveWithEncoder(const QImage &image, const QString &path, const QString &mimeType)
{
    if (mimeType == QLatin1String("image/gif")) {
        WholeFile file(path, ReducedPicture);
        // The commit comes last, after the whole GIF has been written without an error.
        return file.open() && WriteGifFile(image, file) && file.commit();
    }
    const QByteArray format = qtFormatOf(mimeType);
    // Which formats Qt can write depends on its installed plugins, so a known MIME type may still
    // be refused.
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return false;
    return SaveImageWhole(image, path, format, ReducedPicture).isEmpty();
}

QString fitAndSave(const QImage &picture, int width, int height, double dpiX, double dpiY,
                   int maxWidth, int maxHeight, const QString &targetPath, const QString &mimeType)
{
    const QSize fitted = FittedImageSize(width, height, maxWidth, maxHeight);
    if (picture.isNull() || fitted.width() < 1 || fitted.height() < 1)
        return {};
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(dpiX > 0) || !(dpiY > 0))
        return {};
    QImage bitmap = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
    if (bitmap.isNull())
        return {};
    // Qt keeps the resolution in dots per metre: 96 dpi gives 96 / 0.0254, rounded to 3780.
    bitmap.setDotsPerMeterX(qRound(float(dpiX) / MetersPerInch));
    bitmap.setDotsPerMeterY(qRound(float(dpiY) / MetersPerInch));
    return saveWithEncoder(bitmap, targetPath, mimeType) ? targetPath : QString();
}

} // namespace

QSize FittedImageSize(int width, int height, int maxWidth, int maxHeight)
{
    if (width <= maxWidth && height <= maxHeight)
        return {width, height};
    // 64-bit products avoid an overflow of int. For 4000 x 3000 within 800 x 800, 3200000 exceeds
    // 2400000, so the width sets the scale and the result is 800 x 600. Division rounds down: 1 x
    // 5000 gives a width of 0, which fitAndSave refuses.
    const qint64 w = width, h = height, mw = maxWidth, mh = maxHeight;
    if (w * mh > h * mw)
        return {maxWidth, int(h * mw / w)};
    return {int(w * mh / h), maxHeight};
}

QString FitImageToFile(const QImage &picture, int width, int height, double dpiX, double dpiY,
                       int maxWidth, int maxHeight, const QString &targetPath,
                       const QString &mimeType)
{
    try {
        return fitAndSave(picture, width, height, dpiX, dpiY, maxWidth, maxHeight, targetPath,
                          mimeType);
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("Img_10001"), e.message(), -1, -1);
    } catch (const std::exception &e) {
        ErrorLogWriter(QStringLiteral("Img_10001"), QString::fromLocal8Bit(e.what()), -1, -1);
    }
    return {};
}
