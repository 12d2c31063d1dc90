#pragma once
// Sets the pickers' "新增" hooks of departments and staff to the department and employee
// dialogs. The main window calls it once.

void InstallStaffPickerHooks();
