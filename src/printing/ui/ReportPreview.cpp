/*
 * Shows a prepared report one page at a time in a dialog and sends the same pages to a printer or
 * an export file. The navigation buttons, shortcuts, page box, zoom and find all end in showPage,
 * which clamps the index, gives the canvas the page with its zoom and mark, and brings the page
 * box in step. The place of the last find outlives page turns, so its mark returns with its page.
 * Screen and printer share PaintPreparedPage and differ only in the dots per millimetre passed to
 * it.
 */
#include "printing/ui/ReportPreview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/ErrorLog.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/FileDialogs.h"
#include "printing/ReportExporter.h"

// The page being shown, drawn at the preview's zoom, with the text last found marked.
class ReportPageCanvas : public QWidget
{
  public:
    explicit ReportPageCanvas(QWidget *parent) : QWidget(parent)
    {
        // Qt does not clear the background for this widget, so paintEvent has to cover its whole
        // rectangle, even when there is no page.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Hides QWidget::show(), which takes no arguments. The page is borrowed, not copied: it lies
    // in the report that the dialog holds through report_, so it must outlive its display here.
    void show(const PreparedPage *page, double zoom, int marked)
    {
        page_ = page;
        zoom_ = zoom;
        marked_ = marked;
        // Page sizes are in millimetres. A page 210 mm wide at 96 dpi and zoom 1 gives 793.7,
        // rounded to 794 pixels, and 818 with the border on both sides.
        const QSizeF size = page ? page->size * pixelsPerMm() : QSizeF(100, 100);
        setFixedSize(size.toSize() + QSize(2 * Border, 2 * Border));
        update();
    }
    // 25.4 mm make an inch, so 96 dpi at zoom 1 is about 3.78 pixels per mm. findNext scrolls by
    // the same factor, which keeps it in step with the drawing.
    double pixelsPerMm() const { return logicalDpiX() / 25.4 * zoom_; }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
        if (!page_)
            return;
        const QRectF paper(Border, Border, width() - 2 * Border, height() - 2 * Border);
        // The shadow goes first; the paper then covers all of it but a 3-pixel strip at the right
        // and bottom.
        painter.fillRect(paper.translated(3, 3), QColor(0, 0, 0, 60));
        painter.fillRect(paper, Qt::white);
        painter.translate(Border, Border);
        PaintPreparedPage(painter, *page_, pixelsPerMm());
        // The mark is painted after the page and half transparent, so the found text stays
        // readable under it. An index of -1 means no mark.
        if (marked_ >= 0 && marked_ < int(page_->items.size())) {
            const QRectF r = page_->items[size_t(marked_)].rect;
            const double k = pixelsPerMm();
            painter.fillRect(QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k),
                             QColor(255, 220, 0, 90));
        }
    }

  private:
    static constexpr int Border = 12;
    const PreparedPage *page_ = nullptr;
    double zoom_ = 1;
    int marked_ = -1;
};

namespace
{

// The third entry, 1.0, has to stay at index 2: buildToolbar selects that index to match the
// initial zoom_.
const double ZoomSteps[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

QPushButton *ToolButton(QWidget *parent, const QString &text, QLayout *layout)
{
    auto *button = new QPushButton(text, parent);
    // In a QDialog, Enter would otherwise also press an auto-default button, so searching from the
    // find field could start a print.
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

} // namespace

ReportPreview::ReportPreview(std::shared_ptr<const PreparedReport> report, QWidget *parent)
    : QDialog(parent), report_(std::move(report))
{
    setWindowTitle(QStringLiteral("打印预览"));
    auto *layout = new QVBoxLayout(this);
    // Needs the layout set just above, which it fetches through layout(), and report_, which
    // pageCount() reads. The toolbar is added first and so stands above the page.
    buildToolbar();
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    canvas_ = new ReportPageCanvas(scroll_);
    scroll_->setWidget(canvas_);
    layout->addWidget(scroll_, 1);
    const auto key = [this](QKeySequence sequence, auto slot) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, slot);
    };
    // The keys need no bounds check, because showPage clamps: paging past either end stays on the
    // last or first page.
    key(QKeySequence(Qt::Key_PageDown), [this] { showPage(page_ + 1); });
    key(QKeySequence(Qt::Key_PageUp), [this] { showPage(page_ - 1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { showPage(0); });
    key(QKeySequence(Qt::CTRL | Qt::Key_End), [this] { showPage(pageCount() - 1); });
    key(QKeySequence::Find, [this] { findEdit_->setFocus(); });
    SizeToMostOfScreen(this);
    // Comes last because it uses the canvas, the page box and the total label.
    showPage(0);
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::buildToolbar()
{
    auto *bar = new QHBoxLayout;
    static_cast<QVBoxLayout *>(layout())->addLayout(bar);
    connect(ToolButton(this, QStringLiteral("打印(&P)"), bar), &QPushButton::clicked, this,
            &ReportPreview::printWithDialog);
    connect(ToolButton(this, QStringLiteral("导出(&E)"), bar), &QPushButton::clicked, this,
            &ReportPreview::exportToFile);
    bar->addSpacing(12);
    connect(ToolButton(this, QStringLiteral("首页"), bar), &QPushButton::clicked, this,
            [this] { showPage(0); });
    connect(ToolButton(this, QStringLiteral("上一页"), bar), &QPushButton::clicked, this,
            [this] { showPage(page_ - 1); });
    pageBox_ = new QSpinBox(this);
    // The range is set before valueChanged is connected: raising the box's initial 0 to 1 emits
    // that signal, and showPage would then run while canvas_ is still null.
    pageBox_->setRange(1, std::max(1, pageCount()));
    bar->addWidget(pageBox_);
    pageTotal_ = new QLabel(this);
    bar->addWidget(pageTotal_);
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int page) { showPage(page - 1); });
    connect(ToolButton(this, QStringLiteral("下一页"), bar), &QPushButton::clicked, this,
            [this] { showPage(page_ + 1); });
    connect(ToolButton(this, QStringLiteral("末页"), bar), &QPushButton::clicked, this,
            [this] { showPage(pageCount() - 1); });
    bar->addSpacing(12);
    zoomBox_ = new QComboBox(this);
    for (double step : ZoomSteps)
        zoomBox_->addItem(QStringLiteral("%1%").arg(int(step * 100)), step);
    zoomBox_->setCurrentIndex(2);
    bar->addWidget(zoomBox_);
    // activated fires only for the user's choice, so the setCurrentIndex in setZoom does not call
    // back into setZoom.
    connect(zoomBox_, &QComboBox::activated, this,
            [this](int index) { setZoom(zoomBox_->itemData(index).toDouble()); });
    bar->addSpacing(12);
    findEdit_ = new QLineEdit(this);
    findEdit_->setPlaceholderText(QStringLiteral("查找内容"));
    bar->addWidget(findEdit_);
    connect(ToolButton(this, QStringLiteral("查找(&F)"), bar), &QPushButton::clicked, this,
            [this] { findNext(findEdit_->text()); });
    connect(findEdit_, &QLineEdit::returnPressed, this, [this] { findNext(findEdit_->text()); });
    bar->addStretch();
    connect(ToolButton(this, QStringLiteral("关闭(&C)"), bar), &QPushButton::clicked, this,
            &QDialog::reject);
}

void ReportPreview::showPage(int index)
{
    // With 5 pages, index 5 becomes 4 and -1 becomes 0. An empty report gives page_ 0 and a null
    // page, for which the canvas paints only its background.
    page_ = std::clamp(index, 0, std::max(0, pageCount() - 1));
    const PreparedPage *page = pageCount() ? &report_->pages[size_t(page_)] : nullptr;
    canvas_->show(page, zoom_, foundPage_ == page_ ? foundItem_ : -1);
    updateNavigation();
}

void ReportPreview::setZoom(double zoom)
{
    // The limits are wider than ZoomSteps, so a caller may set a zoom that the box does not offer.
    zoom_ = std::clamp(zoom, 0.25, 4.0);
    for (int i = 0; i < zoomBox_->count(); ++i)
        if (qFuzzyCompare(zoomBox_->itemData(i).toDouble(), zoom_))
            zoomBox_->setCurrentIndex(i);
    showPage(page_);
}

void ReportPreview::updateNavigation()
{
    // Without the blocker, setValue would emit valueChanged and run showPage a second time. The
    // box counts from 1, page_ from 0.
    const QSignalBlocker block(pageBox_);
    pageBox_->setValue(page_ + 1);
    pageTotal_->setText(QStringLiteral("/ %1 页").arg(pageCount()));
}

bool ReportPreview::findNext(const QString &words)
{
    if (words.isEmpty() || !pageCount())
        return false;
    // From just after the last find on this page, or from the top of the page shown.
    int page = page_;
    // The words of the last search are not kept, so new words also continue after the marked item.
    int item = foundPage_ == page_ ? foundItem_ + 1 : 0;
    // Runs one round more than there are pages, so that the starting page is searched again from
    // its top. With 3 pages and a last find at item 4 of page 1, it searches page 1 from item 5,
    // then pages 2 and 0, then page 1 whole; a sole match is thus found again.
    for (int visited = 0; visited <= pageCount(); ++visited) {
        const auto &items = report_->pages[size_t(page)].items;
        for (; item < int(items.size()); ++item)
            if (items[size_t(item)].text.contains(words, Qt::CaseInsensitive)) {
                // Set before showPage, which reads both to decide on the mark.
                foundPage_ = page;
                foundItem_ = item;
                showPage(page);
                const double k = canvas_->pixelsPerMm();
                // The item's centre leaves out the canvas border, a small shift that the 80-pixel
                // margin absorbs.
                scroll_->ensureVisible(0, int(items[size_t(item)].rect.center().y() * k), 0, 80);
                return true;
            }
        page = (page + 1) % pageCount();
        item = 0;
    }
    // Clears the mark; the next search starts at the top of the page shown.
    foundPage_ = foundItem_ = -1;
    showPage(page_);
    ShowHint(this, QStringLiteral("未找到“%1”！").arg(words));
    return false;
}

void ReportPreview::printWithDialog()
{
    // The dialog writes its choices into this printer, and PrintPreparedReport reads the page
    // range back from it, so both must use the same object.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("打印"));
    dialog.setMinMax(1, std::max(1, pageCount()));
    if (ExecModal(&dialog) != QDialog::Accepted)
        return;
    if (!PrintPreparedReport(*report_, printer))
        ShowHint(this, QStringLiteral("打印失败！"));
}

void ReportPreview::exportToFile()
{
    // The order must follow ReportFileKind, because the index of the chosen filter is cast to the
    // kind below.
    static const char *const Filters[] = {
        "JPEG图片(*.jpg)", "PDF文件(*.pdf)",  "PNG图片(*.png)",        "BMP图片(*.bmp)",
        "GIF图片(*.gif)",  "TIFF图片(*.tif)", "Excel2003 文件(*.xls)", "Excel2007 文件(*.xlsx)",
    };
    QStringList filters;
    for (const char *filter : Filters)
        filters << QString::fromUtf8(filter);
    ProgramFileDialog dialog(this, FileDialogKind::SaveFile, QStringLiteral("导出"));
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters[1]);
    if (!dialog.choose())
        return;
    // indexOf answers -1 for an unknown filter, which max turns into 0, the first kind.
    const auto kind =
        ReportFileKind(std::max(0, int(filters.indexOf(dialog.selectedNameFilter()))));
    QString path = dialog.chosenPath();
    const QString extension = QLatin1Char('.') + ReportFileExtension(kind);
    if (!path.endsWith(extension, Qt::CaseInsensitive))
        path += extension;
    QStringList files;
    const QString failure = ExportPreparedReport(*report_, kind, path, &files);
    ShowHint(this, failure.isEmpty() ? QStringLiteral("导出成功！已保存到本机电脑上：") +
                                           files.join(QStringLiteral("，"))
                                     : failure);
}

namespace
{

// The pages the print dialog chose, [first, last): all of them, or its page range (1-based, as
// the dialog counts them), within the report.
std::pair<size_t, size_t> ChosenPages(const QPrinter &printer, size_t count)
{
    // A first page below 1 means that no range was set, so the whole report is taken.
    if (printer.printRange() != QPrinter::PageRange || printer.fromPage() < 1)
        return {0, count};
    // Pages 2 to 4 of 10 give [1, 4), the indexes 1, 2 and 3. A range starting at 12 gives [10,
    // 10), which is empty.
    const size_t first = std::min(size_t(printer.fromPage() - 1), count);
    // An end below the start, such as an unset 0, counts as the start page alone.
    const size_t last = std::min(size_t(std::max(printer.toPage(), printer.fromPage())), count);
    return {first, last};
}

} // namespace

bool PrintPreparedReport(const PreparedReport &whole, QPrinter &printer)
{
    const auto [first, last] = ChosenPages(printer, whole.pages.size());
    // Declared at this level because report may refer to it until the end. Pages are copied only
    // for a partial range; a full print uses the caller's report directly.
    PreparedReport chosen;
    const bool allPages = first == 0 && last == whole.pages.size();
    if (!allPages)
        chosen.pages.assign(whole.pages.begin() + first, whole.pages.begin() + last);
    const PreparedReport &report = allPages ? whole : chosen;
    // Checked before the page count, so an unusable printer is reported even for an empty report,
    // while an empty choice on a usable one succeeds without starting a job.
    if (!printer.isValid()) {
        ErrorLogWriter(QStringLiteral("print_10000"),
                       QStringLiteral("没有可用的打印机：%1").arg(printer.printerName()), 0, 0);
        return false;
    }
    if (report.pages.empty())
        return true;
    // A print to a PDF file ("打印到文件(PDF)") is written as every PDF of the program is, so that
    // its text reads as printed (Qt's writer leaves radicals in its text layer) and the file is
    // written whole or not at all.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return ExportPreparedReport(report, ReportFileKind::Pdf, printer.outputFileName())
            .isEmpty();
    printer.setFullPage(true); // the pages' origin is the paper's corner
    QPainter painter;
    for (size_t i = 0; i < report.pages.size(); ++i) {
        const PreparedPage &page = report.pages[i];
        // QPageSize takes the upright size and the layout's orientation turns it: a landscape page
        // of 297 x 210 mm is passed as 210 x 297 with Landscape.
        const QSizeF portrait = page.landscape ? page.size.transposed() : page.size;
        const QPageLayout layout(
            QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyOrientationMatch),
            page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
        // Set before the page is begun, since each page may have its own size and a layout set
        // later would not apply to it.
        printer.setPageLayout(layout);
        // begin() starts the job together with its first page, so newPage() is called only from
        // the second page on.
        if (i == 0 ? !painter.begin(&printer) : !printer.newPage()) {
            ErrorLogWriter(QStringLiteral("print_10000"),
                           QStringLiteral("打印机“%1”无法打印").arg(printer.printerName()), 0, 0);
            return false;
        }
        // At 600 dpi this is about 23.6 dots per mm.
        PaintPreparedPage(painter, page, printer.resolution() / 25.4);
    }
    return painter.end();
}
