/*
 * Defines the shared editor hooks, each empty until one is assigned.
 */
#include "grids/PickerEditorHooks.h"

PickerAddHook DictionaryEntryEditorHook;
PickerAddHook DepartmentEditorHook;
PickerAddHook StaffEditorHook;
PickerAddHook ItemEditorHook;
ItemChangeHook ItemChangeEditorHook;
