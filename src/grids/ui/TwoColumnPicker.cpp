/*
 * Supplies the answers the shared picker frame asks for: the list's columns, the search condition,
 * the width, the choice and what 新增 needs. Most of them branch on the list kind, worked out anew
 * from the source's table at each call; some also look at the mode or the source's condition. No
 * state is kept here, so a picker aimed at another source answers for that one at once. A cell's
 * choice is written into the line by writeIntoLine(), while a box receives what choiceOf()
 * returns.
 */
#include "grids/ui/TwoColumnPicker.h"

#include "common/DisplayFormats.h"
#include "common/Globals.h"
#include "common/GridPaint.h"
#include "common/Rights.h"
#include "grids/PickerLines.h"
#include "grids/ui/PickerBox.h"

namespace
{

constexpr int ColumnWidth = 100;

GridColumnDef column(const QString &field, const QString &caption,
                     GridColumnKind kind = GridColumnKind::Text)
{
    GridColumnDef c;
    c.field = field;
    c.caption = caption;
    c.width = ColumnWidth;
    c.kind = kind;
    c.readOnly = true;
    return c;
}

} // namespace

TwoColumnPicker::TwoColumnPicker(QWidget *parent) : PopupPicker(parent) {}

QVector<GridColumnDef> TwoColumnPicker::listColumns() const
{
    switch (kind()) {
    case PickerListKind::Items: {
        GridColumnDef price =
            column(QStringLiteral("price"), QStringLiteral("单价"), GridColumnKind::Currency);
        price.displayFormat = DisplayFormatByDecimals(NumberKindPrice);
        price.numberFormat = true;
        price.colorKind = CellKindOfField(price.field);
        return {column(QStringLiteral("tablecode"), QStringLiteral("项目编号")),
                column(QStringLiteral("name"), QStringLiteral("项目名称")),
                column(QStringLiteral("by_goodstype"), QStringLiteral("类别")), price};
    }
    case PickerListKind::Staff: {
        QVector<GridColumnDef> columns = {
            column(QStringLiteral("tablecode"), QStringLiteral("员工编号")),
            column(QStringLiteral("name"), QStringLiteral("员工姓名")),
            column(QStringLiteral("namecode"), QStringLiteral("助记码"))};
        // The whole condition text has to match: a plain "loginflag=1" list keeps three columns.
        if (source().condition == LoginListCondition) {
            GridColumnDef admin = column(QStringLiteral("gly_flag"), QStringLiteral("管理员"),
                                         GridColumnKind::CheckBox);
            admin.checkedValue = 1;
            columns.push_back(admin);
        }
        return columns;
    }
    case PickerListKind::Other:
        break;
    }
    return {column(QStringLiteral("name"), QStringLiteral("名称")),
            column(QStringLiteral("namecode"), QStringLiteral("助记码"))};
}

QString TwoColumnPicker::searchCondition(const QString &typed) const
{
    return PickerSearchCondition(kind(), typed);
}

int TwoColumnPicker::popupWidth() const
{
    // The conditional covers the whole or-expression: a staff list is 400 wide in a box and 600 in
    // a cell, an item list 600 in both.
    return mode() == Mode::Cell || kind() == PickerListKind::Items ? 600 : 400;
}

PickerChoice TwoColumnPicker::choiceOf(int listRow) const
{
    PickerChoice choice;
    // Nothing matched: the key stays 0 and the row empty. With the setting on, the typed text is
    // kept, except in a staff box, whose text then comes back empty.
    if (listRow < 0) {
        if (mode() == Mode::Box && KeepUnmatchedPickerText && kind() != PickerListKind::Staff)
            choice.text = searchBox()->text();
        if (mode() == Mode::Cell && KeepUnmatchedPickerText)
            choice.text = searchBox()->text();
        return choice;
    }
    const MemTable &rows = listRows();
    choice.row = rowValues(listRow);
    // A cell takes the row's code as its text, where a box takes the name.
    if (mode() == Mode::Cell) {
        choice.text = rows.text(listRow, QStringLiteral("tablecode"));
        choice.id = rows.intValue(listRow, source().keyField);
        return choice;
    }
    // When the box no longer exists, a list other than staff answers key 0.
    choice.text = rows.text(listRow, QStringLiteral("name"));
    // The staff list answers the employee; other lists keep the key the box had.
    choice.id = kind() == PickerListKind::Staff ? rows.intValue(listRow, QStringLiteral("staffid"))
                                                : (box() ? box()->tag() : 0);
    return choice;
}

int TwoColumnPicker::writeIntoLine(int listRow)
{
    PickerLines &lines = *cellTarget().lines;
    if (listRow < 0) {
        // Tested before editLine(), which may add a line: a search without a match must not leave
        // a new empty one behind.
        if (!KeepUnmatchedPickerText)
            return -1; // the line stays as it is
        const int line = editLine();
        lines.setValue(line, QStringLiteral("tablecode"), searchBox()->text());
        return line;
    }
    const int line = editLine();
    WriteItemIntoLine(listRows(), listRow, lines, line);
    return line;
}

bool TwoColumnPicker::addVisible() const
{
    // Both texts are compared whole, so a longer condition that merely contains "loginflag=1"
    // still shows the button.
    return source().condition != LoginListCondition &&
           source().condition != QLatin1String("loginflag=1");
}

std::optional<PopupPicker::AddEntry> TwoColumnPicker::addEntryFor() const
{
    AddEntry entry;
    entry.request.table = source().table;
    entry.request.keyColumn = source().keyField;
    entry.request.nameColumn = QStringLiteral("name");
    switch (kind()) {
    case PickerListKind::Staff:
        entry.hook = &StaffEditorHook;
        entry.right = QStringLiteral("0100303");
        entry.refusal = RightRefusalText(QStringLiteral("基础数据->员工资料->员工目录"),
                                         QStringLiteral("新增"));
        return entry;
    case PickerListKind::Items:
        // The source's table may be a joined query text, so the request names the plain item table
        // instead.
        entry.request.table = QStringLiteral("aa_goods");
        entry.hook = &ItemEditorHook;
        entry.right = QStringLiteral("0100503");
        entry.refusal = RightRefusalText(QStringLiteral("基础数据->员工资料->项目目录"),
                                         QStringLiteral("新增"));
        return entry;
    case PickerListKind::Other:
        break;
    }
    // Other lists have no editor; the request filled in above is dropped.
    return std::nullopt;
}
