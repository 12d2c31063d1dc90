#pragma once
// The output kinds of a prepared report: PDF, JPEG, PNG, BMP, TIFF, GIF, XLS and XLSX files.
// A file writer is a page sink: the combined report streams its pages into it. PDF, TIFF and
// GIF are written page by page, so a long job holds one bill's pages at a time. Pictures keep
// all pages in one file while the format allows (pages one under the other in JPEG, PNG and BMP,
// as frames in TIFF and GIF); a JPEG higher than 65,535 pixels, or a PNG or BMP higher than
// 16,384 pixels, or a picture of more than StackedImageMaxPixels, becomes one file per page
// named "name_1.png", "name_2.png" ... Sheets place each text on a cell grid made from the
// edges of the page's objects, merging the cells it covers; the pages follow one another down
// the sheet. Files are written whole or not at all (common/WholeFile.h): a full disk answers
// "导出失败！" and leaves no file.

#include <QString>
#include <QStringList>

#include <memory>

#include "printing/ReportRenderer.h"

// In the order of the export dialog's file types (0 to 7).
enum class ReportFileKind { Jpeg, Pdf, Png, Bmp, Gif, Tiff, Xls, Xlsx };

// "jpg", "pdf", "png", "bmp", "gif", "tif", "xls", "xlsx".
QString ReportFileExtension(ReportFileKind kind);

// Pictures are drawn at this resolution.
constexpr double ReportImageDpi = 150;
// Heights past which a picture of all pages is split into one file per page.
constexpr int JpegMaxHeight = 65535;
constexpr int StackedImageMaxHeight = 16384;
// The most pixels a picture of all pages may have (256 MB in memory, as much as Qt's image
// readers open), so that its memory stays bounded whatever the pages' size.
constexpr qint64 StackedImageMaxPixels = qint64(64) * 1024 * 1024;

class ReportFileWriter : public PageSink
{
  public:
    ReportFileWriter(ReportFileKind kind, const QString &path);
    ~ReportFileWriter() override;
    // A page that cannot be written ends the file: it is logged, everything written so far is
    // removed, and PageSinkFailure("导出失败！") is thrown.
    void addPage(PreparedPage page) override;
    // Writes what remains and gives the file(s) their names. Answers "" or a failure text.
    QString complete() override;
    // Removes everything written so far.
    void abandon() override;
    // The files written, once complete.
    QStringList files() const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Writes prepared pages to a file; answers "" or a failure text (the cause in the error log).
QString ExportPreparedReport(const PreparedReport &report, ReportFileKind kind, const QString &path,
                             QStringList *files = nullptr);

// A page drawn as a picture at the given resolution, on white, declaring that resolution.
QImage RenderPageImage(const PreparedPage &page, double dpi);
