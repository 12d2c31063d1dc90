#pragma once
// GIF files written with giflib (Qt reads GIF but cannot write it).

#include <QImage>
#include <QString>

// Writes the picture as a single-frame GIF89a: colours reduced to a 256-entry palette by median
// cut; pixels that are mostly transparent get a transparent palette entry of their own. Answers
// false (and leaves no file) when the file cannot be written.
bool WriteGifFile(const QImage &picture, const QString &path);
