/*
 * Routes a picker's add request into a modal department or employee dialog. The request's parent,
 * initial name and addRow go into a dialog on the stack, set before ExecModal runs it and
 * destroyed when the hook returns.
 */
#include "masterdata/ui/StaffPickerHooks.h"

#include "common/ui/MessageBoxes.h"
#include "grids/PickerEditorHooks.h"
#include "masterdata/ui/DepartmentEditor.h"
#include "masterdata/ui/EmployeeEditor.h"

namespace
{

void openDepartmentEditor(const PickerAddRequest &request)
{
    DepartmentEditor editor(request.parent);
    editor.FormMode = 0;
    editor.ProposedName = request.initialName;
    editor.Opener.addRow = request.addRow;
    ExecModal(&editor);
}

void openEmployeeEditor(const PickerAddRequest &request)
{
    EmployeeEditor editor(request.parent);
    editor.EditMode = 0;
    editor.DefaultName = request.initialName;
    editor.Opener.addRow = request.addRow;
    ExecModal(&editor);
}

} // namespace

void InstallStaffPickerHooks()
{
    DepartmentEditorHook = openDepartmentEditor;
    StaffEditorHook = openEmployeeEditor;
}
