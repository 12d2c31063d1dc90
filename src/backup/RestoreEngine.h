#pragma once
// Restoring a backup: the check and unpacking of a chosen backup file into a work folder, the
// restore of the ticked files (each data file checked before its content goes into the live data
// file), and the hand-over to a new process of the program.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "data/DataFileInPlace.h"

// A file found in a backup: a copy of the data file (kind 0) or a print style (kind 1).
struct RestoreEntry {
    QString name; // as stored in the archive ("Print/a.fr3"), or the .bak file's name
    int kind = 0;
    QString unpackedPath; // the file in the work folder
    QString kindCaption() const;
};

struct BackupVerification {
    QString failure; // empty when the backup was read
    QVector<RestoreEntry> entries;
    // The data files and print styles of the backup that are not offered, each with the reason
    // ("文件名无效：<name>", "<name>：是符号链接", "<name>：不是有效的数据文件！",
    // "<name>：打印样式文件过大（最多32MB）").
    QStringList leftOut;
};

// The work folder of the restore, below the user's scratch folder T_Zip (ScratchFolder,
// common/PrivateFiles.h, which makes it when missing); empty, with ScratchFolder's failure in
// *failure, when none can be had.
QString RestoreWorkFolder(QString *failure = nullptr);

// Removes the work folder of the restore with the unpacked backup, below each of the user's
// scratch folders T_Zip that exist (ExistingScratchFolders): no scratch folder is made for it.
void RemoveRestoreWorkFolder();

// Empties (or makes) the work folder and unpacks or copies the backup into it: a ".bak" file is
// taken as a copy of the data file, refused before it is copied when its first bytes are no data
// file's; of a ".zip" archive the ".bak" and ".fr3" entries are unpacked and answered (letter
// case of the extensions ignored), every one whose name is plain in each part (dots inside a
// name are plain), for a ".bak" whose first bytes are a data file's (seen before the rest of it is
// unpacked) and for a ".fr3" whose declared size the report engine reads (one larger is left out
// unread: "<name>：打印样式文件过大（最多32MB）"); the others are listed in leftOut with the
// reason (ExtractZipArchive). What is unpacked must fit into the free space of the disk
// ("磁盘空间不足" otherwise); a failure leaves the work folder empty.
BackupVerification VerifyBackupFile(const QString &backupFile);

// What a restore did, besides its answer.
struct RestoreReport {
    // The print styles that are no valid style files, left out while the rest was restored.
    QStringList leftOutStyles;
    // True once anything changed: the data file's content went in, or a style took its name. The
    // program then starts again on what was restored, whatever the answer says was not.
    bool changed = false;
};

// Restores the entries: every data file is first checked where it was unpacked (header,
// integrity check, the program's tables) and every print style checked and staged beside its
// place in Print (StyleRestore, backup/StyleRestore.h), so that a place the restore may not write
// fails it before anything changes; only when all of them are ready does the data file's content
// go into the live data file, through SQLite in one transaction (ReplaceContentInPlace,
// data/DataFileInPlace.h), so that every copy of the program that has it open goes on with the
// restored data; then the styles take their names. A print style that is no valid style file is
// left out and listed in report->leftOutStyles; the restore goes on with the rest. waitMs bounds
// the wait for another copy's write. Answers an empty text when everything ticked was restored.
// A failed check or staging, and a data file another copy kept in a write past the wait
// ("数据文件正在使用中，请稍后再试！"), change no file and answer "恢复备份文件失败！详细信息：" +
// the reason; so does a restore of nothing but refused styles. A style that cannot take its name
// once the data went in (or once another style took its own) stays as it was, and the answer
// names each such style with the reason: "数据文件已恢复，以下打印样式未恢复：" (or
// "部分打印样式已恢复，以下打印样式未恢复：" without a data file) and a line per style, as
// LeftOutStylesText lists them; report->changed tells it from a failure that changed nothing.
// However it ends, the work folder with the unpacked backup is removed: another restore verifies
// the backup anew.
QString RestoreCheckedFiles(const QVector<RestoreEntry> &entries, RestoreReport *report = nullptr,
                            int waitMs = DataFileWorkWaitMs);
// The lines that name the styles a restore left out: the first 10, each on one line (a character
// that would break the line or hide in it shown by its code: "\u2028" for U+2028, "\x0A" for a
// line end), cut in its middle past 60 characters, then how many in all.
QString LeftOutStylesText(const QStringList &styles);
// The lines that name the files of a backup that are not offered, with their reasons, as
// LeftOutStylesText lists them.
QString LeftOutEntriesText(const QStringList &entries);

// Completes at start-up what a restore stopped after its data went in left undone: its styles
// take their names in Print (PlaceStylesOfStoppedRestores). Each that could not is logged, and the
// answer names them for a box as the restore would have: "数据文件已恢复，以下打印样式未恢复："
// and a line per style with the reason. Empty when nothing was left or everything was placed.
// Runs once the single-instance test has passed, before the leftovers of killed work go.
QString CompleteStoppedRestores();

// Writes [Other] VireZuvi = 1, so that the next start waits for this copy to end before its
// single-instance test. Answers "" or why it could not (IniFile::failureText).
QString WriteRestartFlag();

// Starts the program anew with its own arguments and ends this process at once, without the
// main window's exit path. When RestartProgramHook is set (tests) it runs that instead and
// returns.
void RestartProgram();
// Starts a program and ends this process at once (exit code 0) after closing the data files.
[[noreturn]] void HandOverToProgram(const QString &program, const QStringList &arguments);
extern std::function<void()> RestartProgramHook;
