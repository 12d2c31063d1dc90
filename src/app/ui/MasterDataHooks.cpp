#include "app/ui/MasterDataHooks.h"

#include "common/ui/MessageBoxes.h"
#include "grids/PickerEditorHooks.h"
#include "masterdata/Dictionaries.h"
#include "masterdata/ui/DictionaryEntryEditor.h"
#include "masterdata/ui/ItemEditor.h"

#include <QVariantHash>

namespace
{

QVariantHash firstRow(const MemTable &table)
{
    QVariantHash record;
    if (table.rowCount() == 0)
        return record;
    for (const MemField &f : table.fields())
        record.insert(f.name, table.value(0, f.name));
    return record;
}

void openDictionaryEditor(const PickerAddRequest &request)
{
    const auto kind = DictionaryKindOfTable(request.table);
    if (!kind)
        return;
    DictionaryEntryEditor editor(*kind, request.parent);
    editor.initialName = request.initialName;
    const auto addRow = request.addRow;
    editor.onSaved = [addRow](const MemTable &saved, bool) {
        if (addRow)
            addRow(firstRow(saved));
    };
    ExecModal(&editor);
}

void openNewItemEditor(const PickerAddRequest &request)
{
    ItemEditor editor(request.parent);
    editor.presetItemName = request.initialName;
    editor.presetCategoryId = request.categoryId;
    editor.presetCategoryName = request.categoryName;
    const auto addRow = request.addRow;
    editor.onSaved = [addRow](const MemTable &saved, bool) {
        if (addRow)
            addRow(firstRow(saved));
    };
    ExecModal(&editor);
}

void openChangeItemEditor(const ItemChangeRequest &request)
{
    ItemEditor editor(request.parent);
    editor.changeMode = true;
    editor.changeKey = request.goodsId;
    editor.saveNewButton->hide();
    const auto updateRow = request.updateRow;
    editor.onSaved = [updateRow](const MemTable &saved, bool) {
        if (updateRow)
            updateRow(firstRow(saved));
    };
    ExecModal(&editor);
}

} // namespace

void InstallMasterDataPickerHooks()
{
    DictionaryEntryEditorHook = openDictionaryEditor;
    ItemEditorHook = openNewItemEditor;
    ItemChangeEditorHook = openChangeItemEditor;
}
