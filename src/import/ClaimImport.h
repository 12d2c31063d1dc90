#pragma once
// The claim import: consecutive sheet rows grouped into expense claims by the line count of
// each claim's first row, each claim's lines found or added as items, totalled by the claim
// entry's line arithmetic and saved through the save engine.
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "common/AmountText.h"
#include "common/MemTable.h"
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

// Where the values of an imported line go in a table of bill lines (the columns of
// ss_saledetail): each column's index, -1 where the table has none.
struct ImportedLineColumns {
    explicit ImportedLineColumns(const MemTable &lines);
    int code, name, category, unit, qty, price, remark, lineDate, amount;
    std::array<int, 6> custom;
    std::array<int, AmountDigitColumnCount> digits;
};

// Finds the line's item by code or name (empty terms left out), adds a missing one with a
// rule-1 code, and appends the line with its amount and digit columns to the table, in one
// record. Answers a failure text for the claim: empty, the insert's failure, or
// LineAmountRangeText.
QString ImportItemRow(MemTable &lines, ImportedLine line, const ImportContext &context);
// The same with the table's columns found before.
QString ImportItemRow(MemTable &lines, const ImportedLineColumns &columns, ImportedLine line,
                      const ImportContext &context);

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
    QString cell(int row, const QString &column) const;
    void startClaim(int row);
    void readHeader(int row);
    ImportedLine readLine(int row) const;
    void endClaim();
    QString saveClaim();

    FieldMapping mapping_;
    const SheetTable &sheet_;
    ImportContext context_;
    ResultSink report_;
    int remaining_ = 0;
    int ordinal_ = 0;
    QStringList headerColumns_;
    QStringList headerValues_; // SQL literals
    QString claimCode_;
    QString failure_;
    // The lines of the claim being read: the columns of ss_saledetail, read once for the sheet.
    MemTable lines_;
    std::optional<ImportedLineColumns> lineColumns_;
};
