#pragma once
// GIF files written with giflib (Qt reads GIF but cannot write it).

#include <QImage>

class QIODevice;

// Writes the picture as a single-frame GIF89a: colours reduced to a 256-entry palette by median
// cut; pixels that are mostly transparent get a transparent palette entry of their own. Answers
// false when it cannot be written.
bool WriteGifFile(const QImage &picture, QIODevice &out);

struct GifFileType;

// A GIF89a of several frames of one size (the pages of a report), written frame by frame so
// that only the current frame is held in memory. Each frame has a palette of its own.
class GifFramesWriter
{
  public:
    GifFramesWriter() = default;
    ~GifFramesWriter();
    GifFramesWriter(const GifFramesWriter &) = delete;
    GifFramesWriter &operator=(const GifFramesWriter &) = delete;

    bool open(QIODevice &out, int width, int height);
    // A frame larger than the screen is cut to it, a smaller one drawn at the top-left.
    bool addFrame(const QImage &frame);
    // Answers false when any step failed.
    bool close();

  private:
    GifFileType *gif_ = nullptr;
    int width_ = 0, height_ = 0;
    bool ok_ = false;
};
