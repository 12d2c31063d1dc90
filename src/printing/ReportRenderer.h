#pragma once
// Prepares a print style over a bill's data: the bands are laid out page by page and every page
// becomes a display list (texts with their values, lines, rectangles, pictures, in millimetres).
// One run covers one bill; page numbers and TotalPages count within the run, so in a combined
// report every bill's pages are numbered from 1. Pages go to a sink: kept for a preview, or
// written to a file at once so that long jobs keep only one bill's pages in memory.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

#include "common/AppException.h"
#include "printing/ReportDocument.h"

class MemTable;
class QPainter;

struct DisplayItem {
    ObjectKind kind = ObjectKind::Text;
    QString name;
    QRectF rect; // millimetres from the paper's top-left corner
    QString text;
    ReportFont font;
    Qt::Alignment alignment;
    bool wordWrap = false;
    int frameSides = 0;
    double frameWidth = 0.2;
    QColor frameColor;
    QColor fill;
    QImage picture;
};

struct PreparedPage {
    QSizeF size; // millimetres, as printed
    bool landscape = false;
    std::vector<DisplayItem> items;
};

// What a sink throws when it cannot take a page (a file that cannot be written): the failure
// is logged already and its message is the job's answer ("导出失败！").
class PageSinkFailure : public AppException
{
  public:
    using AppException::AppException;
};

class PageSink
{
  public:
    virtual ~PageSink() = default;
    // Throws PageSinkFailure when the page cannot be taken.
    virtual void addPage(PreparedPage page) = 0;
    // Every page has come: a file sink writes its file in place. Answers a failure text.
    virtual QString complete() { return {}; }
    // The job failed: nothing it produced is kept.
    virtual void abandon() {}
};

// Prepared pages kept in memory: for the preview, the printer and the tests. Jobs may append to
// the pages of earlier jobs; a job that fails takes back only its own pages.
class PreparedReport : public PageSink
{
  public:
    void addPage(PreparedPage page) override { pages.push_back(std::move(page)); }
    QString complete() override
    {
        completed_ = pages.size();
        return {};
    }
    void abandon() override { pages.resize(completed_); }
    std::vector<PreparedPage> pages;

  private:
    size_t completed_ = 0;
};

// The data of one run: the bill header (frxDBDataset1) and its lines (frxDBDataset2).
struct ReportData {
    MemTable *header = nullptr;
    MemTable *lines = nullptr;
};

class ReportRenderer
{
  public:
    explicit ReportRenderer(ReportDocument &document) : document_(document) {}
    // Runs the start expressions and lays out every page of the style over the data; the pages
    // are handed to the sink when the run is complete. Throws AppException when an expression
    // fails (an unknown field, a syntax error).
    void prepare(const ReportData &data, PageSink &sink);

  private:
    ReportDocument &document_;
    size_t pageItemsHint_ = 0; // room for a page's items, from the pages prepared before
};

// A display item with an object's kind, name and look, placed at rect (millimetres); the text
// is left to the caller.
DisplayItem DisplayItemOf(const ReportObject &object, const QRectF &rect);

// Draws a prepared page; the painter's unit is taken to be pixelsPerMm device pixels.
void PaintPreparedPage(QPainter &painter, const PreparedPage &page, double pixelsPerMm);

// Width in millimetres of a text in a report font.
double TextWidthMm(const QString &text, const ReportFont &font);
