#include "grids/PickerEditorHooks.h"

PickerAddHook DictionaryEntryEditor;
PickerAddHook DepartmentEditor;
PickerAddHook StaffEditor;
PickerAddHook ItemEditor;
ItemChangeHook ItemChangeEditor;
