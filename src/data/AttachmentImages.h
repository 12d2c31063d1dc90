#pragma once
// The derived pictures ("u_", "l_", "s_", "m_" + the stored name) beside a picture attachment:
// u_ fitted into 800 x 800, then from it l_, s_ and m_ into squares of LargeImageSize,
// SmallImageSize and MediumImageSize, each encoded as the stored name's extension says.

#include <QString>

// The MIME type of a stored name's picture type (".jpg", ".jpeg", ".png", ".bmp", ".gif",
// ".tiff", ".tif", ".exif", in any letter case), or an empty text when it has none.
QString AttachmentPictureMimeType(const QString &storedName);

// Removes the old derived pictures of the stored name in the folder (with or without a trailing
// separator) and writes new ones when the stored file is a picture that can be read. A file that
// is no picture, or an extension without a picture type, gets none, silently. A stored name that
// is no plain file name (common/FileNames.h) is refused: nothing is removed or written and a
// "B_10008" entry is logged. Never raises.
void AttachmentImageWriter(const QString &storedName, const QString &folder);
