#pragma once
// The removal of the archive a backup-history row names, for the expiry of backups and the
// history window's deletion of rows alike.
//
// A row comes from the data file, which other members of a group share write and a restore
// brings from elsewhere: it may name any file on the machine. So an archive goes only when this
// user's program wrote it (its record, backup/WrittenBackups.h; run as root, a file of root's
// own), or, for the archives the program wrote before it kept a record, when it lies in a folder
// the backup on exit writes into (B_path or the program's 自动备份数据), is the user's own backup
// archive and was last written before the day the rule names. The archive is checked and removed
// through one descriptor of its folder (fstatat without following, then unlinkat), so that a folder
// swapped on the path in between changes nothing. An archive that stays is logged with the reason.

#include <QDate>
#include <QString>

#include "backup/WrittenBackups.h"

#include <functional>
#include <optional>

// Removes the archive the path names as above. With a day, only an archive written before it
// goes (the expiry: the recorded time of the backup, or for an archive of the previous version
// the file's own modification time, so that a forged old row cannot take a recent archive);
// without one, any archive of the user's (the history window, where the operator deletes the
// rows). A path that names nothing is passed over. What stays is logged
// "备份文件未删除：<file>（<reason>）".
// The record is the user's own (backup/WrittenBackups.h): the entry of an archive that goes, or
// that can never go by it, is dropped from it.
void RemoveRecordedBackup(const QString &path, const std::optional<QDate> &writtenBefore,
                          WrittenBackupRecord &record);

// Tests: runs between the last check of an archive and its removal.
extern std::function<void(const QString &path)> BeforeArchiveRemoval;
