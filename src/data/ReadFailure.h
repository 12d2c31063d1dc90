#pragma once
// What stopped a read of a data file, by kind, as the windows answer it: a read that fails is
// never shown as an empty result. Damage is said in the words the start uses for it, naming the
// file and what restores it, wherever it is found: the start's check, a window's read, a save.

#include <QString>

class AppException;

// "数据文件已损坏：<name>" ("表格文件已损坏：", "更新文件已损坏：" for the grid and update
// configuration files) and on the next line what restores it: the data file from a backup, the
// other two from the installation. The file is the one of the connection definition
// (DataConnectionDefName, GridConfigConnectionDefName, UpdateConnectionDefName).
QString DamagedFileText(const QString &connectionDefName);

enum class ReadFailureKind {
    None,
    Damaged, // SQLite finds the file damaged, or no data file at all: to be restored
    Busy,    // another program holds it: to be tried again later
    Full,    // no room for what the read needs (its -wal or -shm)
    Other,   // anything else: the reason says it
};

struct ReadFailure {
    ReadFailureKind kind = ReadFailureKind::None;
    // What the window says: DamagedFileText for damage, else "无法读写文件：<file>（<reason>）"
    // as the start says it, or the refusal of a file no connection may use as it stands.
    QString text;

    bool failed() const { return kind != ReadFailureKind::None; }
};

// The failure of a read on the definition's file, by the kind of what was thrown.
ReadFailure ReadFailureOf(const AppException &failure, const QString &connectionDefName);
