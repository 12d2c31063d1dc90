#pragma once
// Connects the pickers' 新增 and 修改 to the master-data editors: the dictionary entry editor
// for units, approval advice and payment methods, the item editor for new and changed items.

// Sets the picker hooks; the main window calls it once.
void InstallMasterDataPickerHooks();
