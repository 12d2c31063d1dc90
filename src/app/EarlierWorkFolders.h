#pragma once
// What an earlier version left in a program folder a group shares (or another user's), where a
// member's work folders lay then and no longer lie: his scratch folders under their names in the
// program folder ("T_Zip", "T_PartFiles-<his id>", ...), the notes of work a killed copy left in
// them, and his record of the backups he wrote.

// Run at the start once the single-instance test has passed, before the noted work is removed:
// the notes of the user's earlier notes' folders are noted again among his notes (their work is
// then removed or completed as any noted work is), the entries of his earlier record whose
// archives are still the files his backups wrote join his record, and then his earlier scratch
// folders go, each only where everything in it is his own. A notes' folder or record that could
// not be carried over stays, for the next start, and the log says why. Another member's folder of
// such a name, and a link under it, stay as they are. Nothing happens where the work folders lie
// in the program folder.
void TakeOverEarlierWorkFolders();
