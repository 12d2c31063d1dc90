#pragma once
// The data maintenance engine: one transaction over every table of the data file, renewing the
// key counters (mode 0) or the mnemonic codes (mode 1), repairing each table through a copy
// (mode 2, followed by a compaction), or emptying the basic (3) or the business data (4).

#include <QString>

enum DataMaintenanceMode {
    RenewTableKeys = 0,
    RenewMnemonicCodes = 1,
    RepairTables = 2,
    InitialiseBasicData = 3,
    InitialiseBusinessData = 4,
};

// Runs one mode on the calling (background) thread and answers the text to show: "刷新成功！",
// "修复成功！", the empty text for a successful initialisation, or the mode's failure text. A
// failure rolls back everything the run did. Another mode value commits an empty transaction
// and answers the empty text. A repair whose compaction fails answers that failure, with what
// failed and why on the next line.
QString RunDataMaintenance(int mode);

// The names of the data file's own tables (SQLite's internal tables left out).
QStringList DataTableNames(class DbConnection &conn);
