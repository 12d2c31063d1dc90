/*
 * Makes the scaled copies of a picture attachment in the folder where the stored file lies. The
 * name is checked first, then the old copies go, and only then does the extension decide whether
 * new ones are made. The edge lengths come from program-wide settings, which are repaired here
 * before they are read. A failure while writing ends in the error log instead of reaching the
 * caller.
 */
#include "data/AttachmentImages.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "data/ImageFit.h"

#include <exception>

namespace
{

constexpr int UploadEdge = 800;
constexpr int DefaultLargeEdge = 256;
constexpr int DefaultSmallEdge = 64;
constexpr int DefaultMediumEdge = 90;
const QStringList DerivedPrefixes = {QStringLiteral("u_"), QStringLiteral("l_"),
                                     QStringLiteral("s_"), QStringLiteral("m_")};

// Gives a null image when the file can't be decoded, which callers must check. One read takes one
// frame, so an animated GIF yields its first.
QImage readPicture(const QString &path)
{
    QImageReader reader(path);
    // Pixels stay as stored: an orientation noted in the file's metadata is not applied, so width
    // and height are the stored ones.
    reader.setAutoTransform(false);
    return reader.read();
}

// Writes the defaults into the shared settings themselves, so a value of 0 or below stays
// corrected for later readers too.
void restoreDefaultEdges()
{
    if (LargeImageSize < 1)
        LargeImageSize = DefaultLargeEdge;
    if (SmallImageSize < 1)
        SmallImageSize = DefaultSmallEdge;
    if (MediumImageSize < 1)
        MediumImageSize = DefaultMediumEdge;
}

void writeDerivedPictures(const QDir &folder, const QString &storedName, const QString &mimeType)
{
    QImage picture = readPicture(folder.filePath(storedName));
    if (picture.isNull())
        return; // not a picture after all: passed over
    // Dots per metre to dots per inch: 3780 gives about 96. Taken from the original, and used for
    // the smaller pictures as well.
    const double dpiX = picture.dotsPerMeterX() * 0.0254;
    const double dpiY = picture.dotsPerMeterY() * 0.0254;

    // The smaller pictures are made from the upload copy, which also lets the original go.
    const QString uploadPath = folder.filePath("u_" + storedName);
    if (!FitImageToFile(picture, picture.width(), picture.height(), dpiX, dpiY, UploadEdge,
                        UploadEdge, uploadPath, mimeType)
             .isEmpty())
        picture = readPicture(uploadPath); // a null picture here writes nothing further

    // Reads the settings at this moment, so restoreDefaultEdges() must have run before.
    const std::pair<QString, int> smaller[] = {
        {"l_", LargeImageSize}, {"s_", SmallImageSize}, {"m_", MediumImageSize}};
    for (const auto &[prefix, edge] : smaller)
        FitImageToFile(picture, picture.width(), picture.height(), dpiX, dpiY, edge, edge,
                       folder.filePath(prefix + storedName), mimeType);
}

} // namespace

QString AttachmentPictureMimeType(const QString &storedName)
{
    const qsizetype dot = storedName.lastIndexOf(QLatin1Char('.'));
    // The dot stays in the extension: "a.b.JPG" gives ".jpg", and a name without a dot gives an
    // empty text, which matches no type.
    const QString extension = dot < 0 ? QString() : storedName.mid(dot).toLower();
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String(".png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String(".bmp"))
        return QStringLiteral("image/bmp");
    if (extension == QLatin1String(".gif"))
        return QStringLiteral("image/gif");
    if (extension == QLatin1String(".tiff") || extension == QLatin1String(".tif") ||
        extension == QLatin1String(".exif"))
        return QStringLiteral("image/tiff");
    return {};
}

void AttachmentImageWriter(const QString &storedName, const QString &folderPath)
{
    // Must come before the removals, as the name is joined to the folder's path there.
    if (!IsPlainFileName(storedName)) {
        ErrorLogWriter(QStringLiteral("B_10008"),
                       QStringLiteral("未生成缩略图，") + InvalidFileNameText(storedName), -1, -1);
        return;
    }
    const QDir folder(folderPath);
    // Done before the type is known, so old copies go even when no new ones follow.
    for (const QString &prefix : DerivedPrefixes)
        RemoveOwnFile(folder.filePath(prefix + storedName));

    const QString mimeType = AttachmentPictureMimeType(storedName);
    restoreDefaultEdges();
    if (mimeType.isEmpty())
        return;
    try {
        writeDerivedPictures(folder, storedName, mimeType);
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("B_10008"), e.message(), -1, -1);
    } catch (const std::exception &e) {
        ErrorLogWriter(QStringLiteral("B_10008"), QString::fromLocal8Bit(e.what()), -1, -1);
    }
}
