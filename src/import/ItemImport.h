#pragma once
// Writing imported rows into aa_goods: the insert that refuses a duplicate code, and one sheet
// row of the item import.
#include <QString>
#include <QStringList>
#include <QVariant>

#include "import/ImportMapping.h"
#include "import/WorkbookReader.h"

class MemTable;

inline const QString ItemCodeLabel = QStringLiteral("项目编号");

struct ImportedRow {
    QString table;           // "aa_goods"
    QString keyColumn;       // "goodsid"
    QStringList columns;     // without the key and without a generated code
    QVariantList values;     // bound, never put into the SQL text; a null text as empty
    QString duplicateColumn; // tested for the duplicateValue; empty: no test
    QVariant duplicateValue;
    QString label;         // put before "重复！"
    bool numbered = false; // a new code of numbering rule 1 goes into duplicateColumn
};

// Inserts the row in a transaction of its own with a new key from xt_tablekey and, when asked,
// a new rule-1 code; the duplicate test and the check of a generated code run under the same
// write lock. Answers an empty text when inserted, label + "重复！" for a duplicate, and
// "保存失败！" after writing an "A_10001" entry when anything failed. With readBack the new row
// replaces the table's content.
QString InsertUnlessDuplicate(const ImportedRow &row, MemTable *readBack = nullptr);

struct ImportContext {
    QString operatorName;
    bool allowNegativeTotal = false;
    int amountDecimals = 2;
};

// The cell text as a number; nothing for an empty cell, a text that is no number or a value
// beyond the range of a double.
std::optional<double> CellNumber(const QString &cell);

// Imports one sheet row as a new item; answers the row's failure text (empty when added).
QString ImportItemSheetRow(const FieldMapping &mapping, const SheetTable &sheet, int row,
                           const ImportContext &context);
