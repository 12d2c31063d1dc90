#pragma once
// The change set of a save: the pending inserts, changes and deletions of a detail memory
// table as SQL fragments, copied into the JSON request that the save engine writes.
//
// A request is built with its own ChangeLists: two saves that build their requests at once
// never share the lists or the running numbers.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "data/SqlValueList.h"

class MemTable;

struct ChangeLists {
    // Insert groups of five texts, edit groups of four, delete groups of one.
    QStringList InsertEntries;
    QStringList EditEntries;
    QStringList DeleteEntries;
    // Groups in each list, as left by the last DetailRecordWriter.
    int InsertRowCount = 0;
    int EditRowCount = 0;
    int DeleteRowCount = 0;
    // The next n of "insertdata<n>", "editdata<n>" and "deldata<n>" over the detail tables of
    // the request being built.
    int InsertDataSeq = 0;
    int EditDataSeq = 0;
    int DeleteDataSeq = 0;
};

// Refills the lists from the table's inserted, modified and deleted rows. The column at
// position 0, columns named with "by_", binary columns and the column "picfile" are never
// written. A null value is left out of an insert (a null date is written as null) and is
// written as null in a change, so that a cleared value is stored as cleared. Throws
// AppException when a key or a number column holds no number; the lists then hold the complete
// groups of the rows visited before. With boundInserts, the inserted rows go there as values to
// bind instead, and the insert list stays empty.
void DetailRecordWriter(ChangeLists &lists, const MemTable &table, const QString &keyColumn,
                        BoundRows *boundInserts = nullptr);

// The SQL text of one value of a column of the given table row, as DetailRecordWriter writes
// it; keyColumn selects the ids written as null when 0. Throws AppException for a number
// column that holds no number.
QString DetailValueText(const MemTable &table, int column, const QVariant &value,
                        const QString &keyColumn);

// Adds "detailtbname<i>", the three counts and the row keys of one detail table to the
// request; without a table the counts are 0 and no row key is added.
void BuildSaveRequest(QJsonObject &request, ChangeLists &lists, int index, const MemTable *table,
                      const QString &tableName, const QString &keyColumn);
// The same for a save that runs in this process: the inserted rows go into boundInserts, to be
// handed to the save engine beside the request (SaveEngine.h), whose insert count for the table
// is then 0. They point into the table, which must outlive them.
void BuildSaveRequest(QJsonObject &request, ChangeLists &lists, int index, const MemTable &table,
                      const QString &tableName, const QString &keyColumn, BoundRows &boundInserts);

// Running numbers to 0 and the three lists emptied (the row counts keep their values).
void ClearChangeLists(ChangeLists &lists);

// label + "：第(n)行为空，请删除！" for the first row (from 1) whose field is empty or null;
// an empty text when there is none or the table has no such field.
QString FindEmptyDetailRow(const MemTable &table, const QString &label, const QString &field);
