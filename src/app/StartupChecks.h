#pragma once
// The checks and house-keeping of the start-up before the login: the single instance, the data
// files, the desktop context-menu entry, the database engine, and after the login the
// company-information prompt. Also the desktop shortcut the login form offers.

#include "app/SingleInstanceLock.h"

#include <QString>

#include <memory>

// config.ini [Other] "VireZuvi": a restore sets it before it starts the program again, while
// the copy that restored is still ending.
struct RestartMark {
    bool set = false;     // the value was not 0: it is written back as 0
    QString resetFailure; // why it could not be written back (IniFile::failureText), logged
};
RestartMark ConsumeRestartMark();

// How long a start after a restore waits for the copy that restored to end and give its lock up.
// A mark that stays set (a write back that failed) costs a later second start this wait, never
// the single-instance check.
constexpr int RestartLockWaitMs = 5000;

// The lock that marks a running copy (SingleInstanceLock): a lock file named after the
// application title in the folder of the user's work folders (WorkFolderBase: the program folder
// where only he may write it, else his own folder for the installation, so that each member of a
// group share is refused a second copy of his own and never another member's copy), tried for up
// to waitMs while another copy holds it. Answers nothing when another running copy holds it; a
// lock that cannot be had here (SingleInstanceLock::Outcome::NotChecked) lets the start go on.
std::unique_ptr<SingleInstanceLock> AcquireSingleInstanceLock(int waitMs = 0);

// "数据文件丢失！", "表格文件丢失！", "更新文件丢失！" for the first missing file (nothing at its
// name, or a link of root's, the user's or the installer's that leads nowhere); empty when all
// three exist. Another user's link at a name of a file's (the file, its -wal or -shm), leading
// anywhere, is left to DamagedDataFileMessage, which names it.
QString MissingDataFileMessage();

// Checks that each of the three files is a SQLite file holding its expected tables, in the same
// order, and answers what stops the start at the first that is not, which the log keeps with the
// file's path and the cause:
// - a file that is none (empty, other bytes, tables missing) or one SQLite finds damaged (a row
//   of each expected table is read through the table itself and through the index a bare read
//   takes, and the staff table, which is small, whole both ways, so that damage on any page of
//   it stops the start before a login that lists no one):
//   "数据文件已损坏：", "表格文件已损坏：" or "更新文件已损坏：" followed by its name and, on the
//   next line, what restores it (the data file from a backup, the others from the installation).
//   SQLite judges the file with its -wal: one shorter than its header says (a checkpoint cut off)
//   is sound when SQLite reads every page of it, which a quick check tells;
// - a file another program holds: "无法读写文件：<file>（数据文件正被其他程序使用，请稍后再试）";
// - a link another user put at the name of a file of the three or of its -wal or -shm, and in a
//   folder a group shares such a file that the user may not read and write: what
//   MakeSqliteCompanions says of it (data/DataFileCompanions.h), the file, whose it is and what
//   mends it;
// - a file that cannot be read (no regular file, no permission):
// "无法读写文件：<file>（<reason>）". Empty when all three are sound. Nothing is created or
// changed, but the -wal and -shm made for the group in a group share, before SQLite would make them
// for the user alone.
QString DamagedDataFileMessage();
// The same check of the data file alone: what the start says of it, logged, where the check finds
// a fault; empty where it finds none.
QString DataFileFaultMessage();

// Completes or removes the attachment files that a stopped save left staged, and completes the
// history of a backup stopped before its row (CompleteInterruptedBackups).
void CompleteInterruptedSaves();

// Removes what any write killed on its way left behind (and the work files of a compaction an
// earlier version killed): the noted work files alone, those an earlier version noted in the
// share too, the styles a stopped restore staged in Print (RemoveStagedStyleLeftovers), and the
// scratch folders an earlier version left in the share (TakeOverEarlierWorkFolders). Runs once the
// single-instance test has passed: a second copy must not.
void RemoveInterruptedWorkLeftovers();

// The file-manager action file of the desktop context-menu entry, in the user's actions folder.
QString ContextMenuEntryFile();
// Adds (setting 1, default) or removes (0) the entry as config.ini [Other] "createrightmenu"
// says; any other value changes nothing. Failures are ignored.
void ApplyDesktopContextMenuEntry(const QString &executablePath);

// What the start says where a step of it failed, before the reason.
inline const QString StartupFailedText = QStringLiteral("系统启动失败！详细信息：");

// Opens and closes a connection to the data file. Answers "当前操作系统未安装数据库引擎！" where
// Qt's SQLite driver is missing, "系统启动失败！详细信息：" and the reason where the open fails
// otherwise (logged), an empty text when it opened.
QString TestDatabaseEngine();

// True when the operator is an administrator and the first company name (smallest userinfoid)
// still holds the brand word "Quorvane".
bool CompanyInfoPromptDue();
