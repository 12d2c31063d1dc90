#include "printing/ReportExporter.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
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

int MmToPixels(double mm, double dpi)
{
    return int(std::lround(mm / 25.4 * dpi));
}

[[noreturn]] void WriteFailed(const QString &path)
{
    throw AppException(QStringLiteral("无法写入文件：%1").arg(path));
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
            file_.setFileName(startFile(path()));
            if (!file_.open(QIODevice::ReadWrite | QIODevice::Truncate))
                WriteFailed(path());
            writer_ = std::make_unique<QPdfWriter>(&file_);
            writer_->setTitle(QStringLiteral("导出PDF"));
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
        SetDocumentInfo();
        if (!MendPdfToUnicode(file_, RadicalReplacements(drawn_, fonts_)))
            throw AppException(QStringLiteral("PDF文件的文字层无法修正：%1").arg(path()));
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            WriteFailed(path());
    }

  private:
    // The writer names the title and creator; the author, subject and producer are put into the
    // document information in the place of the writer's own producer entry, keeping the file's
    // length so that the cross-reference offsets stay right.
    void SetDocumentInfo()
    {
        file_.seek(0);
        const QByteArray head = file_.read(4096);
        const int producer = head.indexOf("/Producer");
        if (producer < 0)
            return;
        const int end = head.indexOf('\n', producer);
        const int close = head.indexOf(">>", producer);
        const int stop = end < 0 ? close : (close < 0 ? end : std::min(end, close));
        if (stop < 0)
            return;
        QByteArray entry = "/Producer(QVN)/Author(QVN)/Subject" + Utf16Literal("导出PDF");
        const int room = stop - producer;
        if (entry.size() > room)
            entry = "/Producer(QVN)/Author(QVN)";
        if (entry.size() > room)
            return;
        entry += QByteArray(room - entry.size(), ' ');
        file_.seek(producer);
        file_.write(entry);
    }

    static QByteArray Utf16Literal(const QString &text)
    {
        QByteArray hex = "<FEFF";
        for (QChar c : text)
            hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
        return hex + ">";
    }

    QFile file_;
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
        if (pages_.size() <= 1 || height <= limit) {
            QImage sheet(width, std::max(height, 1), QImage::Format_RGB32);
            sheet.fill(Qt::white);
            QPainter painter(&sheet);
            int y = 0;
            for (const PreparedPage &page : pages_) {
                const QImage image = RenderPageImage(page, ReportImageDpi);
                painter.drawImage(0, y, image);
                y += image.height();
            }
            painter.end();
            save(sheet, startFile(path()));
            return;
        }
        const QFileInfo info(path());
        const QString stem = info.dir().filePath(info.completeBaseName());
        for (size_t i = 0; i < pages_.size(); ++i) {
            const QString name = stem + QStringLiteral("_%1.").arg(i + 1) + info.suffix();
            save(RenderPageImage(pages_[i], ReportImageDpi), startFile(name));
        }
    }

  private:
    void save(const QImage &image, const QString &temp)
    {
        const char *format = kind_ == ReportFileKind::Jpeg  ? "jpeg"
                             : kind_ == ReportFileKind::Png ? "png"
                                                            : "bmp";
        QImageWriter writer(temp, format);
        if (kind_ == ReportFileKind::Jpeg)
            writer.setQuality(100);
        if (!writer.write(image))
            throw AppException(
                QStringLiteral("无法写入图片：%1（%2）").arg(temp, writer.errorString()));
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
            if (!gif_.open(startFile(path()), image.width(), image.height()))
                WriteFailed(path());
        }
        if (!gif_.addFrame(image))
            WriteFailed(path());
    }

    void finish() override
    {
        if (!started_)
            addPage(BlankPage());
        if (!gif_.close())
            WriteFailed(path());
    }

    static PreparedPage BlankPage()
    {
        PreparedPage blank;
        blank.size = QSizeF(210, 297);
        return blank;
    }

  private:
    GifFramesWriter gif_;
    bool started_ = false;
};

// ---- TIFF frames: uncompressed strips would be large, so each page is one Deflate strip ----

class TiffFile : public ReportFileWriter::Impl
{
  public:
    using Impl::Impl;

    void addPage(PreparedPage page) override
    {
        if (!file_.isOpen()) {
            file_.setFileName(startFile(path()));
            if (!file_.open(QIODevice::ReadWrite | QIODevice::Truncate))
                WriteFailed(path());
            file_.write("II*\0", 4);
            nextLink_ = 4;
            put32(0);
        }
        const QImage image =
            RenderPageImage(page, ReportImageDpi).convertToFormat(QImage::Format_RGB888);
        QByteArray raw;
        raw.reserve(image.width() * image.height() * 3);
        for (int y = 0; y < image.height(); ++y)
            raw.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 3);
        const QByteArray strip = qCompress(raw, 6).mid(4); // a zlib stream without Qt's prefix
        align();
        const quint32 stripOffset = quint32(file_.pos());
        file_.write(strip);
        writeDirectory(image.width(), image.height(), stripOffset, quint32(strip.size()));
        if (file_.error() != QFileDevice::NoError)
            WriteFailed(path());
    }

    void finish() override
    {
        if (!file_.isOpen())
            addPage(GifFile::BlankPage());
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            WriteFailed(path());
    }

  private:
    void put16(quint16 v)
    {
        const quint16 le = qToLittleEndian(v);
        file_.write(reinterpret_cast<const char *>(&le), 2);
    }
    void put32(quint32 v)
    {
        const quint32 le = qToLittleEndian(v);
        file_.write(reinterpret_cast<const char *>(&le), 4);
    }
    void align()
    {
        if (file_.pos() % 2)
            file_.write("\0", 1);
    }

    void writeDirectory(int width, int height, quint32 stripOffset, quint32 stripSize)
    {
        align();
        const quint32 extras = quint32(file_.pos()); // bits per sample and the resolutions
        for (int i = 0; i < 3; ++i)
            put16(8);
        put32(quint32(ReportImageDpi));
        put32(1);
        const quint32 directory = quint32(file_.pos());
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
            {273, 4, 1, stripOffset},
            {277, 3, 1, 3},
            {278, 4, 1, quint32(height)},
            {279, 4, 1, stripSize},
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
        const qint64 link = file_.pos();
        put32(0);
        file_.seek(nextLink_);
        put32(directory);
        file_.seek(file_.size());
        nextLink_ = link;
    }

    QFile file_;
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
    QImage image(std::max(1, MmToPixels(page.size.width(), dpi)),
                 std::max(1, MmToPixels(page.size.height(), dpi)), QImage::Format_RGB32);
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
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
    if (!impl_->renamed)
        for (const QString &temp : impl_->temps)
            QFile::remove(temp);
}

void ReportFileWriter::addPage(PreparedPage page)
{
    impl_->addPage(std::move(page));
}

QString ReportFileWriter::complete()
{
    try {
        impl_->finish();
        for (int i = 0; i < impl_->temps.size(); ++i) {
            QFile::remove(impl_->finals[i]);
            if (!QFile::rename(impl_->temps[i], impl_->finals[i]))
                WriteFailed(impl_->finals[i]);
            impl_->renamed = true;
        }
        return {};
    } catch (const std::exception &e) {
        ErrorLogWriter(ExportErrorTag, QString::fromUtf8(e.what()), 0, 0);
    }
    abandon();
    return ExportFailedText;
}

void ReportFileWriter::abandon()
{
    for (const QString &temp : impl_->temps)
        QFile::remove(temp);
    // Files of these names that were there before the job are left alone.
    for (const QString &name : impl_->finals)
        if (impl_->renamed)
            QFile::remove(name);
    impl_->renamed = false;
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
    } catch (const std::exception &e) {
        ErrorLogWriter(ExportErrorTag, QString::fromUtf8(e.what()), 0, 0);
        writer.abandon();
        return ExportFailedText;
    }
    const QString failure = writer.complete();
    if (failure.isEmpty() && files)
        *files = writer.files();
    return failure;
}
