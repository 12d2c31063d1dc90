#pragma once
// The operator's own preferences: the idle-lock minutes and two print flags in the operator's
// aa_staff row, and whether this PC offers the program in the desktop's context menu.

#include <QString>

#include <functional>

// The minutes text as it is kept: a whole number of 0 or more stays as typed, anything else
// (empty, letters, negative, out of range) becomes "0".
QString CorrectedMinutesText(const QString &text);

// config.ini [Other] "createrightmenu": true unless it holds 0 (a missing key counts as 1).
bool ContextMenuWanted();

// Writes the three values to the operator's row, found by its key (a renamed operator keeps
// them). Answers the empty text, or "保存失败！该资料不存在！" when the row is gone and
// "保存失败！" after any other database error, both logged.
QString SaveOperatorPreferences(int staffId, int idleMinutes, bool printPreview, bool defaultPrint);

// Writes "createrightmenu" and brings the context-menu entry in line with it. Answers "" or,
// when config.ini cannot be written (the entry then stays as it was), the reason as a window
// shows it (IniFile::failureText).
QString SaveContextMenuChoice(bool wanted);

// What the save says: the database's answer, and a refused write of config.ini with its reason
// ("保存失败！详细信息：" + the reason when the database part was saved). Empty when both
// succeeded.
QString PreferencesSaveMessage(const QString &databaseAnswer, const QString &settingFailure);

// Adds or removes the context-menu entry as config.ini says; set by the main program.
extern std::function<void()> ApplyContextMenuSetting;
