/*
 * Fills in the steps that PopupPicker leaves open for lists with a name and a mnemonic code: the
 * columns, the search condition, the choice made from a row, the write into a line and the entry
 * behind the add button. The base class runs the query and calls choiceOf for both modes, and
 * writeIntoLine in cell mode only.
 */
#include "grids/ui/OneColumnPicker.h"

#include "common/Globals.h"
#include "common/Rights.h"
#include "grids/PickerLines.h"

namespace
{

GridColumnDef textColumn(const QString &field, const QString &caption, int width)
{
    GridColumnDef c;
    c.field = field;
    c.caption = caption;
    c.width = width;
    c.kind = GridColumnKind::Text;
    c.readOnly = true;
    return c;
}

} // namespace

OneColumnPicker::OneColumnPicker(QWidget *parent) : PopupPicker(parent) {}

QVector<GridColumnDef> OneColumnPicker::listColumns() const
{
    // The widths sum to 255 of the 400 wide pop-up; the list stretches its last section, so the
    // mnemonic code takes the rest.
    return {textColumn(QStringLiteral("name"), QStringLiteral("名称"), 165),
            textColumn(QStringLiteral("namecode"), QStringLiteral("助记码"), 90)};
}

QString OneColumnPicker::searchCondition(const QString &typed) const
{
    return PickerSearchCondition(PickerListKind::Other, typed);
}

PickerChoice OneColumnPicker::choiceOf(int listRow) const
{
    PickerChoice choice;
    // currentListRow gives -1 when the list holds no records; the key and the row values then keep
    // their defaults.
    if (listRow < 0) {
        if (KeepUnmatchedPickerText)
            choice.text = searchBox()->text();
        return choice;
    }
    choice.text = listRows().text(listRow, QStringLiteral("name"));
    choice.id = listRows().intValue(listRow, source().keyField);
    choice.row = rowValues(listRow);
    return choice;
}

int OneColumnPicker::writeIntoLine(int listRow)
{
    const int line = editLine();
    // editLine appends a line when none is current and gives -1 without a line source, so this
    // test also guards the pointer. PopupPicker::choose posts the line afterwards.
    if (line >= 0)
        cellTarget().lines->setValue(line, cellTarget().cellField, choiceOf(listRow).text);
    return line;
}

// The three tables named here replace the caller's key field, so aa_unit gets unitid whatever is
// passed. Another table keeps the passed key field and leaves kindWord and dictionaryName unset.
PickerAddRequest OneColumnPicker::dictionaryRequest(const QString &table, const QString &keyField)
{
    PickerAddRequest r;
    r.table = table;
    r.keyColumn = keyField;
    r.nameColumn = QStringLiteral("name");
    if (table == QLatin1String("aa_unit")) {
        r.keyColumn = QStringLiteral("unitid");
        r.kindWord = QStringLiteral("单位");
        r.dictionaryName = QStringLiteral("计量单位");
    } else if (table == QLatin1String("aa_advice")) {
        r.keyColumn = QStringLiteral("adviceid");
        r.kindWord = QStringLiteral("意见");
        r.dictionaryName = QStringLiteral("审批意见");
    } else if (table == QLatin1String("aa_chargetype")) {
        r.keyColumn = QStringLiteral("chargetypeid");
        r.kindWord = QStringLiteral("方式");
        r.dictionaryName = QStringLiteral("支付方式");
    }
    return r;
}

std::optional<PopupPicker::AddEntry> OneColumnPicker::addEntryFor() const
{
    AddEntry entry;
    entry.request = dictionaryRequest(source().table, source().keyField);
    if (source().table == QLatin1String("aa_department")) {
        // The hook's address is stored, not its value, so the add button's state and its click
        // each test what the hook holds at that moment.
        entry.hook = &DepartmentEditorHook;
        entry.right = QStringLiteral("0100203");
        entry.refusal = RightRefusalText(QStringLiteral("基础数据->员工资料->部门目录"),
                                         QStringLiteral("新增"));
    } else {
        entry.hook = &DictionaryEntryEditorHook;
        entry.right = QStringLiteral("0100103");
        entry.refusal = RightRefusalText(QStringLiteral("基础数据->员工资料->系统字典"),
                                         QStringLiteral("新增"));
    }
    return entry;
}
