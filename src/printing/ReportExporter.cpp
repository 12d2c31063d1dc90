#include "printing/ReportExporter.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/FailureReasons.h"
#include "common/Folders.h"
#include "data/GifWriter.h"
#include "printing/PdfTextLayer.h"
#include "printing/ReportFileImpl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>

#include <cmath>

namespace
{

const QString ExportErrorTag = QStringLiteral("print_10000");
const QString ExportFailedText = QStringLiteral("导出失败！");
const QString PdfTitle = QStringLiteral("导出PDF");
// Entries of the PDF's document information besides the title and creator that the writer sets.
const QList<std::pair<QByteArray, QByteArray>> PdfDocumentInfo = {
    {"/Producer", "(QVN)"},
    {"/Author", "(QVN)"},
    {"/Subject", PdfTextString(PdfTitle)},
};

int MmToPixels(double mm, double dpi)
{
    return int(std::lround(mm / 25.4 * dpi));
}

// A white picture that declares the resolution it is drawn at (JPEG's density, PNG's pHYs, BMP's
// pixels per metre are written from it), so that a viewer prints its pages at their own size.
QImage BlankPicture(int width, int height, double dpi)
{
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
    return image;
}

[[noreturn]] void WriteFailed(const QString &path)
{
    throw AppException(QStringLiteral("无法写入文件：%1").arg(path));
}

// A file whose writing failed, named with the reason and the system's error behind it.
[[noreturn]] void FileFailed(const WholeFile &file)
{
    throw AppException(file.failureText(), file.systemError());
}

// ---- PDF ----

class PdfFile : public ReportFileWriter::Impl
{
  public:
    using Impl::Impl;
    ~PdfFile() override
    {
        if (painter_.isActive())
            painter_.end();
    }

    void addPage(PreparedPage page) override
    {
        const QPageLayout layout(
            QPageSize(page.size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF());
        if (!writer_) {
            file_ = openFile(path());
            writer_ = std::make_unique<QPdfWriter>(file_.get());
            writer_->setTitle(PdfTitle);
            writer_->setCreator(QStringLiteral("QVN"));
            writer_->setPageLayout(layout);
            if (!painter_.begin(writer_.get()))
                WriteFailed(path());
        } else {
            writer_->setPageLayout(layout);
            writer_->newPage();
        }
        PaintPreparedPage(painter_, page, writer_->resolution() / 25.4);
        for (const DisplayItem &item : page.items) {
            if (item.kind != ObjectKind::Text)
                continue;
            for (QChar c : item.text)
                if (c.unicode() >= 0x3400)
                    drawn_.insert(c.unicode());
            if (!fonts_.contains(item.font))
                fonts_ << item.font;
        }
    }

    void finish() override
    {
        if (!writer_) { // a report without pages still gives a valid file of one blank page
            PreparedPage blank;
            blank.size = QSizeF(210, 297);
            addPage(blank);
        }
        painter_.end();
        writer_.reset();
        if (!FinishPdfFile(*file_, PdfDocumentInfo, RadicalReplacements(drawn_, fonts_))) {
            if (file_->failed())
                FileFailed(*file_);
            throw AppException(QStringLiteral("PDF文件无法修正：%1").arg(path()));
        }
        finishFile(*file_);
    }

  private:
    std::unique_ptr<WholeFile> file_;
    QSet<char16_t> drawn_;
    QList<ReportFont> fonts_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
};

// ---- Pictures of all pages one under the other, or one per page ----

class StackedImageFile : public ReportFileWriter::Impl
{
  public:
    StackedImageFile(const QString &path, ReportFileKind kind) : Impl(path), kind_(kind) {}

    void addPage(PreparedPage page) override { pages_.push_back(std::move(page)); }

    void finish() override
    {
        int width = 1, height = 0;
        for (const PreparedPage &page : pages_) {
            width = std::max(width, MmToPixels(page.size.width(), ReportImageDpi));
            height += MmToPixels(page.size.height(), ReportImageDpi);
        }
        const int limit = kind_ == ReportFileKind::Jpeg ? JpegMaxHeight : StackedImageMaxHeight;
        if (pages_.size() <= 1 ||
            (height <= limit && qint64(width) * height <= StackedImageMaxPixels)) {
            save(stackedPages(width, std::max(height, 1)), path());
            return;
        }
        const QFileInfo info(path());
        const QString stem = info.dir().filePath(info.completeBaseName());
        for (size_t i = 0; i < pages_.size(); ++i) {
            const QString name = stem + QStringLiteral("_%1.").arg(i + 1) + info.suffix();
            save(RenderPageImage(pages_[i], ReportImageDpi), name);
        }
    }

  private:
    // The pages drawn straight into one picture, each within its own part of it.
    QImage stackedPages(int width, int height) const
    {
        QImage sheet = BlankPicture(width, height, ReportImageDpi);
        if (sheet.isNull())
            throw AppException(QStringLiteral("内存不足，无法生成图片：%1").arg(path()));
        QPainter painter(&sheet);
        int y = 0;
        for (const PreparedPage &page : pages_) {
            const int pageHeight = MmToPixels(page.size.height(), ReportImageDpi);
            painter.save();
            painter.setClipRect(0, y, MmToPixels(page.size.width(), ReportImageDpi), pageHeight);
            painter.translate(0, y);
            PaintPreparedPage(painter, page, ReportImageDpi / 25.4);
            painter.restore();
            y += pageHeight;
        }
        return sheet;
    }

    void save(const QImage &image, const QString &finalName)
    {
        const char *format = kind_ == ReportFileKind::Jpeg  ? "jpeg"
                             : kind_ == ReportFileKind::Png ? "png"
                                                            : "bmp";
        const std::unique_ptr<WholeFile> file = openFile(finalName);
        QImageWriter writer(file.get(), format);
        if (kind_ == ReportFileKind::Jpeg)
            writer.setQuality(100);
        if (!writer.write(image)) {
            if (file->failed())
                FileFailed(*file);
            throw AppException(QStringLiteral("无法写入图片：%1（%2）")
                                   .arg(file->target(), ImageWriteErrorText(writer.error())));
        }
        finishFile(*file);
    }

    ReportFileKind kind_;
    std::vector<PreparedPage> pages_;
};

// ---- GIF frames ----

class GifFile : public ReportFileWriter::Impl
{
  public:
    using Impl::Impl;

    void addPage(PreparedPage page) override
    {
        const QImage image = RenderPageImage(page, ReportImageDpi);
        if (!started_) {
            started_ = true;
            file_ = openFile(path());
            if (!gif_.open(*file_, image.width(), image.height()))
                WriteFailed(path());
        }
        if (!gif_.addFrame(image))
            WriteFailed(path());
    }

    void finish() override
    {
        if (!started_)
            addPage(BlankPage());
        if (!gif_.close()) {
            if (file_->failed())
                FileFailed(*file_);
            WriteFailed(path());
        }
        finishFile(*file_);
    }

    static PreparedPage BlankPage()
    {
        PreparedPage blank;
        blank.size = QSizeF(210, 297);
        return blank;
    }

  private:
    std::unique_ptr<WholeFile> file_; // goes after the writer, which writes into it
    GifFramesWriter gif_;
    bool started_ = false;
};

// ---- TIFF frames: each page in Deflate strips of a few rows, so that no second copy of the
// page is held while it is compressed ----

constexpr int TiffRowsPerStrip = 64;

class TiffFile : public ReportFileWriter::Impl
{
  public:
    using Impl::Impl;

    void addPage(PreparedPage page) override
    {
        if (!file_) {
            file_ = openFile(path());
            file_->write("II*\0", 4);
            nextLink_ = 4;
            put32(0);
        }
        const QImage image = RenderPageImage(page, ReportImageDpi);
        QList<quint32> offsets, sizes;
        for (int top = 0; top < image.height(); top += TiffRowsPerStrip) {
            const QByteArray strip = compressedStrip(image, top);
            align();
            offsets << quint32(file_->pos());
            sizes << quint32(strip.size());
            file_->write(strip);
        }
        writeDirectory(image.width(), image.height(), offsets, sizes);
        if (file_->failed())
            FileFailed(*file_);
    }

    void finish() override
    {
        if (!file_)
            addPage(GifFile::BlankPage());
        finishFile(*file_);
    }

  private:
    // Rows from top on as RGB bytes, in a zlib stream.
    static QByteArray compressedStrip(const QImage &image, int top)
    {
        const int rows = std::min(TiffRowsPerStrip, image.height() - top);
        const QImage band =
            image.copy(0, top, image.width(), rows).convertToFormat(QImage::Format_RGB888);
        QByteArray raw;
        raw.reserve(qsizetype(band.width()) * rows * 3);
        for (int y = 0; y < rows; ++y)
            raw.append(reinterpret_cast<const char *>(band.constScanLine(y)), band.width() * 3);
        return qCompress(raw, 6).mid(4); // a zlib stream without Qt's prefix
    }

    void put16(quint16 v)
    {
        const quint16 le = qToLittleEndian(v);
        file_->write(reinterpret_cast<const char *>(&le), 2);
    }
    void put32(quint32 v)
    {
        const quint32 le = qToLittleEndian(v);
        file_->write(reinterpret_cast<const char *>(&le), 4);
    }
    void align()
    {
        if (file_->pos() % 2)
            file_->write("\0", 1);
    }

    // A value of a directory entry: the value itself when one fits, else where the list lies.
    quint32 putList(const QList<quint32> &values)
    {
        if (values.size() == 1)
            return values[0];
        align();
        const quint32 at = quint32(file_->pos());
        for (quint32 v : values)
            put32(v);
        return at;
    }

    void writeDirectory(int width, int height, const QList<quint32> &stripOffsets,
                        const QList<quint32> &stripSizes)
    {
        const quint32 offsets = putList(stripOffsets);
        const quint32 sizes = putList(stripSizes);
        align();
        const quint32 extras = quint32(file_->pos()); // bits per sample and the resolutions
        for (int i = 0; i < 3; ++i)
            put16(8);
        put32(quint32(ReportImageDpi));
        put32(1);
        const quint32 directory = quint32(file_->pos());
        const quint32 strips = quint32(stripOffsets.size());
        struct Entry {
            quint16 tag, type;
            quint32 count, value;
        };
        const Entry entries[] = {
            {256, 4, 1, quint32(width)},
            {257, 4, 1, quint32(height)},
            {258, 3, 3, extras},
            {259, 3, 1, 8},
            {262, 3, 1, 2},
            {273, 4, strips, offsets},
            {277, 3, 1, 3},
            {278, 4, 1, quint32(TiffRowsPerStrip)},
            {279, 4, strips, sizes},
            {282, 5, 1, extras + 6},
            {283, 5, 1, extras + 6},
            {284, 3, 1, 1},
            {296, 3, 1, 2},
        };
        put16(quint16(std::size(entries)));
        for (const Entry &e : entries) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            if (e.type == 3 && e.count == 1) {
                put16(quint16(e.value));
                put16(0);
            } else {
                put32(e.value);
            }
        }
        const qint64 link = file_->pos();
        put32(0);
        file_->seek(nextLink_);
        put32(directory);
        file_->seek(file_->size());
        nextLink_ = link;
    }

    std::unique_ptr<WholeFile> file_;
    qint64 nextLink_ = 0;
};

std::unique_ptr<ReportFileWriter::Impl> MakeImpl(ReportFileKind kind, const QString &path)
{
    switch (kind) {
    case ReportFileKind::Pdf:
        return std::make_unique<PdfFile>(path);
    case ReportFileKind::Jpeg:
    case ReportFileKind::Png:
    case ReportFileKind::Bmp:
        return std::make_unique<StackedImageFile>(path, kind);
    case ReportFileKind::Gif:
        return std::make_unique<GifFile>(path);
    case ReportFileKind::Tiff:
        return std::make_unique<TiffFile>(path);
    case ReportFileKind::Xls:
    case ReportFileKind::Xlsx:
        return MakeSheetFileWriter(kind, path);
    }
    return nullptr;
}

} // namespace

QString ReportFileExtension(ReportFileKind kind)
{
    static const char *const Extensions[] = {"jpg", "pdf", "png", "bmp",
                                             "gif", "tif", "xls", "xlsx"};
    return QLatin1String(Extensions[int(kind)]);
}

QImage RenderPageImage(const PreparedPage &page, double dpi)
{
    QImage image = BlankPicture(std::max(1, MmToPixels(page.size.width(), dpi)),
                                std::max(1, MmToPixels(page.size.height(), dpi)), dpi);
    QPainter painter(&image);
    PaintPreparedPage(painter, page, dpi / 25.4);
    return image;
}

ReportFileWriter::ReportFileWriter(ReportFileKind kind, const QString &path)
    : impl_(MakeImpl(kind, path))
{
}

ReportFileWriter::~ReportFileWriter()
{
    // A writer dropped before it completed leaves no temporary files behind.
    impl_->removeUnnamedTemps();
}

void ReportFileWriter::addPage(PreparedPage page)
{
    try {
        impl_->addPage(std::move(page));
        return;
    } catch (const std::exception &e) {
        ErrorLogWriter(ExportErrorTag, ExceptionLogText(e), 0, 0);
    }
    abandon();
    throw PageSinkFailure(ExportFailedText);
}

QString ReportFileWriter::complete()
{
    try {
        impl_->finish();
        for (int i = 0; i < impl_->temps.size(); ++i) {
            int error = 0;
            if (const QString failure =
                    MoveFileOver(impl_->temps[i], impl_->finals[i], true, TargetLinks::Follow,
                                 FileAccess::Shared, &error);
                !failure.isEmpty())
                throw AppException(WriteFailureText(impl_->finals[i], failure), error);
            impl_->renamedCount = i + 1;
        }
        return {};
    } catch (const std::exception &e) {
        ErrorLogWriter(ExportErrorTag, ExceptionLogText(e), 0, 0);
    }
    abandon();
    return ExportFailedText;
}

std::unique_ptr<WholeFile> ReportFileWriter::Impl::openFile(const QString &finalName)
{
    // Flushed to the disk once, by MoveFileOver when complete() names it.
    auto file = std::make_unique<WholeFile>(finalName, WholeFileOptions{.sync = false});
    if (!file->open())
        FileFailed(*file);
    finals << finalName;
    temps << file->fileName();
    return file;
}

void ReportFileWriter::Impl::finishFile(WholeFile &file)
{
    if (!file.finish())
        FileFailed(file);
}

void ReportFileWriter::abandon()
{
    impl_->removeUnnamedTemps();
    // The files this job named go; files of the later names, which it never replaced (older
    // files of the operator), are left alone.
    for (qsizetype i = 0; i < impl_->renamedCount; ++i)
        RemoveOwnFile(impl_->finals[i]);
    impl_->renamedCount = 0;
    impl_->finals.clear();
    impl_->temps.clear();
}

QStringList ReportFileWriter::files() const
{
    return impl_->finals;
}

QString ExportPreparedReport(const PreparedReport &report, ReportFileKind kind, const QString &path,
                             QStringList *files)
{
    ReportFileWriter writer(kind, path);
    try {
        for (const PreparedPage &page : report.pages)
            writer.addPage(page);
    } catch (const PageSinkFailure &e) {
        return e.message();
    }
    const QString failure = writer.complete();
    if (failure.isEmpty() && files)
        *files = writer.files();
    return failure;
}
