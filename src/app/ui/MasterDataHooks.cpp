/*
 * Lets a picker open a master-data editor without knowing its class: the installed hooks turn a
 * picker's request into a modal editor, filled from the request before it is shown. On saving, the
 * editor calls onSaved, and passFirstRow hands the saved row back to the picker that asked.
 */
#include "app/ui/MasterDataHooks.h"

#include "common/ui/MessageBoxes.h"
#include "grids/PickerEditorHooks.h"
#include "masterdata/Dictionaries.h"
#include "masterdata/ui/DictionaryEntryEditor.h"
#include "masterdata/ui/ItemEditor.h"
#include "masterdata/ui/StaffGridRows.h"

#include <QVariantHash>

#include <functional>

namespace
{

// Hands the first saved row to the picker's callback, when it has one.
std::function<void(const MemTable &, bool)>
passFirstRow(const std::function<void(const QVariantHash &)> &take)
{
    return [take](const MemTable &saved, bool) {
        if (take)
            take(FirstRowRecord(saved));
    };
}

void openDictionaryEditor(const PickerAddRequest &request)
{
    // A table that matches no dictionary kind opens no editor, and the picker's callback is not
    // called.
    const auto kind = DictionaryKindOfTable(request.table);
    if (!kind)
        return;
    DictionaryEntryEditor editor(*kind, request.parent);
    editor.initialName = request.initialName;
    editor.onSaved = passFirstRow(request.addRow);
    ExecModal(&editor);
}

void openNewItemEditor(const PickerAddRequest &request)
{
    ItemEditor editor(request.parent);
    editor.presetItemName = request.initialName;
    editor.presetCategoryId = request.categoryId;
    editor.presetCategoryName = request.categoryName;
    editor.onSaved = passFirstRow(request.addRow);
    ExecModal(&editor);
}

void openChangeItemEditor(const ItemChangeRequest &request)
{
    ItemEditor editor(request.parent);
    editor.changeMode = true;
    editor.changeKey = request.goodsId;
    // A change concerns the one item named by changeKey, so the button for saving and starting a
    // new one is hidden.
    editor.saveNewButton->hide();
    editor.onSaved = passFirstRow(request.updateRow);
    ExecModal(&editor);
}

} // namespace

void InstallMasterDataPickerHooks()
{
    DictionaryEntryEditorHook = openDictionaryEditor;
    ItemEditorHook = openNewItemEditor;
    ItemChangeEditorHook = openChangeItemEditor;
}
