#pragma once
// Connects the bill frame to the windows of other areas: printing a bill after it is saved.

// Sets the bill frame's hooks; the main window calls it once.
void InstallClaimEntryHooks();
