#include "app/ui/AdminCommands.h"

#include "admin/DataCompaction.h"
#include "admin/DataMaintenance.h"
#include "admin/ui/InitialiseDataDialog.h"
#include "app/ui/MainTools.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBoxes.h"

void InstallAdminHooks()
{
    RunDataMaintenanceEngine = [](int mode) { return RunDataMaintenance(mode); };
    CompactDataFileEngine = [] { return CompactDataFile(); };
}

void openInitialiseData(MainWindow &main)
{
    InitialiseDataDialog dialog(&main);
    ExecModal(&dialog);
}
