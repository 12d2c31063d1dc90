#pragma once
// The master-data editors that the pickers open from "新增" (and the item batch picker from
// "修改"). Their windows lie in areas above this one, so the main window sets these hooks once
// those windows exist; while a hook is empty its button stays disabled. The picker tests the
// operator's right before it calls a hook and shows the refusal itself.

#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

// What a picker hands an editor to add an entry on the spot.
struct PickerAddRequest {
    QWidget *parent = nullptr; // the picker: owner of the modal editor
    QString table;          // aa_unit, aa_advice, aa_chargetype, aa_department, aa_staff, aa_goods
    QString keyColumn;      // unitid ...
    QString nameColumn;     // "name"
    QString kindWord;       // the editor's caption and name label: "单位", "意见", "方式"
    QString dictionaryName; // "计量单位", "审批意见", "支付方式"
    QString initialName;    // the search text, the new entry's name
    int categoryId = 0;     // items: the category preset (0 none)
    QString categoryName;
    // The editor calls it with the saved record (its columns by name): the picker adds it as a
    // row of its list, so that it can be chosen at once.
    std::function<void(const QVariantHash &record)> addRow;
};
using PickerAddHook = std::function<void(const PickerAddRequest &request)>;

// The dictionary editor for units, approval advice and payment methods (right "0100103").
extern PickerAddHook DictionaryEntryEditorHook;
// The department editor (right "0100203").
extern PickerAddHook DepartmentEditorHook;
// The employee editor (right "0100303").
extern PickerAddHook StaffEditorHook;
// The item editor in new mode (right "0100503").
extern PickerAddHook ItemEditorHook;

// What the item batch picker hands the item editor to change the focused item.
struct ItemChangeRequest {
    QWidget *parent = nullptr;
    int goodsId = 0;
    // The editor calls it with the saved record: the picker writes it back into the row.
    std::function<void(const QVariantHash &record)> updateRow;
};
using ItemChangeHook = std::function<void(const ItemChangeRequest &request)>;
// The item editor in change mode, "保存新增(&S)" hidden (right "0100504").
extern ItemChangeHook ItemChangeEditorHook;
