#pragma once
// The function settings (xt_accountset rows of typeflag 0) and the bill-numbering rules
// (xt_billconfig): the rules applied to an edited row and the save of both change sets.

#include <QDate>
#include <QString>
#include <QStringList>

class MemTable;

// The explanation that marks a yes/no setting (three blanks between the halves).
inline const QString FlagSettingRemark = QStringLiteral("1---是   0---否");

inline const QStringList CodeLayouts = {"年", "年月", "月年", "年月日", "月日年", "自定义"};
inline const QStringList StartNumbers = {"01",     "001",     "0001",    "00001",
                                         "000001", "0000001", "00000001"};

// A flag setting whose value is neither "0" nor "1" becomes "1"; other rows stay as typed.
void ApplySettingRule(MemTable &settings, int row);

// The example code of a rule: prefix, separator, the date part of today in the layout (with
// the separator between its parts when dateSeparator), separator, start number.
QString NumberingExample(const QString &prefix, const QString &layout, const QString &separator,
                         bool dateSeparator, const QString &startNumber, const QDate &today);

// Corrects an unknown layout to "自定义" and an unknown start number to "0001", then sets the
// row's example for today.
void ApplyNumberingRule(MemTable &rules, int row, const QDate &today);

// The two load statements' tables (every column, in their list order); false on a failure,
// which is logged.
bool LoadFunctionSettings(MemTable &settings);
bool LoadNumberingRules(MemTable &rules);

// Saves the pending changes of both tables in one transaction with one operation-log row.
// Answers the empty text or the failure text.
QString SaveSystemSettings(const MemTable &settings, const MemTable &rules);
