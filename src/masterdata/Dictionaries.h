#pragma once
// The five system dictionaries (units, approval advice, payment methods, bill remarks and bill
// notes): their tables, the list of one kind, and the save of one entry.

#include <QString>
#include <QVector>

#include "common/MemTable.h"
#include "data/ReadFailure.h"

#include <optional>

struct DictionaryKind {
    QString caption; // the node of the list's tree
    QString table;
    QString keyColumn;
    QString label;     // short label: caption of the editor, start of its messages
    int typeFlag = -1; // aa_remark's typeflag (0 remarks, 1 notes); -1 for the other tables
    int maxLength() const { return typeFlag >= 0 ? 255 : 50; }
    // The list's condition: empty, or "typeflag=0" / "typeflag=1".
    QString condition() const;
};

// The kinds in the order of the list's tree.
const QVector<DictionaryKind> &DictionaryKinds();
// The kind of a caption ("计量单位" ...), or nothing.
std::optional<DictionaryKind> DictionaryKindOf(const QString &caption);
// The kind of a table named by a picker ("aa_unit", "aa_advice", "aa_chargetype").
std::optional<DictionaryKind> DictionaryKindOfTable(const QString &table);

// Every entry of a kind: without the default mark first, stopped before in use, newest first;
// what stopped the read, when it failed, into *failure.
MemTable LoadDictionaryRows(const DictionaryKind &kind, ReadFailure *failure = nullptr);
// One entry by key (no row for a key that is not there, the columns still).
MemTable LoadDictionaryEntry(const DictionaryKind &kind, int key);

struct DictionaryInput {
    QString name;
    QString nameCode;
    bool isDefault = false;
    bool stopped = false;
};

struct DictionarySaveResult {
    QString answer; // empty: saved; "no": nothing changed; else the text to show
    MemTable saved; // the saved row (when saved)
};

inline const QString NothingChangedAnswer = QStringLiteral("no");

// Inserts the entry (update false), or writes the columns that differ from `loaded` into the
// entry `key`. Runs on any thread.
DictionarySaveResult SaveDictionaryEntry(const DictionaryKind &kind, const DictionaryInput &input,
                                         bool update, int key, const MemTable &loaded);

// Deletes one entry by key; an empty answer when deleted, else "删除失败！".
QString DeleteDictionaryEntry(const DictionaryKind &kind, int key);
