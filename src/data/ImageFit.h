#pragma once
// A reduced copy of a loaded picture, fitted into a box and saved with the encoder of a MIME
// type ("image/jpeg", "image/png", "image/bmp", "image/gif", "image/tiff").

#include <QImage>
#include <QSize>
#include <QString>

// The size of a width x height picture fitted into the box: its own size when it fits (never
// enlarged), else the side with the greater ratio takes the box's side and the other is scaled
// down in whole pixels (rounded toward zero, so it may come out 0).
QSize FittedImageSize(int width, int height, int maxWidth, int maxHeight);

// Draws the picture, whose size the caller passes, into a new 32-bit ARGB picture of the fitted
// size with smooth scaling, gives it the resolution in dots per inch and saves it to the target
// path with the encoder of the MIME type (encoder defaults, JPEG quality included). Answers the
// target path when the file was written, else an empty text: a null picture, a fitted side of 0,
// a resolution not above 0, a MIME type without an encoder, a file that cannot be written (no
// partial file is left). Only an exception of the program is logged ("Img_10001"). The file gets
// neither a note nor a flush of its own: it is written into a save's staging folder, which is
// noted and flushed as a whole (data/AttachmentStaging.h).
QString FitImageToFile(const QImage &picture, int width, int height, double dpiX, double dpiY,
                       int maxWidth, int maxHeight, const QString &targetPath,
                       const QString &mimeType);
