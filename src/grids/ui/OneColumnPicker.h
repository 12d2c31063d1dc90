#pragma once
// The one-column picker: a name list (units of measure, approval advice, payment methods,
// departments) with each entry's name and mnemonic code. Box mode writes the name and the key;
// cell mode writes the name into the served field of the current line (the unit cell of the
// bill lines) and posts it. An unmatched search writes an empty name and key 0, or the typed
// text when the setting that keeps it (KeepUnmatchedPickerText) is on. "新增" opens the
// department editor for aa_department and the dictionary editor for the other tables
// (PickerEditorHooks.h); it stays disabled while that hook is empty.
//
//     auto *picker = new OneColumnPicker(window);     // one per window
//     picker->attach(departmentBox, {"aa_department", "departmentid"});
//     picker->attach(adviceBox, {"aa_advice", "adviceid"});
//     picker->openForCell({&lines, lineGrid, "unit_name", column}, {"aa_unit", "unitid"});

#include "grids/ui/PopupPicker.h"

class OneColumnPicker : public PopupPicker
{
    Q_OBJECT
  public:
    explicit OneColumnPicker(QWidget *parent);

    // What "新增" hands the dictionary editor for a table: kind word and dictionary name.
    static PickerAddRequest dictionaryRequest(const QString &table, const QString &keyField);

  protected:
    QVector<GridColumnDef> listColumns() const override;
    QString searchCondition(const QString &typed) const override;
    int popupWidth() const override { return 400; }
    int writeIntoLine(int listRow) override;
    PickerChoice choiceOf(int listRow) const override;
    std::optional<AddEntry> addEntryFor() const override;
    bool showsIndicator() const override { return false; }
};
