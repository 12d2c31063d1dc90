/*
 * Derives the names, size texts, SQL conditions and viewer choices that attachment rows need.
 * Apart from the new stored name, the operator's rights and the gallery icon, which looks on the
 * disk, results depend on the arguments alone. File types carry their dot throughout, and each
 * comparison first brings the type to the letter case of its list.
 */
#include "attachments/AttachmentNames.h"

#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include "common/Clock.h"
#include "common/FileNames.h"
#include "common/Rights.h"

const QStringList &PictureFileTypes()
{
    static const QStringList types = {".png_old", ".gif", ".png", ".jpg", ".jpeg", ".bmp",
                                      ".ico",     ".emf", ".wmf", ".tif", ".tiff"};
    return types;
}

QString NewAttachmentFileName()
{
    // The clock is read once, so the date and time parts belong to the same moment even around
    // midnight.
    const QDateTime now = Now();
    QString digits = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    return now.toString(QStringLiteral("yyyyMMdd")) + '_' +
           now.toString(QStringLiteral("HHmmsszzz")) + '_' + digits.left(19);
}

QString FileSizeText(qint64 size)
{
    if (size <= 1023)
        return QString::number(size) + QStringLiteral(" B");
    // The C locale leaves out group separators by default; resetting the options brings the comma
    // back, as in "1,024.00 K".
    QLocale grouped(QLocale::C);
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    auto scaled = [&](double unit, const char *suffix) {
        return grouped.toString(double(size) / unit, 'f', 2) + ' ' + QLatin1String(suffix);
    };
    // Each limit is one byte below the next unit: 1048575 is still shown in K, 1048576 becomes
    // "1.00 M".
    if (size <= 1048575)
        return scaled(1024.0, "K");
    if (size <= 1073741823)
        return scaled(1048576.0, "M");
    return scaled(1073741824.0, "G");
}

bool IsPictureFileType(const QString &extension)
{
    return !extension.isEmpty() && PictureFileTypes().contains(extension.toLower());
}

QString FileExtensionOf(const QString &path)
{
    // The folder part is cut off first, so a dot in a folder name does not count: "/a.b/readme"
    // gives an empty text, "/a.b/x.tar.GZ" gives ".gz".
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

QString OwnerCondition(int referBillType, qint64 referMasterId, qint64 referDetailId,
                       bool seesConfidential)
{
    QString condition = "referbilltype=" + QString::number(referBillType) +
                        " and refermasterid=" + QString::number(referMasterId) +
                        " and referdetailid=" + QString::number(referDetailId);
    // Confidential rows are stored with bm=-1, so this leaves them out. Owner 2, 15, 0 gives
    // "referbilltype=2 and refermasterid=15 and referdetailid=0 and bm=0".
    if (!seesConfidential)
        condition += QStringLiteral(" and bm=0");
    return condition;
}

bool OperatorSeesConfidential()
{
    return HasRight(QStringLiteral("0101902")) || IsAdministrator();
}

// An empty list gives an empty text, which restricts nothing, so callers must check for it. The
// "or" parts have no brackets; a condition joined with "and" would bind to one key only.
QString KeyCondition(const QList<qint64> &keys)
{
    QString condition;
    for (qint64 key : keys)
        condition += (condition.isEmpty() ? QStringLiteral(" picfileid=")
                                          : QStringLiteral(" or picfileid=")) +
                     QString::number(key);
    return condition;
}

bool IsMediaFileType(const QString &fileType)
{
    static const QStringList media = {".MP4", ".AVI", ".OGG", ".WEBM",
                                      ".SWF", ".MP3", ".AAC", ".WAV"};
    return media.contains(fileType.toUpper());
}

// The order decides: a row with showFlag 1 opens as a picture even if its type is ".pdf". With
// showFlag 0, ".mp4" gives Media and ".txt" gives Download.
AttachmentViewer ViewerForAttachment(int showFlag, const QString &fileType)
{
    if (showFlag == 1)
        return AttachmentViewer::Picture;
    if (fileType.toUpper() == QLatin1String(".PDF"))
        return AttachmentViewer::Pdf;
    if (IsMediaFileType(fileType))
        return AttachmentViewer::Media;
    return AttachmentViewer::Download;
}

QString GalleryGlyphFile(int showFlag, const QString &fileType, const QString &storedName,
                         const QString &attachmentFolder, const QString &iconFolder)
{
    const QString fallback = iconFolder + QStringLiteral(".new.png");
    // Both names come from the row: only plain file names are looked for in their folders.
    QString name;
    if (showFlag == 1) {
        name = storedName.isEmpty() ? QString() : "l_" + storedName;
    } else {
        const QString type = fileType.toLower();
        // ".INI" shares the text icon and gives ".txt.png"; ".PDF" gives ".pdf.png".
        name = (type == QLatin1String(".ini") ? QStringLiteral(".txt") : type) +
               QStringLiteral(".png");
    }
    QString chosen;
    if (IsPlainFileName(name))
        chosen = (showFlag == 1 ? attachmentFolder : iconFolder) + name;
    // One test covers both a refused name, which left the path empty, and a file that is not
    // there.
    if (chosen.isEmpty() || !QFileInfo(chosen).isFile())
        chosen = fallback;
    return QFileInfo(chosen).isFile() ? chosen : QString();
}
