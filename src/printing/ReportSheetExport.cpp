// Prepared pages as a worksheet: the left and right edges of the texts of all pages make the
// columns, each page's top and bottom edges its rows; a text fills the cells it covers, merged.

#include "common/AppException.h"
#include "grids/XlsWriter.h"
#include "grids/XlsxPackageCheck.h"
#include "grids/XlsxStrings.h"
#include "printing/ReportFileImpl.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <xlsxwriter.h>

#include <cmath>
#include <map>
#include <set>

namespace
{

// Edges closer than this fall on one grid line.
constexpr double EdgeStepMm = 0.5;
// Ten characters come to 19 mm: the writers divide a column's millimetres by this to get its
// width.
constexpr double MmPerCharacter = 1.9; // column width unit of the workbooks (a digit's width)

// What the grid needs of a text item; pages_ holds these until finish() has seen the edges of the
// whole job.
struct SheetText {
    QRectF rect;
    QString text;
    bool bold = false;
    Qt::Alignment alignment;
    bool framed = false;
};

// Zero-based, inclusive cell range. The text pointer leads into pages_, so pages_ must stay
// unchanged until the cells are written.
struct PlacedCell {
    int row, column, lastRow, lastColumn;
    const SheetText *text;
};

// Turns millimetres into a whole number of 0.5 mm steps, so that edges compare exactly: 12.3 mm
// and 12.6 mm both give 25. Every lookup must round the same way as the code that collected the
// edges.
long Edge(double mm)
{
    return std::lround(mm / EdgeStepMm);
}

// A text that reads as a plain number, with its count of decimals; leading zeros ("001") and
// separators keep a text a text.
bool PlainNumber(const QString &text, double &value, int &decimals)
{
    // "12.50" gives 12.5 with 2 decimals; "1,200", "007" and "1." stay texts. The limit of 15
    // whole digits keeps long digit strings such as card numbers as texts, since a double could
    // not hold all their digits.
    static const QRegularExpression pattern(
        QStringLiteral("^-?(0|[1-9]\\d{0,14})(\\.(\\d{1,6}))?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    value = text.toDouble();
    decimals = int(match.captured(3).size());
    return true;
}

// Works in two phases: addPage() gathers texts and column edges, then finish() fixes the columns,
// places the texts page below page and writes the file. Nothing can be placed earlier, because a
// later page may add an edge that splits a column.
class SheetFile : public ReportFileWriter::Impl
{
  public:
    SheetFile(const QString &path, ReportFileKind kind) : Impl(path), kind_(kind) {}

    void addPage(PreparedPage page) override
    {
        std::vector<SheetText> texts;
        for (DisplayItem &item : page.items) {
            // Lines, pictures, blank texts and items without area are left out before their edges
            // are recorded, so they add no columns or rows.
            if (item.kind != ObjectKind::Text || item.text.trimmed().isEmpty() ||
                item.rect.width() <= 0 || item.rect.height() <= 0)
                continue;
            texts.push_back({item.rect, std::move(item.text), item.font.bold, item.alignment,
                             item.frameSides != 0});
            columnEdges_.insert(Edge(item.rect.left()));
            columnEdges_.insert(Edge(item.rect.right()));
        }
        pages_.push_back(std::move(texts));
    }

    void finish() override
    {
        // The set is already sorted and free of duplicates, which the binary search in columnOf()
        // relies on. This must come before placePage().
        columns_.assign(columnEdges_.begin(), columnEdges_.end());
        std::vector<PlacedCell> cells;
        std::vector<double> rowHeights;
        for (const auto &page : pages_)
            placePage(page, cells, rowHeights);
        if (kind_ == ReportFileKind::Xls)
            writeXls(cells);
        else
            writeXlsx(startFile(path()), cells, rowHeights);
    }

  private:
    // Index of the grid line at mm. The line is found exactly, because addPage() recorded both
    // side edges of each text it kept.
    int columnOf(double mm) const
    {
        return int(std::lower_bound(columns_.begin(), columns_.end(), Edge(mm)) - columns_.begin());
    }

    void placePage(const std::vector<SheetText> &texts, std::vector<PlacedCell> &cells,
                   std::vector<double> &rowHeights)
    {
        // Rows are cut per page, so the edges of one page do not split the rows of another.
        std::set<long> edges;
        for (const SheetText &t : texts) {
            edges.insert(Edge(t.rect.top()));
            edges.insert(Edge(t.rect.bottom()));
        }
        const std::vector<long> rows(edges.begin(), edges.end());
        // Taken before this page's heights are appended: it is the sheet row where the page
        // starts, directly below the previous page.
        const int firstRow = int(rowHeights.size());
        // Each pair of neighbouring edges makes one row: edges 20, 30 and 34 give rows of 5 mm and
        // 2 mm. The space above a page's first text gets no row.
        for (size_t i = 1; i < rows.size(); ++i)
            rowHeights.push_back((rows[i] - rows[i - 1]) * EdgeStepMm);
        QSet<qint64> taken;
        for (const SheetText &t : texts) {
            const auto rowOf = [&](double mm) {
                return int(std::lower_bound(rows.begin(), rows.end(), Edge(mm)) - rows.begin());
            };
            const int top = rowOf(t.rect.top()), bottom = rowOf(t.rect.bottom()) - 1;
            const int left = columnOf(t.rect.left()), right = columnOf(t.rect.right()) - 1;
            // Merged ranges must not overlap, so where two texts claim the same cell the earlier
            // one keeps it and the later one is dropped whole.
            if (bottom < top || right < left || isTaken(taken, top, left, bottom, right))
                continue;
            // Row and column are packed into one key, with the column in the low 20 bits. Rows
            // here count from the page's top, which is enough as pages never share rows.
            for (int r = top; r <= bottom; ++r)
                for (int c = left; c <= right; ++c)
                    taken.insert(qint64(r) << 20 | c);
            cells.push_back({firstRow + top, left, firstRow + bottom, right, &t});
        }
    }

    static bool isTaken(const QSet<qint64> &taken, int top, int left, int bottom, int right)
    {
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c)
                if (taken.contains(qint64(r) << 20 | c))
                    return true;
        return false;
    }

    double columnWidthMm(size_t c) const { return (columns_[c + 1] - columns_[c]) * EdgeStepMm; }

    void writeXls(const std::vector<PlacedCell> &cells)
    {
        XlsWriter xls;
        xls.addSheet(QStringLiteral("Sheet1"));
        // There is one column fewer than there are edges. A column of a single step would be 0.5 /
        // 1.9 = 0.26 characters wide, so the width is raised to 0.5.
        for (size_t c = 0; c + 1 < columns_.size(); ++c)
            xls.setColumnWidth(int(c), std::max(0.5, columnWidthMm(c) / MmPerCharacter));
        for (const PlacedCell &cell : cells) {
            double number = 0;
            int decimals = 0;
            if (PlainNumber(cell.text->text, number, decimals)) {
                // The format repeats the printed decimals, so "12.50" with format "0.00" still
                // shows its last zero.
                const QString format =
                    decimals ? QStringLiteral("0.") + QString(decimals, u'0') : QStringLiteral("0");
                xls.writeNumber(cell.row, cell.column, number,
                                xls.cellStyle(format, cell.text->bold));
            } else {
                xls.writeText(cell.row, cell.column, cell.text->text,
                              xls.cellStyle({}, cell.text->bold));
            }
            if (cell.lastRow > cell.row || cell.lastColumn > cell.column)
                xls.mergeCells(cell.row, cell.column, cell.lastRow, cell.lastColumn);
        }
        const std::unique_ptr<WholeFile> file = openFile(path());
        const QByteArray bytes = xls.toBytes();
        file->write(bytes);
        finishFile(*file);
    }

    // Texts of the same look share one format instead of adding one per cell. Decimals of -1 mean
    // a text, which gets no number format.
    lxw_format *xlsxFormat(lxw_workbook *wb, const SheetText &t, int decimals)
    {
        const QString key = QStringLiteral("%1|%2|%3|%4")
                                .arg(int(t.alignment))
                                .arg(t.bold)
                                .arg(t.framed)
                                .arg(decimals);
        auto it = formats_.find(key);
        if (it != formats_.end())
            return *it;
        lxw_format *f = workbook_add_format(wb);
        // The alignment is a set of flags, so single bits are tested; without a centre or right
        // bit the text goes left.
        format_set_align(f, t.alignment & Qt::AlignHCenter ? LXW_ALIGN_CENTER
                            : t.alignment & Qt::AlignRight ? LXW_ALIGN_RIGHT
                                                           : LXW_ALIGN_LEFT);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_text_wrap(f);
        if (t.bold)
            format_set_bold(f);
        if (t.framed)
            format_set_border(f, LXW_BORDER_THIN);
        if (decimals >= 0)
            format_set_num_format(
                f, (decimals ? "0." + QByteArray(decimals, '0') : QByteArray("0")).constData());
        formats_.insert(key, f);
        return f;
    }

    void writeXlsx(const QString &temp, const std::vector<PlacedCell> &cells,
                   const std::vector<double> &rowHeights)
    {
        const QByteArray tempPath = QFile::encodeName(temp);
        lxw_workbook *wb = workbook_new(tempPath.constData());
        if (!wb)
            throw AppException(QStringLiteral("无法写入文件：%1").arg(path()));
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
        for (size_t c = 0; c + 1 < columns_.size(); ++c)
            worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c),
                                 std::max(0.5, columnWidthMm(c) / MmPerCharacter), nullptr);
        // Row heights are in points, 72 to the inch: 5 mm becomes about 14.2.
        for (size_t r = 0; r < rowHeights.size(); ++r)
            worksheet_set_row(ws, lxw_row_t(r), rowHeights[r] * 72 / 25.4, nullptr);
        for (const PlacedCell &cell : cells) {
            double number = 0;
            // PlainNumber() sets decimals only on a match.
            int decimals = -1;
            const bool isNumber = PlainNumber(cell.text->text, number, decimals);
            lxw_format *f = xlsxFormat(wb, *cell.text, isNumber ? decimals : -1);
            const QByteArray utf8 = XlsxWriterText(cell.text->text);
            // Merging writes the string into the top-left cell itself. A number is therefore
            // merged with an empty string first and then written over that cell; the reverse order
            // would blank it.
            if (cell.lastRow > cell.row || cell.lastColumn > cell.column)
                worksheet_merge_range(ws, lxw_row_t(cell.row), lxw_col_t(cell.column),
                                      lxw_row_t(cell.lastRow), lxw_col_t(cell.lastColumn),
                                      isNumber ? "" : utf8.constData(), f);
            if (isNumber)
                worksheet_write_number(ws, lxw_row_t(cell.row), lxw_col_t(cell.column), number, f);
            else if (cell.lastRow == cell.row && cell.lastColumn == cell.column)
                worksheet_write_string(ws, lxw_row_t(cell.row), lxw_col_t(cell.column),
                                       utf8.constData(), f);
        }
        // libxlsxwriter assembles the file on closing, so write errors show up here. The message
        // names the target path, not the temporary one.
        const QString failure = CloseXlsxWorkbook(wb, nullptr, temp);
        if (!failure.isEmpty())
            throw AppException(QStringLiteral("%1：%2").arg(path(), failure));
    }

    ReportFileKind kind_;
    std::set<long> columnEdges_;
    std::vector<long> columns_;
    std::vector<std::vector<SheetText>> pages_;
    // The formats belong to the workbook and are freed with it, so these pointers must not be used
    // after the close.
    QHash<QString, lxw_format *> formats_;
};

} // namespace

// Any kind other than Xls is written as xlsx.
std::unique_ptr<ReportFileWriter::Impl> MakeSheetFileWriter(ReportFileKind kind,
                                                            const QString &path)
{
    return std::make_unique<SheetFile>(path, kind);
}
