#pragma once
// Names and texts of attachment rows: the stored names in the attachment folder, the size texts,
// which files count as pictures, the conditions that select an owner's rows, and which window
// shows an attachment.

#include <QList>
#include <QString>
#include <QStringList>

// The extensions, dot included and in lower case, of the files taken for pictures.
const QStringList &PictureFileTypes();

// A new stored name without extension: "yyyyMMdd_hhmmsszzz_" and 19 upper-case hexadecimal
// digits of a new UUID, 38 characters. Callers append the lower-cased extension.
QString NewAttachmentFileName();

// The 大小 text of a byte count: "1023 B", "1.50 K", "1,024.00 K", "1.00 M", "1.00 G".
QString FileSizeText(qint64 size);

// True when the extension (with its dot, any letter case) is one of the picture types, compared
// whole: ".jp" or ".tif" inside ".tiff" do not count.
bool IsPictureFileType(const QString &extension);

// The extension of a path's last component from its last "." on, lower-cased; empty without one.
QString FileExtensionOf(const QString &path);

// The gallery's condition for an owner's rows; " and bm=0" is added unless the operator may see
// confidential attachments.
QString OwnerCondition(int referBillType, qint64 referMasterId, qint64 referDetailId,
                       bool seesConfidential);
// True when the operator may see confidential attachments (right 0101902 or an administrator).
bool OperatorSeesConfidential();

// The condition that selects exactly the given keys: " picfileid=12 or picfileid=15".
QString KeyCondition(const QList<qint64> &keys);

// The window that opens an attachment.
enum class AttachmentViewer { Picture, Pdf, Media, Download };
// Picture rows first, whatever their extension; then ".PDF" and the media types.
AttachmentViewer ViewerForAttachment(int showFlag, const QString &fileType);
// True for the media types the player lists (".MP4", ".AVI", ".OGG", ".WEBM", ".SWF", ".MP3",
// ".AAC", ".WAV", in any letter case).
bool IsMediaFileType(const QString &fileType);

// The file whose picture stands for a row in the gallery: the small "l_" picture of a picture
// row, else the type icon of the icon folder; ".new.png" stands in for a missing one, and for a
// name that is no plain file name. Empty when that is missing too. Folders end with a separator.
QString GalleryGlyphFile(int showFlag, const QString &fileType, const QString &storedName,
                         const QString &attachmentFolder, const QString &iconFolder);
