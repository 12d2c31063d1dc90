/*
 * Checks how derived pictures are made from a stored attachment, by running the writer on real
 * files in a temporary program folder and reading the results back from disk. Helpers build a
 * synthetic picture, store it in a chosen format and reread a derived file for its size, true
 * format and resolution. The fixture prepares the attachment folder, and the tests compare its
 * file list and the error log with what should be there. The three edge lengths are globals that
 * the writer reads and may correct, so they are reset after each test.
 */
#include "ProgramFolder.h"

#include "common/FileNames.h"
#include "common/Globals.h"
#include "data/AttachmentImages.h"
#include "data/GifWriter.h"
#include "data/ImageFit.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace
{

// 300 / 0.0254 is 11811.02, rounded to the whole dots per metre that QImage holds.
constexpr int Dpm300 = 11811; // 300 dots per inch

QImage makePicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) % 256));
    image.setDotsPerMeterX(Dpm300);
    image.setDotsPerMeterY(Dpm300);
    return image;
}

// The format argument decides the encoding, not the extension in the path, so a PNG can be stored
// as g.JPEG. GIF takes its own route because Qt's image writer has no GIF encoder. False means
// that the file could not be opened or encoded.
bool writePicture(const QImage &image, const QString &path, const QByteArray &format)
{
    if (format == "gif") {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && WriteGifFile(image, file);
    }
    QImageWriter writer(path, format);
    return writer.write(image);
}

struct Derived {
    QSize size;
    QByteArray format;
    int dotsPerMeterX = 0;
};

Derived readDerived(const QString &path)
{
    QImageReader reader(path);
    // The extension is ignored, so a PNG wrongly saved under a .jpg name is reported as png.
    reader.setDecideFormatFromContent(true);
    // Asked before read(), because afterwards the reader may have nothing left to read and give an
    // empty format. An unreadable file gives an empty format and size 0 x 0.
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    return {image.size(), format, image.dotsPerMeterX()};
}

class AttachmentImagesTest : public ::testing::Test
{
  protected:
    void SetUp() override { QDir().mkpath(myFile); }
    void TearDown() override
    {
        // EdgesBelowOneFallBackToTheirDefaults changes these globals, and later tests in the same
        // process count on these values.
        LargeImageSize = 256;
        SmallImageSize = 64;
        MediumImageSize = 90;
    }
    QString path(const QString &name) const { return myFile + name; }
    QStringList files() const { return QDir(myFile).entryList(QDir::Files, QDir::Name); }
    void writeText(const QString &name, const QByteArray &content = "old")
    {
        QFile f(path(name));
        // A failed assertion here leaves only this helper; the calling test is marked failed but
        // runs on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Must stay declared before myFile, whose initializer uses it: members are built in order of
    // declaration.
    ProgramFolder folder;
    const QString myFile = folder.file("MyFile") + "/";
};

TEST_F(AttachmentImagesTest, FourDerivedPicturesFittedAndEncodedAsTheExtensionSays)
{
    struct Case {
        const char *name;
        QSize source;
        QByteArray sourceFormat;
        // Expected sizes for the prefixes u_, l_, s_ and m_, fitted into squares of 800, 256, 64
        // and 90. The shorter edge is cut down, not rounded: 300 x 200 in 256 gives 200 * 256 /
        // 300 = 170.67, so 170.
        QSize u, l, s, m;
        QByteArray format;
    } cases[] = {
        {"a.jpg", {4000, 3000}, "jpeg", {800, 600}, {256, 192}, {64, 48}, {90, 67}, "jpeg"},
        {"b.png", {200, 150}, "png", {200, 150}, {200, 150}, {64, 48}, {90, 67}, "png"},
        {"c.GIF", {1000, 1000}, "gif", {800, 800}, {256, 256}, {64, 64}, {90, 90}, "gif"},
        {"d.tif", {600, 1200}, "tiff", {400, 800}, {128, 256}, {32, 64}, {45, 90}, "tiff"},
        {"e.exif", {300, 200}, "tiff", {300, 200}, {256, 170}, {64, 42}, {90, 60}, "tiff"},
        {"f.bmp", {100, 50}, "bmp", {100, 50}, {100, 50}, {64, 32}, {90, 45}, "bmp"},
        {"g.JPEG", {90, 1000}, "png", {72, 800}, {23, 256}, {5, 64}, {8, 90}, "jpeg"},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        ASSERT_TRUE(writePicture(makePicture(c.source.width(), c.source.height()), path(name),
                                 c.sourceFormat))
            << c.name;
        writeText("u_" + name); // an old derived picture is replaced
        AttachmentImageWriter(name, myFile);
        const std::pair<const char *, QSize> expected[] = {
            {"u_", c.u}, {"l_", c.l}, {"s_", c.s}, {"m_", c.m}};
        for (const auto &[prefix, size] : expected) {
            // If the old text were still there, it would read as an empty format and fail below.
            const Derived d = readDerived(path(prefix + name));
            EXPECT_EQ(d.size, size) << prefix << c.name;
            EXPECT_EQ(d.format, c.format) << prefix << c.name;
            if (c.format != "gif") // GIF has no resolution
                EXPECT_NEAR(d.dotsPerMeterX, Dpm300, 2) << prefix << c.name;
        }
    }
    EXPECT_EQ(folder.errorLogText(), "");
}

TEST_F(AttachmentImagesTest, NoPicturesForOtherFilesAndOldOnesAreRemoved)
{
    for (const char *raw : {"h.pdf", "i.ico", "noextension", "j.jpg"}) {
        const QString name = QString::fromUtf8(raw);
        // j.jpg is no picture at all: passed over without a log entry
        writeText(name, "%PDF-1.4 not a picture");
        for (const char *prefix : {"u_", "l_", "s_", "m_"})
            writeText(prefix + name);
        AttachmentImageWriter(name, myFile);
        // The filter matches part of a name: before the call five files contain "h.pdf",
        // afterwards only the stored one may.
        EXPECT_EQ(files().filter(name).size(), 1) << raw;
        EXPECT_TRUE(QFile::exists(path(name))) << raw; // the stored copy is never touched
    }
    EXPECT_EQ(folder.errorLogText(), "");
}

TEST_F(AttachmentImagesTest, EdgesBelowOneFallBackToTheirDefaults)
{
    LargeImageSize = 0;
    SmallImageSize = -3;
    MediumImageSize = 120;
    ASSERT_TRUE(writePicture(makePicture(1000, 500), path("k.png"), "png"));
    AttachmentImageWriter("k.png", folder.file("MyFile")); // without a trailing separator
    // The defaults are written back into the globals, while the valid 120 stays.
    EXPECT_EQ(LargeImageSize, 256);
    EXPECT_EQ(SmallImageSize, 64);
    EXPECT_EQ(MediumImageSize, 120);
    EXPECT_EQ(readDerived(path("l_k.png")).size, QSize(256, 128));
    EXPECT_EQ(readDerived(path("s_k.png")).size, QSize(64, 32));
    EXPECT_EQ(readDerived(path("m_k.png")).size, QSize(120, 60));
}

TEST_F(AttachmentImagesTest, UnsafeStoredNamesAreRefused)
{
    ASSERT_TRUE(writePicture(makePicture(40, 30), folder.file("x.jpg"), "jpeg"));
    // Here "u_.." is an ordinary folder name. With it in place, putting the prefix before
    // "../x.jpg" would give a path that can be written, so a derived picture going astray would
    // show up in this folder.
    QDir().mkpath(path("u_.."));
    writeText("u_x.jpg");
    for (const QString &name : {QString("../x.jpg"), QString("sub/x.jpg"), QString("..\\x.jpg"),
                                folder.file("x.jpg"), QString("C:x.jpg"), QString()}) {
        EXPECT_FALSE(IsPlainFileName(name)) << name.toStdString();
        AttachmentImageWriter(name, myFile);
    }
    EXPECT_TRUE(QDir(path("u_..")).isEmpty());
    // The older u_x.jpg survives too: a refused name removes nothing.
    EXPECT_EQ(files(), QStringList{"u_x.jpg"});
    EXPECT_EQ(folder.errorLogText().count("[B_10008] [0_-1_-1] "), 6);
    EXPECT_TRUE(IsPlainFileName("20261030101112_ab12.jpg"));
}

// A picture inside the box keeps its size. Fractions are dropped, so an edge can reach zero: 10000
// x 5 in 800 gives 5 * 800 / 10000 = 0.4, hence 0.
TEST(FitImage, FittedSizesNeverEnlarge)
{
    struct Case {
        QSize picture, box, fitted;
    } cases[] = {
        {{800, 600}, {800, 800}, {800, 600}},   {{1600, 1200}, {800, 800}, {800, 600}},
        {{1200, 1600}, {800, 800}, {600, 800}}, {{1920, 1080}, {800, 800}, {800, 450}},
        {{1000, 1000}, {800, 800}, {800, 800}}, {{100, 50}, {256, 256}, {100, 50}},
        {{10000, 5}, {800, 800}, {800, 0}},     {{4000, 3000}, {90, 90}, {90, 67}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            FittedImageSize(c.picture.width(), c.picture.height(), c.box.width(), c.box.height()),
            c.fitted)
            << c.picture.width() << "x" << c.picture.height();
}

TEST_F(AttachmentImagesTest, FitWritesOnlyWhatItCanWrite)
{
    const QImage picture = makePicture(1600, 1200);
    const QString target = path("fit.png");
    // Success returns the target path, failure an empty string. 150 and 72 dots per inch become
    // 5905.5 and 2834.6 per metre; the differing values would reveal swapped axes.
    EXPECT_EQ(FitImageToFile(picture, 1600, 1200, 150, 72, 800, 800, target, "image/png"), target);
    const QImage written(target);
    EXPECT_EQ(written.size(), QSize(800, 600));
    EXPECT_NEAR(written.dotsPerMeterX(), 5906, 1); // the resolution passed in, not the picture's
    EXPECT_NEAR(written.dotsPerMeterY(), 2835, 1);

    struct Failure {
        const char *label;
        QImage picture;
        // Passed apart from the picture, so a 10 x 5 image can stand for 10000 x 5 and reach the
        // fitted height 0.
        QSize size;
        QString target;
        const char *mime;
    } failures[] = {
        {"no picture", QImage(), {1600, 1200}, path("f1.png"), "image/png"},
        {"fitted height 0", makePicture(10, 5), {10000, 5}, path("f2.png"), "image/png"},
        {"no encoder", picture, {1600, 1200}, path("f3.ico"), "image/x-icon"},
        {"MIME compared exactly", picture, {1600, 1200}, path("f4.png"), "IMAGE/PNG"},
        {"missing folder", picture, {1600, 1200}, path("none/f5.png"), "image/png"},
        {"missing folder, GIF", picture, {1600, 1200}, path("none/f6.gif"), "image/gif"},
    };
    for (const Failure &f : failures) {
        EXPECT_EQ(FitImageToFile(f.picture, f.size.width(), f.size.height(), 96, 96, 800, 800,
                                 f.target, f.mime),
                  "")
            << f.label;
        EXPECT_FALSE(QFile::exists(f.target)) << f.label;
    }
    EXPECT_EQ(files(), QStringList{"fit.png"});
    // These failures are told through the return value alone, with no log entry.
    EXPECT_EQ(folder.errorLogText(), "");
}

TEST_F(AttachmentImagesTest, GifKeepsColoursAndTransparency)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 20; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    {
        // The inner block closes the file, so that buffered bytes are on disk before the picture
        // is loaded again.
        QFile file(path("t.gif"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(WriteGifFile(image, file));
    }
    const QImage back(path("t.gif"));
    ASSERT_EQ(back.size(), QSize(40, 40));
    // Only the alpha is compared here, as a transparent pixel has no visible colour. The two
    // opaque samples must match exactly, alpha included.
    EXPECT_EQ(qAlpha(back.pixel(5, 5)), 0);
    EXPECT_EQ(back.pixel(5, 30), qRgb(255, 0, 0));
    EXPECT_EQ(back.pixel(30, 30), qRgb(0, 0, 255));
}

} // namespace
