#pragma once
// The claim import: consecutive sheet rows grouped into expense claims by the line count of
// each claim's first row, each claim's lines found or added as items, totalled by the claim
// entry's line arithmetic and saved through the save engine.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "common/AmountText.h"
#include "common/MemTable.h"
#include "data/BillAmounts.h"
#include "data/Connections.h"
#include "import/ImportMapping.h"
#include "import/ItemImport.h"
#include "import/WorkbookReader.h"

inline const QString LineCountErrorText = QStringLiteral("明细行数错误！");
inline const QString NoLinesText = QStringLiteral("项目明细为空！");
inline const QString NegativeTotalText = QStringLiteral("总金额不能为负数！");
inline const QString ClaimCutOffText = QStringLiteral("明细行数超出工作表末尾，单据不完整！");
inline const QString LineAmountRangeText = QStringLiteral("明细金额超出范围！");

// The values of one bill line as gathered from a sheet row.
struct ImportedLine {
    QString itemCode;
    QString itemName;
    QString category;
    QString unit;
    double qty = 1;
    double price = 0;
    QString remark;
    QString lineDate; // "yyyy-mm-dd" or empty
    QStringList custom = QStringList(6);
};

// What goes into one column of a table of bill lines from an imported line.
enum class ImportedLineField : quint8 {
    None, // left null
    Code,
    Name,
    Category,
    Unit,
    Qty,
    Price,
    Remark,
    LineDate,
    Amount,
    Custom,     // suserdef1 .. suserdef6
    AmountDigit // f1 .. qy1
};

// Where the values of an imported line go in a table of bill lines (the columns of
// ss_saledetail): for each column of the table, in order, its field and, for a custom column or
// a digit column, which one.
struct ImportedLineColumns {
    explicit ImportedLineColumns(const MemTable &lines);
    struct Column {
        ImportedLineField field = ImportedLineField::None;
        int place = 0;
    };
    std::vector<Column> columns;
};

// Finds the line's item by code or name (empty terms left out), adds a missing one with a
// rule-1 code, and appends the line with its amount and digit columns to the table, in one
// record. Answers a failure text for the claim: empty, the insert's failure, or
// LineAmountRangeText.
QString ImportItemRow(MemTable &lines, ImportedLine line, const ImportContext &context);
// The same with the table's columns found before, the item looked up on `lookups`, which it
// opens when empty and empties before it adds an item: a caller that imports many lines keeps
// it between them, and empties it before any other work on the data. The appended line's
// quantity and amount are added to `totals` as SumBillTotals (data/BillAmounts.h) counts them.
QString ImportItemRow(MemTable &lines, const ImportedLineColumns &columns, ImportedLine line,
                      const ImportContext &context, std::optional<DbConnection> &lookups,
                      BillTotals &totals);

// A date cell as "yyyy-mm-dd", or an empty text when it holds no date.
QString NormalizedDateCell(const QString &cell);

using ResultSink = std::function<void(bool failed, int number, const QString &text)>;

class ClaimImporter
{
  public:
    ClaimImporter(const FieldMapping &mapping, const SheetTable &sheet, ImportContext context,
                  ResultSink report);
    // One sheet row (from 0); a claim's last row saves and reports the claim.
    void importRow(int row);
    // At the end of the sheet: a claim still waiting for rows is reported as failed.
    void finishSheet();
    // The ordinal of the claim being read (0 before the first).
    int currentOrdinal() const { return ordinal_; }
    bool claimOpen() const { return remaining_ > 0; }

  private:
    // A mapped sheet column: its name and its index in the sheet (-1 where the sheet lacks it,
    // which fails the claim whose cell is read).
    struct MappedColumn {
        QString name;
        int index = -1;
    };
    // A line field of the mapping with its sheet column; a column of ss_sale with its sheet
    // column.
    struct LineCell {
        ImportedLineField field;
        int place; // of a custom field
        MappedColumn column;
    };
    struct HeaderCell {
        QString saleColumn; // empty for the claim code
        MappedColumn column;
    };

    MappedColumn mappedColumn(const QString &name) const;
    QString cell(int row, const MappedColumn &column) const;
    // NormalizedDateCell, remembering the last cell read: the rows of a sheet mostly share
    // their dates, and reading one takes longer than the rest of a header.
    QString normalizedDate(const QString &cell) const;
    void startClaim(int row);
    void readHeader(int row);
    ImportedLine readLine(int row) const;
    void endClaim();
    // The request's parts that every claim of the sheet shares.
    QJsonObject requestOfSheet() const;
    QString saveClaim();

    const SheetTable &sheet_;
    ImportContext context_;
    ResultSink report_;
    // The mapping's columns, found once for the sheet: the line count's, then those of the
    // header and of the lines, each in the mapping's order.
    MappedColumn countColumn_;
    std::vector<HeaderCell> headerCells_;
    std::vector<LineCell> lineCells_;
    int remaining_ = 0;
    int ordinal_ = 0;
    QString headerContent_; // the header's values as SQL literals, separated by commas
    BillTotals totals_;     // of the lines appended to the claim being read
    QString claimCode_;
    QString failure_;
    // The lines of the claim being read: the columns of ss_saledetail, read once for the sheet.
    MemTable lines_;
    std::optional<ImportedLineColumns> lineColumns_;
    // The connection the lines of the claim being read look their items up on, let go before
    // anything else uses the data.
    std::optional<DbConnection> lookups_;
    QJsonObject request_; // the save request, made at the first save
    mutable std::optional<std::pair<QString, QString>> lastDate_; // a date cell and its date
};
