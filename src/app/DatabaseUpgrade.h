#pragma once
// Raises the data file to BuiltInDatabaseVersion with the commands of the update-configuration
// file's table detaildb, before the first login of a run.

// Runs on the calling thread; shows nothing, returns nothing, logs its failures
// ("U_10002" opening and reading the version, "U_10000" first phase, "U_10001" second phase).
void SchemaUpgrader();
