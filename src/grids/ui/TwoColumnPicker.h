#pragma once
// The two-column picker: employees for the staff boxes (box mode; the name and staffid go
// into the box) and expense items for the item-code cell of the bill lines (cell mode; the
// item's code, name, category, unit, quantity 1, price and user texts go into the current line,
// which is posted). Columns by list kind: items 项目编号, 项目名称, 类别, 单价; staff 员工编号,
// 员工姓名, 助记码 (and 管理员 for the login list); any other table 名称, 助记码.
//
//     auto *picker = new TwoColumnPicker(window);     // one per window
//     picker->attach(supervisorBox, {"aa_staff", "staffid", StaffPickerFields, "zg_flag=1"});
//     picker->openForCell({&lines, lineGrid, "tablecode", column},
//                         {ItemQuerySource, "goodsid", ItemQueryFields});
//
// "新增" opens the employee editor (staff) or the item editor (items) through
// PickerEditorHooks.h; operator lists ("loginflag=1", LoginListCondition) offer none.

#include "grids/ui/PopupPicker.h"

// The select list of the staff boxes.
inline const QString StaffPickerFields =
    QStringLiteral("staffid,tablecode,name,namecode,department_name");
// The role condition of the login form's operator list; it adds the 管理员 column.
inline const QString LoginListCondition = QStringLiteral("loginflag=1 and 9=9");

class TwoColumnPicker : public PopupPicker
{
    Q_OBJECT
  public:
    explicit TwoColumnPicker(QWidget *parent);

  protected:
    QVector<GridColumnDef> listColumns() const override;
    QString searchCondition(const QString &typed) const override;
    int popupWidth() const override;
    int writeIntoLine(int listRow) override;
    PickerChoice choiceOf(int listRow) const override;
    std::optional<AddEntry> addEntryFor() const override;
    bool addVisible() const override;

  private:
    PickerListKind kind() const { return PickerListKindOf(source().table); }
};
